/**
 * The built-in snippets that ship with the pad and work offline.
 *
 * Each source is data: it runs in the sandbox's script Worker, not in the pad, so it may use
 * only what a Worker offers plus the sandbox runtime. "native" sources are the body of
 * `function (input, snippetError)`; "zest" sources define `main(state)` and may `require`.
 * Failures that have a fixed text return `snippetError(text)` so the message is exactly that
 * text; everything else throws and the engine's own error text is shown.
 *
 * The sources use the runtime global `__corvaneZest` where the Worker lacks a facility that a
 * "native" snippet cannot `require` (HTML entity tables; hashing where WebCrypto is missing).
 */
import { snippetFromWire, sortSnippets } from './model';
import type { Snippet, WireSnippet } from './types';

function native(id: string, name: string, comment: string, source: string): WireSnippet {
  return { id, name, comment, snippet_content: source.trim(), is_executable: 1, is_bookmarked: 0, mode: 'native' };
}

function zest(id: string, name: string, comment: string, source: string): WireSnippet {
  return { id, name, comment, snippet_content: source.trim(), is_executable: 1, is_bookmarked: 0, mode: 'zest' };
}

const UTF8_BASE64_ENCODE = String.raw`
const bytes = new TextEncoder().encode(input);
let binary = '';
for (const byte of bytes) binary += String.fromCharCode(byte);
return btoa(binary);
`;

const BASE64_DECODE = String.raw`
const binary = atob(input.replace(/\s+/g, ''));
const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
return new TextDecoder().decode(bytes);
`;

const HTML_DECODE = String.raw`
return __corvaneZest.require('he').decode(input);
`;

/**
 * JSON read and written without ever becoming a JavaScript value, for the entries that must
 * change nothing but white space: numbers keep their digits, objects their key order and
 * duplicate keys, strings their escapes. A value is its literal text ('"a\u00e9"', '1.0',
 * 'null'), `{ items }` for an array or `{ members: [[keyText, value], ...] }` for an object.
 */
