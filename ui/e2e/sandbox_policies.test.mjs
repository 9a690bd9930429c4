// The pad page's content policy in the real web view: everything the page needs still loads
// (fonts, styles, the highlighter's Worker, images, the sandbox frame, the bridge), and what it
// does not name is refused.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { sharedPad, waitFor } from './harness.mjs';

describe("the pad page's content policy", () => {
  const suite = sharedPad();
  before(async () => {
    // Every refusal from here on is recorded.
    await suite.pad.driver.executeScript(`
      window.__refused = [];
      document.addEventListener('securitypolicyviolation', (e) => window.__refused.push(e.effectiveDirective + ' ' + e.blockedURI));`);
  });

  test('fonts, styles, images, the highlighter, the sandbox and the bridge all work, with nothing refused', async () => {
    const { driver } = suite.pad;
    /** @type {unknown} */
    const loaded = await driver.executeAsyncScript(`
      const done = arguments[0];
      const image = new Image();
      const imageLoaded = new Promise((resolve) => { image.onload = () => resolve(image.naturalWidth); image.onerror = () => resolve('refused'); });
      image.src = 'data:image/svg+xml,' + encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" width="3" height="1"/>');
      Promise.all([
        document.fonts.load('300 14px JetBrainsMono', 'a').then((faces) => faces.map((f) => f.status)),
        imageLoaded,
        window.__zestSandbox.run('return input + "!"', 'sandbox', 'native'),
      ]).then(([fonts, image, run]) => done({
        fonts,
        image,
        run,
        // CodeMirror's own style element lays the editor out as a flex column.
        editorDisplay: getComputedStyle(document.querySelector('.cm-editor')).display,
      }), (e) => done({ error: String(e) }));`);
    assert.deepEqual(loaded, {
      fonts: ['loaded'],
      image: 3,
      run: { ok: true, text: 'sandbox!' },
      editorDisplay: 'flex',
    });

    // The highlighter runs in its Worker: highlighting a selection of code marks its tokens.
    const content = await driver.findElement(By.css('.cm-content'));
    await content.click();
    await content.sendKeys('function add(a, b) {\n  return a + b; // sum\n}\nconst text = "quoted";');
    await driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).perform();
    const highlightButton = 'button[aria-label="Highlight selection"]';
    if ((await driver.findElements(By.css(highlightButton))).length === 0) {
      await driver.findElement(By.css('button[aria-label="Show editor actions"]')).click();
    }
    await driver.findElement(By.css(highlightButton)).click();
    await waitFor(
      () => driver.executeScript('return document.querySelectorAll(".cm-content [class*=\\"cm-hljs-\\"]").length > 0'),
      {
        what: 'highlight marks from the Worker',
      },
    );

    // The bridge: a large tab goes to the core as a POST frame and comes back.
    const big = 'x'.repeat(1 << 20);
    /** @type {unknown} */
    const echoed = await driver.executeAsyncScript(
      `
      const [text, done] = arguments;
      const bridge = window.__zestTransport;
      bridge.invoke('set_workspace', { workspace: { tabs: [{ id: 'big', title: 'big', document: text, highlights: [] }], activeTabId: 'big' } })
        .then(() => bridge.invoke('get_workspace', {}))
        .then((answer) => done(answer.workspace.tabs[0].document.length), (e) => done(String(e)));`,
      big,
    );
    assert.equal(echoed, big.length);

    assert.deepEqual(await driver.executeScript('return window.__refused'), []);
  });

  test('what the page does not need is refused', async () => {
    const { driver } = suite.pad;
    await driver.executeScript('window.__refused = [];');
    /** @type {unknown} */
    const refused = await driver.executeAsyncScript(`
      const done = arguments[0];
      const audio = document.createElement('audio');
      audio.src = 'zest://app/index.html';
      document.body.append(audio);
      const object = document.createElement('object');
      object.data = 'zest://app/index.html';
      document.body.append(object);
      const manifest = document.createElement('link');
      manifest.rel = 'manifest';
      manifest.href = 'zest://app/index.html';
      document.head.append(manifest);
      const base = document.createElement('base');
      base.href = 'zest://app/elsewhere/';
      document.head.append(base);
      setTimeout(() => {
        audio.remove(); object.remove(); manifest.remove(); base.remove();
        done([...new Set(window.__refused.map((entry) => entry.split(' ')[0]))].sort());
      }, 1000);`);
    assert.deepEqual(refused, ['base-uri', 'media-src', 'object-src']);
  });
});
