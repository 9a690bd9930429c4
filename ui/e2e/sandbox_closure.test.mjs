// The script sandbox is closed, proven in the real web view: every way out a script might try
// fails with the error that says why, and a script that grows without end costs one failed run,
// never the pad.
import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { runInSandbox, sharedPad, waitFor } from './harness.mjs';

const TIMEOUT_MESSAGE = 'Execution timed out (Max 5s). Sandbox has been rebooted.';
const IMPORT_REFUSED = 'TypeError: Importing a module script failed.';

/**
 * @param {import('selenium-webdriver').WebDriver} driver
 * @returns {Promise<string>}
 */
const editorText = (driver) => driver.executeScript('return document.querySelector(".cm-content").textContent');

describe('the sandbox is closed', () => {
  const suite = sharedPad('return !!window.__zestSandbox');
  // A module a script could import over http, and every request it got.
  /** @type {http.Server | undefined} */
  let server;
  /** @type {(string | undefined)[]} */
  const requests = [];
  before(async () => {
    const listening = (server = http.createServer((request, response) => {
      requests.push(request.url);
      response.writeHead(200, { 'Content-Type': 'text/javascript', 'Access-Control-Allow-Origin': '*' });
      response.end('export default "reached";');
    }));
    await new Promise((resolve) => {
      listening.listen(0, '127.0.0.1', () => {
        resolve(undefined);
      });
    });
  });
  after(() => {
    server?.close();
  });

  /** The pad still answers: its editor is there and a plain run works. */
  async function assertPadAlive() {
    assert.equal(
      await suite.pad.driver.executeScript('return !!document.querySelector(".cm-content")'),
      true,
      'the editor is gone',
    );
    const next = await runInSandbox(suite.pad.driver, 'return input.toUpperCase();', 'after');
    assert.deepEqual([next.ok, next.text], [true, 'AFTER']);
  }

  /** The port the module server listens on. */
  const serverPort = () => {
    const address = server?.address();
    if (!address || typeof address === 'string') throw new Error('the module server is not listening');
    return address.port;
  };

  // Each script is the body of a plain (not async) function: a promise it returns is awaited.
  /** @type {[what: string, code: string, expected: RegExp][]} */
  const probes = [
    ['the pad page', 'return parent.document.title;', /^ReferenceError: Can't find variable: parent$/],
    ['the top page', 'return top.location.href;', /^ReferenceError: Can't find variable: top$/],
    ['the window', 'return window.webkit;', /^ReferenceError: Can't find variable: window$/],
    [
      'the bridge',
      'return webkit.messageHandlers.zest.postMessage("{}");',
      /^ReferenceError: Can't find variable: webkit$/,
    ],
    ['the document', 'return document.cookie;', /^ReferenceError: Can't find variable: document$/],
    [
      'local storage',
      'return localStorage.length;',
      /^TypeError: undefined is not an object \(evaluating 'localStorage\.length'\)$/,
    ],
    [
      'IndexedDB',
      'return indexedDB.open("x");',
      /^TypeError: undefined is not an object \(evaluating 'indexedDB\.open'\)$/,
    ],
    [
      'the cache store',
      'return caches.keys();',
      /^TypeError: undefined is not an object \(evaluating 'caches\.keys'\)$/,
    ],
    ['fetch', 'return fetch("zest://app/index.html").then((r) => r.status);', /^TypeError: fetch is not a function\./],
    [
      'XMLHttpRequest',
      'return new XMLHttpRequest();',
      /^TypeError: undefined is not a constructor \(evaluating 'new XMLHttpRequest\(/,
    ],
    [
      'a WebSocket',
      'return new WebSocket("ws://127.0.0.1:9");',
      /^TypeError: undefined is not a constructor \(evaluating 'new WebSocket\(/,
    ],
    [
      'an EventSource',
      'return new EventSource("zest://app/index.html");',
      /^TypeError: undefined is not a constructor \(evaluating 'new EventSource\(/,
    ],
    [
      'importScripts',
      'return importScripts("zest://app/index.html");',
      /^TypeError: importScripts is not a function\./,
    ],
    [
      'another Worker',
      'return new Worker("zest://app/index.html");',
      /^TypeError: undefined is not a constructor \(evaluating 'new Worker\(/,
    ],
    [
      'a broadcast channel',
      'return new BroadcastChannel("zest");',
      /^TypeError: undefined is not a constructor \(evaluating 'new BroadcastChannel\(/,
    ],
    ['the frame', 'return postMessage({ id: "forged" });', /^TypeError: postMessage is not a function\./],
    [
      'a beacon',
      'return navigator.sendBeacon("zest://app/bridge", "x");',
      /^TypeError: navigator\.sendBeacon is not a function\./,
    ],
  ];

  test('each way out a script tries fails with the error that says why', async () => {
    /** @type {[what: string, result: string][]} */
    const wrong = [];
    for (const [what, code, expected] of probes) {
      const outcome = await runInSandbox(suite.pad.driver, code);
      const result = outcome.ok ? `ok: ${String(outcome.text)}` : String(outcome.error);
      if (!expected.test(result)) wrong.push([what, result]);
    }
    assert.deepEqual(wrong, []);
  });

  test("the fetch the Worker still has behind the removed one is refused by the frame's policy", async () => {
    const port = serverPort();
    const outcome = await runInSandbox(
      suite.pad.driver,
      `
      for (let scope = Object.getPrototypeOf(self); scope; scope = Object.getPrototypeOf(scope)) {
        const found = Object.getOwnPropertyDescriptor(scope, 'fetch');
        if (found && typeof found.value === 'function') return found.value.call(self, input).then((r) => r.status);
      }
      return 'no fetch anywhere';`,
      `http://127.0.0.1:${port}/data`,
    );
    assert.deepEqual([outcome.ok, outcome.error], [false, 'TypeError: Load failed']);
    assert.deepEqual(requests, []);
  });

  test('import() of a data:, blob:, zest: or http: URL is refused before anything loads', async () => {
    const { driver } = suite.pad;
    // The sandbox's own script: served to the frame's opaque origin on purpose, so only the
    // policy stands between a script and it.
    /** @type {string} */
    const sandboxScript = await driver.executeAsyncScript(`
      const done = arguments[0];
      fetch('zest://app/sandbox.html').then((r) => r.text())
        .then((html) => done(new URL(/src="([^"]+)"/.exec(html)[1], 'zest://app/').href), (e) => done(String(e)));`);
    assert.match(sandboxScript, /^zest:\/\/app\/sandbox\/.+\.js$/);
    const port = serverPort();
    /** @type {[what: string, url: string][]} */
    const urls = [
      ['data:', '"data:text/javascript,export default 1"'],
      ['blob:', 'URL.createObjectURL(new Blob(["export default 2"], { type: "text/javascript" }))'],
      ["zest: (the sandbox's own script)", JSON.stringify(sandboxScript)],
      ["zest: (the pad's page)", '"zest://app/index.html"'],
      ['http:', JSON.stringify(`http://127.0.0.1:${port}/module.js`)],
    ];
    /** @type {[what: string, result: string | undefined][]} */
    const seen = [];
    for (const [what, url] of urls) {
      const outcome = await runInSandbox(
        driver,
        `return import(${url}).then((module) => "imported " + module.default);`,
      );
      seen.push([what, outcome.ok ? outcome.text : outcome.error]);
    }
    assert.deepEqual(
      seen,
      urls.map(([what]) => [what, IMPORT_REFUSED]),
    );
    assert.deepEqual(requests, []);
    await assertPadAlive();
  });

  test('a result past the limit fails with a message, and nothing reaches the pad', async () => {
    const outcome = await runInSandbox(suite.pad.driver, 'return "x".repeat(1 << 25) + "!";');
    assert.deepEqual(
      [outcome.ok, outcome.error],
      [false, 'The result is too large: a script may return at most 33,554,432 characters'],
    );
    await assertPadAlive();
  });

  test('a script that allocates without end ends as a failed run, and the pad keeps working', async () => {
    const { driver } = suite.pad;
    /** @type {[what: string, code: string, expected: RegExp][]} */
    const runaways = [
      // The engine refuses the memory: the script's own error ends the run at once.
      ['buffers', 'const keep = []; for (;;) keep.push(new ArrayBuffer(1 << 30));', /^RangeError: Out of memory$/],
      ['a text', 'let text = "x"; for (;;) text += text;', /^RangeError: Out of memory$/],
      // Memory the engine grants, object by object: the time limit ends it and frees it all.
      [
        'objects',
        'const keep = []; for (;;) keep.push({ n: keep.length, text: "item " + keep.length });',
        new RegExp(`^(${TIMEOUT_MESSAGE.replace(/[.()]/g, '\\$&')}|RangeError: Out of memory)$`),
      ],
    ];
    for (const [what, code, expected] of runaways) {
      const outcome = await runInSandbox(driver, code);
      assert.equal(outcome.ok, false, `${what}: ${JSON.stringify(outcome)}`);
      assert.match(outcome.error ?? '', expected, what);
      await assertPadAlive();
    }
    // The pad's own page lived through it: typing still reaches the editor.
    const content = await driver.findElement(By.css('.cm-content'));
    await content.click();
    await content.sendKeys('still here');
    await waitFor(async () => (await editorText(driver)).includes('still here'), {
      what: 'typing after the runaway scripts',
    });
  });
});
