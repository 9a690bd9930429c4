// @vitest-environment node
// Runs every built-in through the very runtime the sandbox Worker uses, in-process.
import { createHash } from 'node:crypto';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { executeRun, installZestRuntime, type ZestRuntime } from '../../../sandbox/runtime';
import { OFFLINE_SNIPPETS, offlineSnippets } from './catalogue';
import type { SnippetMode } from './types';

let runtime: ZestRuntime;
beforeAll(() => {
  runtime = installZestRuntime(globalThis);
});

const byId = new Map(OFFLINE_SNIPPETS.map((w) => [w.id, w]));

async function run(id: string, input: string): Promise<{ ok: true; text: unknown } | { ok: false; error: string }> {
  const wire = byId.get(id);
  if (!wire) throw new Error(`no built-in ${id}`);
  const reply = await executeRun({ id: 'run-test', code: wire.snippet_content, input, mode: wire.mode as SnippetMode }, runtime);
  return reply.success ? { ok: true, text: reply.result } : { ok: false, error: reply.error };
}

const nonAscii = 'héllo ✓ 😀';
const hex = (algorithm: string, text: string) => createHash(algorithm).update(text, 'utf8').digest('hex');

const CATALOGUE: Array<[id: string, name: string, comment: string, mode: SnippetMode]> = [
  ['zest-asciitohex', 'ASCII To Hex', 'Converts ASCII characters to hexadecimal codes.', 'native'],
  ['zest-base64decode', 'Base64 Decode', 'Decodes your text from Base64', 'native'],
  ['zest-base64encode', 'Base64 Encode', 'Encodes your text to Base64', 'native'],
  ['zest-binarytodecimal', 'Binary to Decimal', 'Converts binary values to decimal.', 'native'],
  ['zest-calculatesize', 'Calculate Size (Bytes)', 'Calculates size of text in Bytes', 'native'],
  ['zest-datetotimestamp', 'Date to Timestamp', 'Converts dates to Unix timestamp.', 'native'],
  ['zest-datetoutc', 'Date to UTC', 'Converts dates and timestamps to UTC dates', 'native'],
  ['zest-decimaltobinary', 'Decimal to Binary', 'Converts decimal values to binary.', 'native'],
  ['zest-decimaltohex', 'Decimal to Hex', 'Converts decimal values to hexadecimal.', 'native'],
  ['zest-digi2ascii', 'Digi to ASCII', 'Digi to ASCII', 'native'],
  ['zest-downcase', 'Downcase', 'Converts your text to lowercase.', 'native'],
  ['zest-evaljavascript', 'Eval Javascript', 'Runs your text as Javascript Code.', 'native'],
  ['zest-fishhexpathconverter', 'Fish PATH Hex Converter', 'Escapes terminal characters.', 'native'],
  ['zest-formatjson', 'Format JSON', 'Cleans and format JSON documents.', 'native'],
  ['zest-fromunicode', 'From string from unicode scaped', 'Returns a readable string from the unicode scaped string (js format)', 'native'],
  ['zest-hextoascii', 'Hex To ASCII', 'Converts hexadecimal values into ASCII characters', 'native'],
  ['zest-hextodecimal', 'Hex to Dec', 'Converts hexadecimal to decimal.', 'native'],
  ['zest-hex2rgb', 'Hex to RGB', 'Convert color in hexadecimal to RGB.', 'native'],
  ['zest-htmldecode', 'HTML Decode', 'Decodes HTML entities in your text', 'native'],
  ['zest-htmlencode', 'HTML Encode', 'Encodes HTML entities in your text', 'native'],
  ['zest-htmlencodeall', 'HTML Encode all characters', 'HTML Encodes every character in your text', 'native'],
  ['zest-htmlentitydecode', 'HTML Entity Decode', 'Decodes HTML entities to characters', 'native'],
  ['zest-htmlentityencode', 'HTML Entity Encode', 'Encodes characters as HTML entities', 'native'],
  ['zest-jsobjecttojson', 'JS Object to JSON', 'Converts a javascript object to JSON format', 'native'],
  ['zest-jsontoquery', 'JSON to Query String', 'Converts JSON to URL query string.', 'native'],
  ['zest-jwtdecode', 'JWT Decode', 'Converts JWTs to JSON', 'native'],
  ['zest-md5', 'MD5 Checksum', 'Computes the checksum of your text (Hex encoded).', 'zest'],
  ['zest-minifyjson', 'Minify JSON', 'Cleans and minifies JSON documents.', 'native'],
  ['zest-phpunserialize', 'PHP Unserialize', 'Convert PHP serialized data to JSON', 'zest'],
  ['zest-querytojson', 'Query String to JSON', 'Converts URL query string to JSON.', 'native'],
  ['zest-replacesmartquotes', 'Replace Smart Quotes', 'Replace Smart Quotes with their simpler values.', 'native'],
  ['zest-reversestring', 'Reverse String', '!seod ti tahw sseuG', 'native'],
  ['zest-rot13', 'Rot13', 'Applies the Rot13 cypher to your text.', 'native'],
  ['zest-sha1', 'SHA1 Hash', 'Computes the SHA1 hash of your text (Hex encoded)', 'native'],
  ['zest-sha256', 'SHA256 Hash', 'Computes the SHA256 hash of your text (Hex encoded)', 'native'],
  ['zest-sha512', 'SHA512 Hash', 'Computes the SHA512 hash of your text (Hex encoded)', 'native'],
  ['zest-sumall', 'Sum All', 'Sums up a list of numbers.', 'native'],
  ['zest-timetosecond', 'Time to seconds', 'Convert hh:mm:ss to seconds', 'native'],
  ['zest-tounicode', 'To Unicode Escaped String', 'Converts a UTF8 string to unicode escape chars(js format)', 'native'],
  ['zest-upcase', 'Upcase', 'Converts your text to uppercase.', 'native'],
  ['zest-urldecode', 'URL Decode', 'Decodes URL entities in your text.', 'native'],
  ['zest-urlencode', 'URL Encode', 'Encodes URL entities in your text.', 'native'],
];

