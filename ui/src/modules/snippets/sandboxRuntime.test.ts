// @vitest-environment node
// The Worker's script runtime, run in-process: both modes, the state API, the module loader,
// the library modules and the hardening of a Worker-like global.
import { describe, expect, it } from 'vitest';
import { REMOVED_GLOBALS, hardenWorkerGlobal } from '../../../sandbox/harden';
import { LIBRARY_MODULES } from '../../../sandbox/libraries';
import {
  createZestRequire,
  createZestRuntime,
  executeRun,
  installZestRuntime,
  moduleKey,
  readRunMessage,
  resultLength,
  wireReply,
} from '../../../sandbox/runtime';
import {
  BYTES_FROM_LENGTH,
  MAX_RESULT_LENGTH,
  RESULT_TOO_LARGE_MESSAGE,
  decodeUtf8,
  encodeUtf8,
  type RunReply,
  type SnippetMode,
} from '../../../sandbox/protocol';

const runtime = createZestRuntime(globalThis);

function run(code: string, input: string, mode: SnippetMode, rt: unknown = runtime): Promise<RunReply> {
  return executeRun({ id: 'run-1', code, input, mode }, rt as never);
}

const ok = (result: unknown): RunReply => ({ id: 'run-1', success: true, result });
const fail = (error: string): RunReply => ({ id: 'run-1', success: false, error });

describe('native mode', () => {
  it.each([
    ['returns a value', 'return input + "!"', 'hé', ok('hé!')],
    ['has no return', 'input.length', 'x', ok(undefined)],
    ['returns a promise', 'return Promise.resolve("x")', '', ok('x')],
    ['returns an object', 'return { a: 1 }', '', ok({ a: 1 })],
    ['returns a list', 'return [1, "a"]', '', ok([1, 'a'])],
    ['returns snippetError', 'return snippetError("bad " + input)', 'in', fail('bad in')],
    ['returns snippetError of a non-text', 'return snippetError(42)', '', fail('42')],
    ['resolves to snippetError', 'return Promise.resolve(snippetError("later"))', '', fail('later')],
    ['throws an Error', 'throw new Error("boom")', '', fail('Error: boom')],
    ['throws a TypeError', 'null.x', '', fail("TypeError: Cannot read properties of null (reading 'x')")],
    ['throws a string', 'throw "plain"', '', fail('plain')],
    ['throws a null-prototype object', 'throw Object.create(null)', '', fail('[object Object]')],
    ['rejects', 'return Promise.reject(new RangeError("r"))', '', fail('RangeError: r')],
    ['does not compile', 'return )', '', fail("SyntaxError: Unexpected token ')'")],
  ])('a script that %s', async (_label, code, input, expected) => {
    expect(await run(code, input, 'native')).toEqual(expected);
  });

  it('passes "" for a missing input', async () => {
    expect(
      await executeRun({ id: 'run-1', code: 'return typeof input + input.length', mode: 'native' } as never, runtime),
    ).toEqual(ok('string0'));
  });
});