const JSON_AS_WRITTEN = String.raw`
function jsonError(text, at, what) {
  let line = 1;
  let lineStart = 0;
  for (let i = text.indexOf('\n'); i >= 0 && i < at; i = text.indexOf('\n', i + 1)) {
    line += 1;
    lineStart = i + 1;
  }
  return new SyntaxError(what + ' at line ' + line + ', column ' + (at - lineStart + 1));
}

function parseJsonAsWritten(text) {
  const number = /-?(?:0|[1-9][0-9]*)(?:\.[0-9]+)?(?:[eE][+-]?[0-9]+)?/y;
  // Plain runs between escapes, each way of matching unique: no backtracking blow-up on a
  // string that does not end.
  const string = /"[^"\\\u0000-\u001f]*(?:\\(?:["\\\/bfnrt]|u[0-9a-fA-F]{4})[^"\\\u0000-\u001f]*)*"/y;
  const plain = /[^"\\\u0000-\u001f]*/y;
  const escape = /\\(?:["\\\/bfnrt]|u[0-9a-fA-F]{4})/y;
  let pos = 0;

  function skipSpace() {
    for (;;) {
      const code = text.charCodeAt(pos);
      if (code !== 32 && code !== 10 && code !== 13 && code !== 9) return;
      pos += 1;
    }
  }
  function unexpected() {
    if (pos >= text.length) return jsonError(text, pos, 'Unexpected end of JSON');
    return jsonError(text, pos, 'Unexpected ' + JSON.stringify(String.fromCodePoint(text.codePointAt(pos))));
  }
  function expect(char) {
    skipSpace();
    if (text[pos] !== char) throw unexpected();
    pos += 1;
  }
  // The whole string in one match; only a bad one is walked again, to say where it goes wrong.
  function readString() {
    const start = pos;
    string.lastIndex = pos;
    if (string.test(text)) {
      pos = string.lastIndex;
      return text.slice(start, pos);
    }
    pos += 1;
    for (;;) {
      plain.lastIndex = pos;
      plain.test(text);
      pos = plain.lastIndex;
      if (pos >= text.length) throw jsonError(text, pos, 'Unterminated string');
      if (text[pos] !== '\\') throw jsonError(text, pos, 'Bad control character in string');
      escape.lastIndex = pos;
      if (!escape.test(text)) throw jsonError(text, pos, 'Bad escape in string');
      pos = escape.lastIndex;
    }
  }
  function readWord(word) {
    if (!text.startsWith(word, pos)) throw unexpected();
    pos += word.length;
    return word;
  }
  function readValue() {
    skipSpace();
    switch (text.charCodeAt(pos)) {
      case 34: // "
        return readString();
      case 91: { // [
        pos += 1;
        const items = [];
        skipSpace();
        if (text.charCodeAt(pos) === 93) {
          pos += 1;
          return { items };
        }
        for (;;) {
          items.push(readValue());
          skipSpace();
          if (text.charCodeAt(pos) === 93) {
            pos += 1;
            return { items };
          }
          expect(',');
        }
      }
      case 123: { // {
        pos += 1;
        const members = [];
        skipSpace();
        if (text.charCodeAt(pos) === 125) {
          pos += 1;
          return { members };
        }
        for (;;) {
          skipSpace();
          if (text.charCodeAt(pos) !== 34) throw unexpected();
          const key = readString();
          expect(':');
          members.push([key, readValue()]);
          skipSpace();
          if (text.charCodeAt(pos) === 125) {
            pos += 1;
            return { members };
          }
          expect(',');
        }
      }
      case 116:
        return readWord('true');
      case 102:
        return readWord('false');
      case 110:
        return readWord('null');
      default: {
        number.lastIndex = pos;
        if (!number.test(text)) throw unexpected();
        const start = pos;
        pos = number.lastIndex;
        return text.slice(start, pos);
      }
    }
  }

  const value = readValue();
  skipSpace();
  if (pos < text.length) throw unexpected();
  return value;
}

/** Compact, or in the layout of JSON.stringify(value, null, 2). */
function writeJsonAsWritten(value, indented) {
  let out = '';
  const breaks = [];
  const lineBreak = (depth) => {
    while (breaks.length <= depth) breaks.push(indented ? '\n' + '  '.repeat(breaks.length) : '');
    return breaks[depth];
  };
  function write(node, depth) {
    if (typeof node === 'string') {
      out += node;
      return;
    }
    const isList = node.items !== undefined;
    const entries = isList ? node.items : node.members;
    if (entries.length === 0) {
      out += isList ? '[]' : '{}';
      return;
    }
    const inner = lineBreak(depth + 1);
    out += isList ? '[' : '{';
    for (let index = 0; index < entries.length; index++) {
      if (index > 0) out += ',';
      out += inner;
      const entry = entries[index];
      if (isList) {
        write(entry, depth + 1);
      } else {
        out += entry[0];
        out += indented ? ': ' : ':';
        write(entry[1], depth + 1);
      }
    }
    out += lineBreak(depth);
    out += isList ? ']' : '}';
  }
  write(value, 0);
  return out;
}
`;

/**
 * Word boundaries that know every script: a letter, mark, digit or connector of any script
 * continues a word, so "é101" is one word. JavaScript's \b counts only ASCII letters.
 */
const WORD_CHAR = String.raw`[\p{L}\p{M}\p{N}\p{Pc}\u200C\u200D]`;
const WORD_START = `(?<!${WORD_CHAR})`;
const WORD_END = `(?!${WORD_CHAR})`;

function shaSource(webCryptoName: string, libraryName: string): string {
  return String.raw`
const subtle = globalThis.crypto && globalThis.crypto.subtle;
if (!subtle) {
  const Hashes = __corvaneZest.require('hashes');
  return Promise.resolve(new Hashes.${libraryName}().hex(input));
}
return subtle.digest('${webCryptoName}', new TextEncoder().encode(input)).then((digest) =>
  Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join(''));
`;
}

