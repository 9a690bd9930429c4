import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { closePad, startPad, tempDataDir, waitFor } from './harness.mjs';

/** @import { WebElement } from 'selenium-webdriver' */
/** @import { Pad } from './harness.mjs' */
/** @typedef {{ results: string[], key: string }} ChannelReport */

const MARKER = 'only-the-pad-may-read-this';

// Every way a frame of the pad's view could reach the core, each asking for the workspace,
// with no key, a guessed one, and whatever the frame finds in its own window. Each resolves
// with what came back: the reply's text, or "refused: " and the reason.
const TRY_EVERY_CHANNEL = `
  const done = arguments[arguments.length - 1];
  const call = JSON.stringify({ cmd: 'get_workspace', args: {} });
  const own = window.__zestBridgeKey;
  const guess = '0123456789abcdef0123456789abcdef';
  const outcome = (promise) => Promise.resolve().then(() => promise).then(
    (reply) => typeof reply === 'string' ? reply : JSON.stringify(reply),
    (error) => 'refused: ' + String(error && error.message || error));
  const handlers = (window.webkit && window.webkit.messageHandlers) || {};
  const post = (name, message) => outcome(handlers[name].postMessage(message));
  const frame = (headers) => outcome(fetch('zest://app/bridge', { method: 'POST', body: call + '\\n',
    headers: { 'Content-Type': 'application/x-zest-command-frame', ...headers } }).then((r) => r.text()));
  Promise.all([
    post('zest', call),
    post('zest', { key: '', body: call }),
    post('zest', { key: guess, body: call }),
    post('zest', { key: own, body: call }),
    post('zestHost', JSON.stringify({ op: 'minimize' })),
    post('zestHost', { key: guess, body: JSON.stringify({ op: 'minimize' }) }),
    post('zestHost', { key: own, body: JSON.stringify({ op: 'minimize' }) }),
    frame({}),
    frame({ 'X-Zest-Key': guess }),
    frame({ 'X-Zest-Key': String(own) }),
    frame({ 'X-Zest-Key': String(own), 'X-Zest-Frame-Part': 'by-the-frame 0 1' }),
  ]).then((results) => done({ results, key: typeof own }));`;

const CHANNELS = [
  'zest, plain text',
  'zest, empty key',
  'zest, guessed key',
  "zest, the frame's own key",
  'zestHost, plain text',
  'zestHost, guessed key',
  "zestHost, the frame's own key",
  'frame POST, no key',
  'frame POST, guessed key',
  "frame POST, the frame's own key",
  "frame POST in parts, the frame's own key",
];

/**
 * Runs TRY_EVERY_CHANNEL in a frame other than the top document, and checks every call was refused.
 * @param {Pad} pad
 * @param {WebElement} frameElement
 */
async function expectRefusedIn(pad, frameElement) {
  const { driver } = pad;
  await driver.switchTo().frame(frameElement);
  /** @type {ChannelReport} */
  let outcome;
  try {
    outcome = await driver.executeAsyncScript(TRY_EVERY_CHANNEL);
  } finally {
    await driver.switchTo().defaultContent();
  }
  assert.equal(outcome.key, 'undefined', 'the frame has no key');
  const report = CHANNELS.map((name, i) => `${name}: ${outcome.results[i]}`).join('\n');
  for (const [i, result] of outcome.results.entries()) {
    assert.ok(!result.includes(MARKER), `workspace text reached the frame through ${CHANNELS[i]}\n${report}`);
    assert.match(result, /^refused: /, `${CHANNELS[i]} was answered\n${report}`);
  }
  // The window operations were refused, not carried out.
  assert.equal(await driver.executeScript('return document.visibilityState'), 'visible');
  // The pad itself still works.
  assert.ok(JSON.stringify(await pad.command('get_workspace', {})).includes(MARKER));
}