describe('zest mode', () => {
  it.each([
    ['assigns state.text', 'function main(s) { s.text = s.text.toUpperCase(); }', 'hé', ok('HÉ')],
    [
      'uses the three names for one text',
      'function main(s) { s.selection = s.fullText + "-" + s.text; }',
      'a',
      ok('a-a'),
    ],
    ['assigns null', 'function main(s) { s.text = null; }', 'a', ok('')],
    ['assigns a number', 'function main(s) { s.fullText = 12; }', 'a', ok('12')],
    ['inserts', 'function main(s) { s.insert(1); s.insert(null); s.insert("b"); }', 'a', ok('a1b')],
    ['only posts info', 'function main(s) { s.postInfo("done"); }', 'a', ok('done')],
    ['posts info and changes the text', 'function main(s) { s.postInfo("done"); s.text = "new"; }', 'a', ok('new')],
    [
      'posts info and restores the text',
      'function main(s) { s.text = "x"; s.text = "a"; s.postInfo("done"); }',
      'a',
      ok('done'),
    ],
    [
      'posts an error',
      'function main(s) { s.text = "x"; s.postError("broken"); s.postInfo("i"); }',
      'a',
      fail('broken'),
    ],
    ['posts an empty error', 'function main(s) { s.postError(""); }', 'a', fail('')],
    ['has no main', 'const x = 1;', 'a', fail('Zest script has no main() function')],
    ['has a main that is not a function', 'var main = 3;', 'a', fail('Zest script has no main() function')],
    ['ends with a line comment', 'function main(s) { s.text = "c"; } // end', 'a', ok('c')],
    ['defines main as an arrow', 'const main = (s) => { s.text = "arrow"; };', 'a', ok('arrow')],
    ['throws', 'function main() { throw new TypeError("t"); }', 'a', fail('TypeError: t')],
    ['returns a promise that is not awaited', 'async function main(s) { await null; s.text = "late"; }', 'a', ok('a')],
    ['requires a module', 'function main(s) { s.text = require("@zest/base64").encode(s.text); }', 'é', ok('w6k=')],
    [
      'requires an unknown module',
      'function main() { require("lodash"); }',
      '',
      fail('Error: Unknown Zest module: lodash'),
    ],
  ])('a script that %s', async (_label, code, input, expected) => {
    expect(await run(code, input, 'zest')).toEqual(expected);
  });

  it.each([
    ['no runtime', null],
    ['a runtime without run', { require: () => null }],
  ])('fails with %s', async (_label, rt) => {
    expect(await run('function main() {}', '', 'zest', rt)).toEqual(fail('Zest runtime is not loaded'));
  });

  it('runs through the runtime installed on a scope, which scripts cannot replace', async () => {
    const scope: Record<string, unknown> = {};
    const installed = installZestRuntime(scope);
    expect(installZestRuntime(scope)).toBe(installed);
    expect(() => {
      'use strict';
      scope.__corvaneZest = null;
    }).toThrow(TypeError);
    expect(installed.run('function main(s) { s.text += "!"; }', 'a')).toBe('a!');
  });
});

describe('the size of a result', () => {
  // Built once: every case below shares these few large texts.
  const atLimit = 'x'.repeat(MAX_RESULT_LENGTH);
  const half = 'é'.repeat(MAX_RESULT_LENGTH / 2);

  it.each([
    ['a text at the limit', () => `return input`, atLimit, ok(atLimit)],
    ['a text one past the limit', () => `return input + "!"`, atLimit, fail(RESULT_TOO_LARGE_MESSAGE)],
    [
      'a list of texts past the limit in total',
      () => `return [input, input, "!"]`,
      half,
      fail(RESULT_TOO_LARGE_MESSAGE),
    ],
    [
      'an object whose keys and values pass the limit',
      () => `return { [input]: input, b: "!" }`,
      half,
      fail(RESULT_TOO_LARGE_MESSAGE),
    ],
    [
      'a zest text past the limit',
      () => `function main(s) { s.insert("!"); }`,
      atLimit,
      fail(RESULT_TOO_LARGE_MESSAGE),
    ],
    ['a list that holds itself', () => `const a = [input]; a.push(a); return a`, 'x', ok(expect.any(Array))],
  ])('%s', async (label, code, input, expected) => {
    const mode = label.startsWith('a zest') ? 'zest' : 'native';
    expect(await run(code(), input, mode)).toEqual(expected);
  });

  it('counts the bytes of buffers and the entries of maps', () => {
    expect(resultLength(new Uint8Array(MAX_RESULT_LENGTH + 1), MAX_RESULT_LENGTH)).toBeGreaterThan(MAX_RESULT_LENGTH);
    expect(resultLength(new Map([['k', 'x'.repeat(10)]]), MAX_RESULT_LENGTH)).toBeGreaterThanOrEqual(11);
  });
});