// Values decode to JSON as written (see JSON_AS_WRITTEN), so that keys keep their order,
// integer-like ones included, and numbers their digits.
const PHP_UNSERIALIZE = String.raw`
${JSON_AS_WRITTEN}
function main(state) {
  const encoder = new TextEncoder();
  const byteLength = (s) => encoder.encode(s).length;
  const jsonNumber = /^-?(?:0|[1-9][0-9]*)(?:\.[0-9]+)?(?:[eE][+-]?[0-9]+)?$/;

  function fieldEnd(s, from, separator, message) {
    const at = s.indexOf(separator, from);
    if (at < 0) throw new Error(message);
    return at;
  }

  // A number as written where that is a JSON number; else the engine's reading of it.
  function number(written) {
    if (jsonNumber.test(written)) return { json: written, text: written, index: Number(written) };
    const value = Number(written);
    return { json: JSON.stringify(value), text: String(value), index: value };
  }

  function decodePairs(s, countStart) {
    const colon = fieldEnd(s, countStart, ':', 'decodeArray: no arraylength found');
    const count = Number(s.slice(countStart, colon));
    let pos = colon + 2;
    const keys = [];
    const values = [];
    for (let i = 0; i < count; i++) {
      const key = decode(s, pos);
      const value = decode(s, key.end);
      keys.push(key);
      values.push(value.json);
      pos = value.end;
    }
    const end = pos + 1;
    if (keys.every((key, index) => key.index === index)) return { json: { items: values }, end };
    return { json: { members: keys.map((key, index) => [JSON.stringify(String(key.text)), values[index]]) }, end };
  }

  // Each value: its JSON, its text form, and for an integer its value (a list's keys are 0, 1, ...).
  function decode(s, pos) {
    const type = s.charAt(pos);
    const start = pos + 2;
    switch (type) {
      case 'i': {
        const semi = fieldEnd(s, start, ';', 'decodeInt: unexpected end of string');
        return { ...number(s.slice(start, semi)), end: semi + 1 };
      }
      case 'd': {
        const semi = fieldEnd(s, start, ';', 'decodeFloat: unexpected end of string');
        return { ...number(s.slice(start, semi)), end: semi + 1 };
      }
      case 'b': {
        const semi = s.indexOf(';', start);
        if (semi - start !== 1) throw new Error('decodeBool: unexpected data length');
        const flag = s.charAt(start);
        if (flag !== '0' && flag !== '1') throw new Error('decodeBool: found unexpected data');
        const text = flag === '1' ? 'true' : 'false';
        return { json: text, text, end: semi + 1 };
      }
      case 'N':
        return { json: 'null', text: null, end: start };
      case 's': {
        const colon = fieldEnd(s, start, ':', 'decodeString: no string length found');
        const length = Number(s.slice(start, colon));
        const contentStart = colon + 2;
        let candidate = null;
        let close = -1;
        let from = contentStart;
        for (;;) {
          const at = s.indexOf('";', from);
          if (at < 0) break;
          close = at;
          candidate = s.slice(contentStart, at);
          if (byteLength(candidate) >= length) break;
          from = at + 1;
        }
        if (candidate === null || byteLength(candidate) !== length) {
          throw new Error('Could not decode string: field length mismatch');
        }
        return { json: JSON.stringify(candidate), text: candidate, end: close + 2 };
      }
      case 'a':
        return decodePairs(s, start);
      case 'O': {
        const colon = fieldEnd(s, start, ':', 'decodeObject: no arraylength found');
        const nameLength = Number(s.slice(start, colon));
        const className = s.slice(colon + 2, colon + 2 + nameLength);
        if (nameLength !== 8 || className !== 'stdClass') throw new Error('decodeObject: object type not supported');
        return decodePairs(s, colon + 2 + nameLength + 2);
      }
      default:
        throw new Error('unknown type found: ' + type + ' at ' + pos);
    }
  }

  try {
    const source = state.text;
    const result = decode(source, 0);
    if (result.end !== source.length) throw new Error('Invalid serialized string');
    if (typeof result.json === 'object') state.text = writeJsonAsWritten(result.json, true);
    else state.text = result.text;
  } catch (error) {
    state.postError(error instanceof Error ? error.message : String(error));
  }
}
`;