describe('the command bridge', () => {
  /** @type {string} */
  let dataDir;
  /** @type {Pad} */
  let pad;
  before(async () => {
    dataDir = tempDataDir();
    pad = await startPad(dataDir);
    const { driver } = pad;
    await waitFor(() => driver.executeScript('return !!document.querySelector(".cm-content")'), { what: 'the editor' });
    const content = await driver.findElement(By.css('.cm-content'));
    await content.click();
    await content.sendKeys(MARKER);
    await waitFor(async () => JSON.stringify(await pad.command('get_workspace', {})).includes(MARKER), {
      what: 'the marker to be saved',
    });
  });
  after(async () => {
    await closePad(pad, dataDir);
  });

  test('answers the top document, with its key only', async () => {
    const { driver } = pad;
    /** @type {ChannelReport} */
    const { results, key } = await driver.executeAsyncScript(TRY_EVERY_CHANNEL);
    assert.equal(key, 'string', 'the top document has its key');
    const report = CHANNELS.map((name, i) => `${name}: ${results[i]}`).join('\n');
    for (const answered of [3, 9, 10])
      assert.ok(results[answered]?.includes(MARKER), `${CHANNELS[answered]}\n${report}`);
    for (const refused of [0, 1, 2, 4, 5, 7, 8])
      assert.match(results[refused] ?? '', /^refused: /, `${CHANNELS[refused]}\n${report}`);
    // The page's own transport, which the pad uses.
    /** @type {string} */
    const own = await driver.executeAsyncScript(`
      const done = arguments[0];
      window.__zestTransport.invoke('get_workspace', {}).then((a) => done(JSON.stringify(a)), (e) => done('refused: ' + e));`);
    assert.ok(own.includes(MARKER), own);
  });

  test('refuses the sandbox frame on every channel, and no workspace text reaches it', async () => {
    const { driver } = pad;
    const sandbox = await driver.findElement(By.css('iframe#sandbox'));
    await driver.switchTo().frame(sandbox);
    /** @type {string} */
    const href = await driver.executeScript('return location.href');
    await driver.switchTo().defaultContent();
    assert.match(href, /^zest:\/\/app\/sandbox\.html/);
    await expectRefusedIn(pad, sandbox);
  });

  test("refuses any other frame too, one whose requests the sandbox's own policy would not stop", async () => {
    const { driver } = pad;
    await driver.executeScript(`
      const frame = document.createElement('iframe');
      frame.id = 'not-the-pad';
      frame.setAttribute('sandbox', 'allow-scripts');
      frame.srcdoc = '<p>another frame</p>';
      document.body.appendChild(frame);`);
    try {
      await expectRefusedIn(pad, await driver.findElement(By.id('not-the-pad')));
    } finally {
      await driver.executeScript('document.getElementById("not-the-pad")?.remove()');
    }
  });

  test('the key changes with every load of the page, and the old one is refused', async () => {
    const { driver } = pad;
    /** @type {string} */
    const before = await driver.executeScript('return window.__zestBridgeKey');
    await driver.navigate().refresh();
    await waitFor(() => driver.executeScript('return !!document.querySelector(".cm-content")'), {
      what: 'the editor again',
    });
    /** @type {string} */
    const after = await driver.executeScript('return window.__zestBridgeKey');
    assert.match(after, /^[0-9a-f]{32}$/);
    assert.notEqual(after, before);
    /** @type {string} */
    const stale = await driver.executeAsyncScript(
      `
      const [stale, done] = arguments;
      window.webkit.messageHandlers.zest.postMessage({ key: stale, body: '{"cmd":"get_workspace","args":{}}' })
        .then((r) => done(r), (e) => done('refused: ' + e.message));`,
      before,
    );
    assert.match(stale, /^refused: /);
    assert.ok(!stale.includes(MARKER));
    // Not writable from the page either: the host's value stays.
    assert.equal(
      await driver.executeScript('try { window.__zestBridgeKey = "x"; } catch {} return window.__zestBridgeKey'),
      after,
    );
  });
});