describe('run messages and replies on the wire', () => {
  const longText = 'Thé 😀 '.repeat(BYTES_FROM_LENGTH / 4);

  it.each([
    [
      'a text input',
      { id: 'r', code: 'c', input: 'hé', mode: 'zest' },
      { id: 'r', code: 'c', input: 'hé', mode: 'zest' },
    ],
    [
      'a byte input',
      { id: 'r', code: 'c', inputUtf8: encodeUtf8(longText), mode: 'native' },
      { id: 'r', code: 'c', input: longText, mode: 'native' },
    ],
    ['no input', { id: 'r', code: 'c' }, { id: 'r', code: 'c', input: '', mode: 'native' }],
    [
      'an input that is neither',
      { id: 'r', code: 'c', input: 3, inputUtf8: 'x', mode: 'other' },
      { id: 'r', code: 'c', input: '', mode: 'native' },
    ],
    ['no id', { code: 'c', input: '' }, null],
    ['code that is not text', { id: 'r', code: 1 }, null],
    ['not an object', 'run', null],
  ])('reads a run message with %s', (_label, data, expected) => {
    expect(readRunMessage(data)).toEqual(expected);
  });

  it('sends a long text result as chunks in the buffers the input arrived in', () => {
    const input = encodeUtf8('x'.repeat(BYTES_FROM_LENGTH));
    const buffers = input.map((chunk) => chunk.buffer as ArrayBuffer);
    const { message, transfer } = wireReply({ id: 'r', success: true, result: longText }, buffers);
    expect(message).toEqual({ id: 'r', success: true, resultUtf8: expect.any(Array) as unknown });
    const chunks = (message as { resultUtf8: Uint8Array[] }).resultUtf8;
    expect(decodeUtf8(chunks)).toBe(longText);
    expect(chunks[0]!.buffer).toBe(buffers[0]);
    expect(transfer).toEqual(chunks.map((chunk) => chunk.buffer));
  });

  it.each([
    ['a short text', ok('short')],
    ['a long text with a lone surrogate', ok('a'.repeat(BYTES_FROM_LENGTH) + '\uD800')],
    ['a long list', ok(Array.from({ length: BYTES_FROM_LENGTH }, () => 'a'))],
    ['an object', ok({ text: 'a'.repeat(BYTES_FROM_LENGTH) })],
    ['no result', ok(undefined)],
    ['a failure with a long text', fail('e'.repeat(BYTES_FROM_LENGTH))],
  ])('sends %s as it is', (_label, reply) => {
    expect(wireReply(reply, [new ArrayBuffer(8)])).toEqual({ message: reply, transfer: [] });
  });
});

describe('module loader', () => {
  it.each([
    ['hashes', 'hashes'],
    ['@zest/hashes', 'hashes'],
    ['@zest/hashes.js', 'hashes'],
    ['@ZEST/hashes.JS', 'hashes'],
    ['hashes.js', 'hashes'],
    ['@zest/lodash.zest', 'lodash.zest'],
    ['vkBeautify', 'vkBeautify'],
  ])('reads %s as the key %s', (name, key) => {
    expect(moduleKey(name)).toBe(key);
  });

  it.each(Object.keys(LIBRARY_MODULES))('loads %s, the same by its key and by its @zest/ name', (key) => {
    const require = createZestRequire(globalThis);
    const exports = require(key);
    expect(['object', 'function']).toContain(typeof exports);
    expect(exports).not.toBeNull();
    expect(require(`@zest/${key}.js`)).toBe(exports);
  });

  it('evaluates a module once and answers every spelling of its name with the same exports', () => {
    let evaluations = 0;
    const require = createZestRequire(globalThis, {
      counted: (module) => {
        evaluations += 1;
        module.exports = { n: evaluations };
      },
    });
    const first = require('@zest/counted.js');
    expect(require('counted')).toBe(first);
    expect(evaluations).toBe(1);
  });

  it('hands a module the CommonJS shape and the scope, and refuses nested require', () => {
    const scope = { marker: true };
    const seen: unknown[] = [];
    const require = createZestRequire(scope, {
      shape: (module, exports, nested, window, global, self) => {
        seen.push(exports === module.exports, window, global, self);
        try {
          nested('hashes');
        } catch (error) {
          seen.push((error as Error).message);
        }
        module.exports = 'done';
      },
    });
    expect(require('shape')).toBe('done');
    expect(seen).toEqual([true, scope, scope, scope, 'Nested require is not supported in Zest libs']);
  });

  it.each(['lodash', 'constructor', '__proto__', 'toString', 'VKBEAUTIFY', ''])(
    'refuses the unknown name %j',
    (name) => {
      expect(() => createZestRequire(globalThis)(name)).toThrow(`Unknown Zest module: ${name}`);
    },
  );

  it('passes a module failure on as the run failure', async () => {
    const rt = createZestRuntime(globalThis, {
      broken: () => {
        throw new SyntaxError('bad library');
      },
    });
    expect(await run('function main() { require("broken"); }', '', 'zest', rt)).toEqual(
      fail('SyntaxError: bad library'),
    );
  });
});