export const OFFLINE_SNIPPETS: readonly WireSnippet[] = Object.freeze([
  native(
    'zest-asciitohex',
    'ASCII To Hex',
    'Converts ASCII characters to hexadecimal codes.',
    String.raw`
return Array.from(input, (c) => {
  const code = c.codePointAt(0);
  return code.toString(16).padStart(code <= 0xff ? 2 : 4, '0');
}).join(' ');
`,
  ),
  native('zest-base64decode', 'Base64 Decode', 'Decodes your text from Base64', BASE64_DECODE),
  native('zest-base64encode', 'Base64 Encode', 'Encodes your text to Base64', UTF8_BASE64_ENCODE),
  native(
    'zest-binarytodecimal',
    'Binary to Decimal',
    'Converts binary values to decimal.',
    String.raw`
return input.replace(/${WORD_START}[01]+${WORD_END}/gu, (word) => BigInt('0b' + word).toString());
`,
  ),
  native(
    'zest-calculatesize',
    'Calculate Size (Bytes)',
    'Calculates size of text in Bytes',
    String.raw`
const n = new TextEncoder().encode(input).length;
if (n >= 1000000) return (n / 1000000).toFixed(2) + ' MB';
if (n >= 1000) return (n / 1000).toFixed(2) + ' KB';
return n + ' bytes';
`,
  ),
  native(
    'zest-datetotimestamp',
    'Date to Timestamp',
    'Converts dates to Unix timestamp.',
    String.raw`
const time = new Date(input.trim()).getTime();
if (Number.isNaN(time)) return snippetError('Invalid date');
return String(Math.floor(time / 1000));
`,
  ),
  native(
    'zest-datetoutc',
    'Date to UTC',
    'Converts dates and timestamps to UTC dates',
    String.raw`
const text = input.trim();
let date;
if (/^\d{10,13}$/.test(text)) date = new Date(text.length === 10 ? Number(text) * 1000 : Number(text));
else date = new Date(text);
if (Number.isNaN(date.getTime())) return snippetError('Invalid date or timestamp');
return date.toUTCString();
`,
  ),
  native(
    'zest-decimaltobinary',
    'Decimal to Binary',
    'Converts decimal values to binary.',
    String.raw`
return input.replace(/${WORD_START}\d+${WORD_END}/gu, (word) => BigInt(word).toString(2));
`,
  ),
  native(
    'zest-decimaltohex',
    'Decimal to Hex',
    'Converts decimal values to hexadecimal.',
    String.raw`
return input.replace(/${WORD_START}\d+${WORD_END}/gu, (word) => BigInt(word).toString(16));
`,
  ),
  native(
    'zest-digi2ascii',
    'Digi to ASCII',
    'Digi to ASCII',
    String.raw`
return input.replace(/${WORD_START}\d{2,3}${WORD_END}/gu, (word) => {
  const code = Number(word);
  return code <= 255 ? String.fromCharCode(code) : word;
});
`,
  ),
  native('zest-downcase', 'Downcase', 'Converts your text to lowercase.', 'return input.toLowerCase();'),
  native(
    'zest-evaljavascript',
    'Eval Javascript',
    'Runs your text as Javascript Code.',
    String.raw`
const value = (0, eval)(input);
return value === null || value === undefined ? '' : String(value);
`,
  ),
  native(
    'zest-fishhexpathconverter',
    'Fish PATH Hex Converter',
    'Escapes terminal characters.',
    String.raw`
return input.replace(/\\x([0-9a-fA-F]{2})/g, (_, hex) => String.fromCharCode(parseInt(hex, 16)));
`,
  ),
  native(
    'zest-formatjson',
    'Format JSON',
    'Cleans and format JSON documents.',
    `${JSON_AS_WRITTEN}
return writeJsonAsWritten(parseJsonAsWritten(input), true);`,
  ),
  native(
    'zest-fromunicode',
    'From string from unicode scaped',
    'Returns a readable string from the unicode scaped string (js format)',
    String.raw`
// Past U+10FFFF there is no character: such an escape stays as written.
return input.replace(/\\u(?:\{([0-9a-fA-F]+)\}|([0-9a-fA-F]{4}))/g, (escape, braced, plain) => {
  const code = parseInt(braced === undefined ? plain : braced, 16);
  return code <= 0x10ffff ? String.fromCodePoint(code) : escape;
});
`,
  ),
  native(
    'zest-hextoascii',
    'Hex To ASCII',
    'Converts hexadecimal values into ASCII characters',
    String.raw`
const digits = input.replace(/0x/gi, '').replace(/[^0-9a-fA-F]/g, '');
if (digits.length % 2 !== 0) return snippetError('Hex input must contain complete bytes');
const bytes = new Uint8Array(digits.length / 2);
for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(digits.slice(i * 2, i * 2 + 2), 16);
return new TextDecoder().decode(bytes);
`,
  ),
  native(
    'zest-hextodecimal',
    'Hex to Dec',
    'Converts hexadecimal to decimal.',
    String.raw`
return input.replace(/(?:0x)?[0-9a-f]+/gi, (run) => BigInt('0x' + run.replace(/^0x/i, '')).toString());
`,
  ),
  native(
    'zest-hex2rgb',
    'Hex to RGB',
    'Convert color in hexadecimal to RGB.',
    String.raw`
return input.replace(/(?:#|${WORD_START})([0-9a-fA-F]{6}|[0-9a-fA-F]{3})${WORD_END}/gu, (_, hex) => {
  const full = hex.length === 3 ? hex.replace(/./g, (d) => d + d) : hex;
  const channel = (i) => parseInt(full.slice(i, i + 2), 16);
  return 'rgb(' + channel(0) + ', ' + channel(2) + ', ' + channel(4) + ')';
});
`,
  ),
  native('zest-htmldecode', 'HTML Decode', 'Decodes HTML entities in your text', HTML_DECODE),
  native(
    'zest-htmlencode',
    'HTML Encode',
    'Encodes HTML entities in your text',
    String.raw`
const entities = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
return input.replace(/[&<>"']/g, (c) => entities[c]);
`,
  ),
  native(
    'zest-htmlencodeall',
    'HTML Encode all characters',
    'HTML Encodes every character in your text',
    String.raw`
return Array.from(input, (c) => '&#' + c.codePointAt(0) + ';').join('');
`,
  ),
  native('zest-htmlentitydecode', 'HTML Entity Decode', 'Decodes HTML entities to characters', HTML_DECODE),
  native(
    'zest-htmlentityencode',
    'HTML Entity Encode',
    'Encodes characters as HTML entities',
    String.raw`
return Array.from(input, (c) => {
  const code = c.codePointAt(0);
  return code > 127 || '&<>"\''.includes(c) ? '&#' + code + ';' : c;
}).join('');
`,
  ),
  native(
    'zest-jsobjecttojson',
    'JS Object to JSON',
    'Converts a javascript object to JSON format',
    String.raw`
const value = new Function('"use strict"; return (' + input + '\n);')();
// JSON.stringify would drop such a value from an object, write null for it in a list and
// return undefined for it alone: each is data lost without a word.
const kinds = { undefined: 'undefined', function: 'a function', symbol: 'a symbol' };
let missing = null;
try {
  return JSON.stringify(value, function (key, item) {
    const kind = Object.hasOwn(kinds, typeof item) ? kinds[typeof item] : null;
    if (kind === null) return item;
    missing = 'No JSON form for ' + kind + (key === '' ? '' : ' at "' + key + '"');
    throw new TypeError(missing);
  }, 2);
} catch (error) {
  if (missing !== null) return snippetError(missing);
  throw error;
}
`,
  ),
  native(
    'zest-jsontoquery',
    'JSON to Query String',
    'Converts JSON to URL query string.',
    String.raw`
${JSON_AS_WRITTEN}
const json = parseJsonAsWritten(input);
if (typeof json !== 'object' || json.members === undefined) return snippetError('Input must be a JSON object');
// Numbers as written; other values in their text form.
const textForm = (value) => {
  if (typeof value === 'string' && /^[-0-9]/.test(value)) return value;
  return String(JSON.parse(writeJsonAsWritten(value, false)));
};
const params = new URLSearchParams();
for (const [key, value] of json.members) {
  const name = JSON.parse(key);
  if (typeof value === 'object' && value.items !== undefined) for (const item of value.items) params.append(name, textForm(item));
  else if (value !== 'null') params.append(name, textForm(value));
}
return params.toString();
`,
  ),
  native(
    'zest-jwtdecode',
    'JWT Decode',
    'Converts JWTs to JSON',
    String.raw`
${JSON_AS_WRITTEN}
const parts = input.trim().split('.');
if (parts.length < 2) return snippetError('Invalid JWT');
let base64 = parts[1].replace(/-/g, '+').replace(/_/g, '/');
while (base64.length % 4 !== 0) base64 += '=';
const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
return writeJsonAsWritten(parseJsonAsWritten(new TextDecoder().decode(bytes)), true);
`,
  ),
  zest(
    'zest-md5',
    'MD5 Checksum',
    'Computes the checksum of your text (Hex encoded).',
    String.raw`
function main(state) {
  const Hashes = require('@zest/hashes');
  state.text = new Hashes.MD5().hex(state.text);
}
`,
  ),
  native(
    'zest-minifyjson',
    'Minify JSON',
    'Cleans and minifies JSON documents.',
    `${JSON_AS_WRITTEN}
return writeJsonAsWritten(parseJsonAsWritten(input), false);`,
  ),
  zest('zest-phpunserialize', 'PHP Unserialize', 'Convert PHP serialized data to JSON', PHP_UNSERIALIZE),
  native(
    'zest-querytojson',
    'Query String to JSON',
    'Converts URL query string to JSON.',
    String.raw`
${JSON_AS_WRITTEN}
// URLSearchParams drops a leading "?" itself: the "&" keeps a second one as part of the key.
const query = '&' + input.trim().replace(/^\?/, '');
// A Map keeps keys in the order written; an object would put integer-like ones first.
const values = new Map();
for (const [key, value] of new URLSearchParams(query)) {
  if (!values.has(key)) values.set(key, []);
  values.get(key).push(JSON.stringify(value));
}
const members = [...values].map(([key, list]) => [JSON.stringify(key), list.length === 1 ? list[0] : { items: list }]);
return writeJsonAsWritten({ members }, true);
`,
  ),
  native(
    'zest-replacesmartquotes',
    'Replace Smart Quotes',
    'Replace Smart Quotes with their simpler values.',
    String.raw`
return input.replace(/[\u201C\u201D]/g, '"').replace(/[\u2018\u2019]/g, "'");
`,
  ),
  native('zest-reversestring', 'Reverse String', '!seod ti tahw sseuG', "return Array.from(input).reverse().join('');"),
  native(
    'zest-rot13',
    'Rot13',
    'Applies the Rot13 cypher to your text.',
    String.raw`
return input.replace(/[a-zA-Z]/g, (c) => {
  const base = c <= 'Z' ? 65 : 97;
  return String.fromCharCode(((c.charCodeAt(0) - base + 13) % 26) + base);
});
`,
  ),
  native('zest-sha1', 'SHA1 Hash', 'Computes the SHA1 hash of your text (Hex encoded)', shaSource('SHA-1', 'SHA1')),
  native(
    'zest-sha256',
    'SHA256 Hash',
    'Computes the SHA256 hash of your text (Hex encoded)',
    shaSource('SHA-256', 'SHA256'),
  ),
  native(
    'zest-sha512',
    'SHA512 Hash',
    'Computes the SHA512 hash of your text (Hex encoded)',
    shaSource('SHA-512', 'SHA512'),
  ),
  native(
    'zest-sumall',
    'Sum All',
    'Sums up a list of numbers.',
    String.raw`
let sum = 0;
for (const piece of input.split(/[\s,]+/)) {
  if (piece === '') continue;
  const value = Number(piece);
  if (Number.isNaN(value)) return snippetError('Input contains a non-number');
  sum += value;
}
return String(sum);
`,
  ),
  native(
    'zest-timetosecond',
    'Time to seconds',
    'Convert hh:mm:ss to seconds',
    String.raw`
const parts = input.trim().split(':').map(Number);
if (parts.length > 3 || parts.some(Number.isNaN)) return snippetError('Expected hh:mm:ss, mm:ss, or ss');
let seconds = 0;
let weight = 1;
for (let i = parts.length - 1; i >= 0; i--) {
  seconds += parts[i] * weight;
  weight *= 60;
}
return String(seconds);
`,
  ),
  native(
    'zest-tounicode',
    'To Unicode Escaped String',
    'Converts a UTF8 string to unicode escape chars(js format)',
    String.raw`
return Array.from(input, (c) => {
  const code = c.codePointAt(0);
  return code <= 0xffff ? '\\u' + code.toString(16).padStart(4, '0') : '\\u{' + code.toString(16) + '}';
}).join('');
`,
  ),
  native('zest-upcase', 'Upcase', 'Converts your text to uppercase.', 'return input.toUpperCase();'),
  native(
    'zest-urldecode',
    'URL Decode',
    'Decodes URL entities in your text.',
    "return decodeURIComponent(input.replace(/\\+/g, ' '));",
  ),
  native('zest-urlencode', 'URL Encode', 'Encodes URL entities in your text.', 'return encodeURIComponent(input);'),
]);

/** The catalogue as the palette starts with it: converted, executable only, sorted. */
export function offlineSnippets(): Snippet[] {
  return sortSnippets(OFFLINE_SNIPPETS.map(snippetFromWire).filter((s) => s.isExecutable));
}