describe('OFFLINE_SNIPPETS', () => {
  it('holds exactly the 42 entries, in order, with their ids, names, comments and modes', () => {
    expect(OFFLINE_SNIPPETS.map((w) => [w.id, w.name, w.comment, w.mode])).toEqual(CATALOGUE);
  });

  it('marks every entry executable and not bookmarked, with a source', () => {
    for (const w of OFFLINE_SNIPPETS) {
      expect([w.is_executable, w.is_bookmarked]).toEqual([1, 0]);
      expect(w.snippet_content.length).toBeGreaterThan(0);
    }
  });

  it('starts the palette sorted by name', () => {
    const names = offlineSnippets().map((s) => s.name);
    expect(names).toHaveLength(42);
    expect(names).toEqual([...names].sort(new Intl.Collator().compare));
  });
});

const jwtPayload = Buffer.from(JSON.stringify({ sub: '1', name: 'Zoë ✓' })).toString('base64url');

// [id, input, expected text] — a { error } object means the run must fail with exactly that text,
// a RegExp that the engine's own error text must match.
const VECTORS: Array<[string, string, string | { error: string | RegExp }]> = [
  ['zest-asciitohex', 'Az ~', '41 7a 20 7e'],
  ['zest-asciitohex', 'é€😀', 'e9 20ac 1f600'],
  ['zest-asciitohex', '', ''],
  ['zest-base64decode', ' aMOp bGxv\nIOKc\tkyDw n5iA ', 'héllo ✓ 😀'],
  ['zest-base64decode', '/w==', '\uFFFD'],
  ['zest-base64decode', '', ''],
  ['zest-base64decode', 'a*b', { error: /InvalidCharacterError|Invalid character/ }],
  ['zest-base64encode', nonAscii, 'aMOpbGxvIOKckyDwn5iA'],
  ['zest-base64encode', 'a', 'YQ=='],
  ['zest-base64encode', '', ''],
  ['zest-binarytodecimal', '101 x10 0 11111111 102', '5 x10 0 255 102'],
  ['zest-binarytodecimal', '1'.repeat(64), '18446744073709551615'],
  ['zest-calculatesize', 'a'.repeat(1000), '1.00 KB'],
  ['zest-calculatesize', 'a'.repeat(999), '999 bytes'],
  ['zest-calculatesize', 'é'.repeat(500000), '1.00 MB'],
  ['zest-calculatesize', '€', '3 bytes'],
  ['zest-calculatesize', '', '0 bytes'],
  ['zest-datetotimestamp', ' 1970-01-02T00:00:01.900Z ', '86401'],
  ['zest-datetotimestamp', 'not a date', { error: 'Invalid date' }],
  ['zest-datetotimestamp', '', { error: 'Invalid date' }],
  ['zest-datetoutc', '0000000000', 'Thu, 01 Jan 1970 00:00:00 GMT'],
  ['zest-datetoutc', '1700000000', 'Tue, 14 Nov 2023 22:13:20 GMT'],
  ['zest-datetoutc', '1700000000123', 'Tue, 14 Nov 2023 22:13:20 GMT'],
  ['zest-datetoutc', '2024-02-29T12:00:00Z', 'Thu, 29 Feb 2024 12:00:00 GMT'],
  ['zest-datetoutc', 'yesterday-ish', { error: 'Invalid date or timestamp' }],
  ['zest-decimaltobinary', '5 a10 255', '101 a10 11111111'],
  ['zest-decimaltohex', '255 16 x9', 'ff 10 x9'],
  ['zest-decimaltohex', '18446744073709551615', 'ffffffffffffffff'],
  ['zest-digi2ascii', '72 105 33 7 256 065 x65', 'H i ! 7 256 A x65'],
  ['zest-downcase', 'ÀÉ İSTANBUL Σ', 'àé i̇stanbul σ'],
  ['zest-evaljavascript', '1 + 2', '3'],
  ['zest-evaljavascript', 'null', ''],
  ['zest-evaljavascript', '', ''],
  ['zest-evaljavascript', '[1, "é"]', '1,é'],
  ['zest-evaljavascript', 'throw new TypeError("nope")', { error: 'TypeError: nope' }],
  ['zest-fishhexpathconverter', 'a\\x2fb\\x2Fc\\x41\\xZZ', 'a/b/cA\\xZZ'],
  ['zest-formatjson', '{"a":[1,{"b":"é"}]}', '{\n  "a": [\n    1,\n    {\n      "b": "é"\n    }\n  ]\n}'],
  ['zest-formatjson', '{a:1}', { error: /^SyntaxError: / }],
  ['zest-fromunicode', '\\u0048\\u00e9\\u{1F600}\\u{1f600}x\\uZZ', 'Hé😀😀x\\uZZ'],
  ['zest-hextoascii', '0x48 0X69 e2 9c 93', 'Hi✓'],
  ['zest-hextoascii', 'ff', '\uFFFD'],
  ['zest-hextoascii', 'abc', { error: 'Hex input must contain complete bytes' }],
  ['zest-hextoascii', '', ''],
  ['zest-hextodecimal', '0xFF ff 0X10 hello', '255 255 16 h14llo'],
  ['zest-hextodecimal', 'zz', 'zz'],
  ['zest-hex2rgb', '#ff8000 fff #0A0B0C', 'rgb(255, 128, 0) rgb(255, 255, 255) rgb(10, 11, 12)'],
  // Only the end is bounded, so the last three of four digits still form a colour.
  ['zest-hex2rgb', 'ffff plain', 'frgb(255, 255, 255) plain'],
  ['zest-hex2rgb', 'ffffffg', 'ffffffg'],
  ['zest-htmldecode', '&lt;b&gt; &amp;amp; &eacute;&#233;&#xE9; &copy &NotANamed; <i>', '<b> &amp; ééé © &NotANamed; <i>'],
  ['zest-htmldecode', '&#0;&#128;', '\uFFFD€'],
  ['zest-htmlencode', `<a href="x">'&'</a> é`, '&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt; é'],
  ['zest-htmlencodeall', 'a é😀', '&#97;&#32;&#233;&#128512;'],
  ['zest-htmlencodeall', '', ''],
  ['zest-htmlentitydecode', '&quot;x&quot; &hearts;', '"x" ♥'],
  ['zest-htmlentityencode', `a<é>"'&😀`, 'a&#60;&#233;&#62;&#34;&#39;&#38;&#128512;'],
  ['zest-jsobjecttojson', "{ a: 1, 'b': [true, null], c: 'é' }", '{\n  "a": 1,\n  "b": [\n    true,\n    null\n  ],\n  "c": "é"\n}'],
  ['zest-jsobjecttojson', '{ a: undefinedName }', { error: 'ReferenceError: undefinedName is not defined' }],
  ['zest-jsontoquery', '{"q":"a b&c","list":[1,"é"],"none":null,"n":2,"t":true}', 'q=a+b%26c&list=1&list=%C3%A9&n=2&t=true'],
  ['zest-jsontoquery', '{', { error: /^SyntaxError: / }],
  ['zest-jwtdecode', ` eyJhbGciOiJIUzI1NiJ9.${jwtPayload}.sig `, '{\n  "sub": "1",\n  "name": "Zoë ✓"\n}'],
  ['zest-jwtdecode', 'no-dots-here', { error: 'Invalid JWT' }],
  ['zest-jwtdecode', 'a.!!!.c', { error: /InvalidCharacterError|Invalid character/ }],
  ['zest-md5', 'abc', '900150983cd24fb0d6963f7d28e17f72'],
  ['zest-md5', '', 'd41d8cd98f00b204e9800998ecf8427e'],
  ['zest-md5', nonAscii, hex('md5', nonAscii)],
  ['zest-minifyjson', '{ "a" : [ 1, 2 ],\n "b": " x " }', '{"a":[1,2],"b":" x "}'],
  ['zest-minifyjson', '', { error: /^SyntaxError: / }],
  ['zest-querytojson', '?a=1&b=x+y&a=2&c=%C3%A9&a=3', '{\n  "a": [\n    "1",\n    "2",\n    "3"\n  ],\n  "b": "x y",\n  "c": "é"\n}'],
  ['zest-querytojson', '', '{}'],
  ['zest-replacesmartquotes', '“Hi” ‘there’', `"Hi" 'there'`],
  ['zest-reversestring', 'ab😀c', 'c😀ba'],
  ['zest-reversestring', '', ''],
  ['zest-rot13', 'Hello, World! é', 'Uryyb, Jbeyq! é'],
  ['zest-sha1', 'abc', 'a9993e364706816aba3e25717850c26c9cd0d89d'],
  ['zest-sha1', nonAscii, hex('sha1', nonAscii)],
  ['zest-sha256', 'abc', 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'],
  ['zest-sha256', '', 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855'],
  ['zest-sha256', nonAscii, hex('sha256', nonAscii)],
  [
    'zest-sha512',
    'abc',
    'ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f',
  ],
  ['zest-sha512', nonAscii, hex('sha512', nonAscii)],
  ['zest-sumall', '1, 2\n3', '6'],
  ['zest-sumall', '0x10,,1e2 -0.5', '115.5'],
  ['zest-sumall', '0.1 0.2', '0.30000000000000004'],
  ['zest-sumall', '', '0'],
  ['zest-sumall', '1, two', { error: 'Input contains a non-number' }],
  ['zest-timetosecond', ' 1:02:03 ', '3723'],
  ['zest-timetosecond', '02:03', '123'],
  ['zest-timetosecond', '7', '7'],
  ['zest-timetosecond', '1:2:3:4', { error: 'Expected hh:mm:ss, mm:ss, or ss' }],
  ['zest-timetosecond', '1:x', { error: 'Expected hh:mm:ss, mm:ss, or ss' }],
  ['zest-tounicode', 'Aé😀', '\\u0041\\u00e9\\u{1f600}'],
  ['zest-upcase', 'straße é', 'STRASSE É'],
  ['zest-urldecode', 'a+b%20c%C3%A9', 'a b cé'],
  ['zest-urldecode', '%E0%A4%A', { error: /^URIError: / }],
  ['zest-urlencode', "a b&é/~*'()!", "a%20b%26%C3%A9%2F~*'()!"],
  ['zest-urlencode', '', ''],
];

const PHP_VECTORS: Array<[string, string | { error: string }]> = [
  ['i:42;', '42'],
  ['d:0.5;', '0.5'],
  ['b:1;', 'true'],
  ['b:0;', 'false'],
  ['N;', ''],
  ['s:5:"héllo";', { error: 'Could not decode string: field length mismatch' }],
  ['s:6:"héllo";', 'héllo'],
  ['s:4:"a";b";', 'a";b'],
  ['s:0:"";', ''],
  ['a:2:{i:0;s:1:"a";i:1;i:2;}', '[\n  "a",\n  2\n]'],
  ['a:0:{}', '[]'],
  ['a:2:{s:1:"k";b:1;i:5;N;}', '{\n  "5": null,\n  "k": true\n}'],
  ['a:1:{i:1;s:1:"x";}', '{\n  "1": "x"\n}'],
  ['O:8:"stdClass":1:{s:4:"name";s:4:"Zoë";}', '{\n  "name": "Zoë"\n}'],
  ['O:8:"stdClass":2:{i:0;i:1;i:1;i:2;}', '[\n  1,\n  2\n]'],
  ['i:1;extra', { error: 'Invalid serialized string' }],
  ['i:12', { error: 'decodeInt: unexpected end of string' }],
  ['d:1.5', { error: 'decodeFloat: unexpected end of string' }],
  ['b:10;', { error: 'decodeBool: unexpected data length' }],
  ['b:2;', { error: 'decodeBool: found unexpected data' }],
  ['s:3', { error: 'decodeString: no string length found' }],
  ['s:9:"short";', { error: 'Could not decode string: field length mismatch' }],
  ['a:1', { error: 'decodeArray: no arraylength found' }],
  ['O:8', { error: 'decodeObject: no arraylength found' }],
  ['O:3:"Foo":0:{}', { error: 'decodeObject: object type not supported' }],
  ['O:8:"stdClass":1', { error: 'decodeArray: no arraylength found' }],
  ['x:1;', { error: 'unknown type found: x at 0' }],
  ['a:1:{i:0;q:1;}', { error: 'unknown type found: q at 9' }],
  ['', { error: 'unknown type found:  at 0' }],
];

describe('built-in behaviour', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('has vectors for every entry', () => {
    const covered = new Set([...VECTORS.map(([id]) => id), 'zest-phpunserialize']);
    expect([...byId.keys()].filter((id) => !covered.has(id))).toEqual([]);
  });

  it.each(VECTORS)('%s, case %#', async (id, input, expected) => {
    const outcome = await run(id, input);
    if (typeof expected === 'string') {
      expect(outcome).toEqual({ ok: true, text: expected });
    } else {
      expect(outcome.ok).toBe(false);
      if (!outcome.ok) {
        if (typeof expected.error === 'string') expect(outcome.error).toBe(expected.error);
        else expect(outcome.error).toMatch(expected.error);
      }
    }
  });

  it.each(PHP_VECTORS)('PHP Unserialize over %j', async (input, expected) => {
    const outcome = await run('zest-phpunserialize', input);
    expect(outcome).toEqual(typeof expected === 'string' ? { ok: true, text: expected } : { ok: false, error: expected.error });
  });

  it.each([
    ['zest-sha1', hex('sha1', nonAscii)],
    ['zest-sha256', hex('sha256', nonAscii)],
    ['zest-sha512', hex('sha512', nonAscii)],
  ])('%s falls back on the hashes module where WebCrypto is missing', async (id, expected) => {
    vi.stubGlobal('crypto', undefined);
    expect(await run(id, nonAscii)).toEqual({ ok: true, text: expected });
  });
});