describe('library modules', () => {
  const require = createZestRequire(globalThis);
  interface Hash {
    hex(s: string): string;
    b64(s: string): string;
    raw(s: string): string;
    hex_hmac(k: string, s: string): string;
  }
  const hashes = require('hashes') as Record<string, new (options?: object) => Hash> & { CRC32(s: string): number };

  it.each([
    ['MD5', 'abc', '900150983cd24fb0d6963f7d28e17f72'],
    ['SHA1', 'abc', 'a9993e364706816aba3e25717850c26c9cd0d89d'],
    ['SHA256', 'abc', 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'],
    ['RMD160', 'abc', '8eb208f7e05d987a9b044a8e98c6b087f15a0bfc'],
    [
      'SHA512',
      '',
      'cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e',
    ],
  ])('hashes.%s of %j', (name, text, expected) => {
    expect(new hashes[name]!().hex(text)).toBe(expected);
  });

  it('hashes: HMAC, Base64 and raw outputs, CRC32, options and the Base64 codec', () => {
    const sha256 = new hashes.SHA256!();
    expect(sha256.hex_hmac('key', 'The quick brown fox jumps over the lazy dog')).toBe(
      'f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8',
    );
    expect(new hashes.MD5!().b64('abc')).toBe('kAFQmDzST7DWlj99KOF/cg==');
    expect(new hashes.MD5!().raw('abc').length).toBe(16);
    expect(new hashes.MD5!({ uppercase: true }).hex('abc')).toBe('900150983CD24FB0D6963F7D28E17F72');
    expect(hashes.CRC32('The quick brown fox jumps over the lazy dog')).toBe(0x414fa339);
    const codec = new (
      hashes.Base64 as unknown as new () => { encode(s: string): string; decode(s: string): string }
    )();
    expect(codec.encode('héllo ✓ 😀')).toBe('aMOpbGxvIOKckyDwn5iA');
    expect(codec.decode('aMOpbGxvIOKckyDwn5iA')).toBe('héllo ✓ 😀');
  });

  it('base64: Unicode text, URL-safe variant and bytes', () => {
    const b64 = require('base64') as Record<string, (...args: unknown[]) => unknown>;
    expect(b64.encode!('héllo ✓ 😀')).toBe('aMOpbGxvIOKckyDwn5iA');
    expect(b64.decode!('aMOpbGxvIOKckyDwn5iA')).toBe('héllo ✓ 😀');
    expect(b64.encodeURI!('??>')).toBe('Pz8-');
    expect(b64.fromUint8Array!(new Uint8Array([255, 254]))).toBe('//4=');
    expect(Array.from(b64.toUint8Array!('//4=') as Uint8Array)).toEqual([255, 254]);
  });

  it('he: encode, decode, escape and unescape', () => {
    const he = require('he') as Record<string, (s: string, o?: object) => string>;
    expect(he.encode!('<é>', { useNamedReferences: true })).toBe('&lt;&eacute;&gt;');
    expect(he.decode!('&lt;&eacute;&#x1F600;')).toBe('<é😀');
    expect(he.escape!(`<"'&>`)).toBe('&lt;&quot;&#x27;&amp;&gt;');
    expect(he.unescape!('&amp;')).toBe('&');
  });

  it('js-yaml: load and dump with the safe and the full schema', () => {
    const yaml = require('js-yaml') as Record<string, (...args: unknown[]) => unknown>;
    expect(yaml.load!('a: [1, 2]\nb: é')).toEqual({ a: [1, 2], b: 'é' });
    expect(yaml.safeLoad!('a: 1')).toEqual({ a: 1 });
    expect(yaml.dump!({ a: [1] })).toBe('a:\n  - 1\n');
    expect(yaml.safeDump!({ b: 'x' })).toBe('b: x\n');
    expect(yaml.load!('r: !!js/regexp /a+/g')).toEqual({ r: /a+/g });
    expect(() => yaml.safeLoad!('r: !!js/regexp /a+/g')).toThrow();
  });

  it('lodash.zest: the small utility set', () => {
    const _ = require('lodash.zest') as Record<string, (...args: unknown[]) => unknown>;
    expect(Object.keys(_).sort()).toEqual(
      [
        'camelCase',
        'capitalize',
        'deburr',
        'escapeRegExp',
        'isArray',
        'isArrayLike',
        'isFunction',
        'isLength',
        'isObject',
        'isObjectLike',
        'isString',
        'isSymbol',
        'kebabCase',
        'size',
        'snakeCase',
        'startCase',
        'toString',
        'upperFirst',
        'words',
      ].sort(),
    );
    expect(_.kebabCase!('Héllo World')).toBe('hello-world');
    expect(_.camelCase!('foo bar')).toBe('fooBar');
    expect(_.deburr!('déjà')).toBe('deja');
    expect(_.size!({ a: 1, b: 2 })).toBe(2);
  });

  it('papaparse: parse and unparse', () => {
    const papa = require('papaparse') as Record<string, (...args: unknown[]) => unknown>;
    const parsed = papa.parse!('a,b\n1,"x,y"', { header: true }) as { data: unknown[] };
    expect(parsed.data).toEqual([{ a: '1', b: 'x,y' }]);
    expect(papa.unparse!([{ a: 1, b: 'é' }])).toBe('a,b\r\n1,é');
  });

  it('vkBeautify: XML, CSS and SQL, pretty and minified', () => {
    const vk = require('vkBeautify') as Record<string, (text: string) => string>;
    expect(vk.xml!('<a><b>x</b></a>')).toBe('<a>\n    <b>x</b>\n</a>');
    expect(vk.xmlmin!('<a>\n  <b>x</b>\n</a>')).toBe('<a><b>x</b></a>');
    expect(vk.cssmin!('a {\n  color: red;\n}')).toBe('a {color: red;}');
    expect(vk.css!('a{color:red}')).toContain('color:red');
    expect(vk.sql!('select a from b where c = 1')).toContain('FROM');
    expect(vk.sqlmin!('select  a\n from b')).toBe('select a from b');
  });
});

describe('hardenWorkerGlobal', () => {
  function workerLikeScope() {
    const posted: unknown[] = [];
    const scope: Record<string, unknown> = {
      postMessage: (message: unknown) => posted.push(message),
      onmessage: () => undefined,
      navigator: { userAgent: 'UA', language: 'en', languages: ['en'], storage: {}, locks: {} },
      setTimeout,
      TextEncoder,
    };
    for (const name of REMOVED_GLOBALS) if (!(name in scope)) scope[name] = () => 'reachable';
    return { scope, posted };
  }

  it('removes every way out and keeps a private line to the frame', () => {
    const { scope, posted } = workerLikeScope();
    const post = hardenWorkerGlobal(scope);
    for (const name of [
      'fetch',
      'XMLHttpRequest',
      'WebSocket',
      'EventSource',
      'importScripts',
      'indexedDB',
      'caches',
      'postMessage',
    ]) {
      expect(scope[name], name).toBeUndefined();
    }
    expect(scope.onmessage).toBeUndefined();
    expect(scope.navigator).toEqual({ userAgent: 'UA', language: 'en', languages: ['en'] });
    expect(scope.setTimeout).toBe(setTimeout);
    post('hello');
    expect(posted).toEqual(['hello']);
  });

  it('keeps removed names from coming back', () => {
    const { scope } = workerLikeScope();
    hardenWorkerGlobal(scope);
    expect(() => Object.defineProperty(scope, 'fetch', { value: () => 'back' })).toThrow(TypeError);
    expect(() => {
      'use strict';
      scope.WebSocket = () => 'back';
    }).toThrow(TypeError);
    expect(scope.WebSocket).toBeUndefined();
  });

  it('shadows names a prototype provides', () => {
    const proto = { fetch: () => 'inherited', postMessage: () => undefined };
    const scope = Object.create(proto) as Record<string, unknown>;
    hardenWorkerGlobal(scope);
    expect(scope.fetch).toBeUndefined();
  });
});
