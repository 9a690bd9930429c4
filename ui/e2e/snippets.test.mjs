import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { runInSandbox, sharedPad, waitFor } from './harness.mjs';

/** @import { WebDriver } from 'selenium-webdriver' */
/** @import { RunOutcome } from './harness.mjs' */

/**
 * @param {WebDriver} driver
 * @returns {Promise<string>}
 */
const editorText = (driver) =>
  driver.executeScript(
    'return [...document.querySelectorAll(".cm-content .cm-line")].map((l) => l.textContent).join("\\n")',
  );
/**
 * @param {WebDriver} driver
 * @returns {Promise<string>}
 */
const statusText = (driver) => driver.executeScript('return document.querySelector(".status-line")?.textContent ?? ""');

describe('transforms in the real pad', () => {
  const suite = sharedPad();

  /** @param {string} text */
  async function replaceText(text) {
    const content = await suite.pad.driver.findElement(By.css('.cm-content'));
    await content.click();
    await suite.pad.driver
      .actions()
      .keyDown(Key.CONTROL)
      .sendKeys('a')
      .keyUp(Key.CONTROL)
      .sendKeys(Key.DELETE)
      .perform();
    await content.sendKeys(text);
    await waitFor(async () => (await editorText(suite.pad.driver)) === text, { what: 'the typed text' });
  }

  /** @param {string} query */
  async function runFromPalette(query) {
    const { driver } = suite.pad;
    await driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
    const search = await driver.findElement(By.css('input[aria-label="Search snippets"]'));
    await search.sendKeys(query);
    await driver.actions().sendKeys(Key.ENTER).perform();
    await waitFor(async () => (await driver.findElements(By.css('.palette'))).length === 0, {
      what: 'the palette to close',
    });
  }

  test('select, palette, "base64", Enter replaces the selection; undo brings it back', async () => {
    const { driver } = suite.pad;
    await replaceText('keep héllo ✓');
    // Select "héllo ✓" (the last seven characters).
    for (let i = 0; i < 7; i++)
      await driver.actions().keyDown(Key.SHIFT).sendKeys(Key.ARROW_LEFT).keyUp(Key.SHIFT).perform();
    await runFromPalette('base64 encode');
    await waitFor(async () => (await editorText(driver)) === 'keep aMOpbGxvIOKckw==', { what: 'the encoded text' });
    await driver.actions().keyDown(Key.CONTROL).sendKeys('z').keyUp(Key.CONTROL).perform();
    await waitFor(async () => (await editorText(driver)) === 'keep héllo ✓', { what: 'undo to restore the text' });
  });

  test('with nothing selected the whole tab is transformed', async () => {
    await replaceText('shout this');
    await runFromPalette('upcase');
    await waitFor(async () => (await editorText(suite.pad.driver)) === 'SHOUT THIS', {
      what: 'the upper-cased tab',
    }).catch(async (/** @type {unknown} */ e) => {
      throw new Error(
        String(e) +
          ' text=' +
          JSON.stringify(await editorText(suite.pad.driver)) +
          ' status=' +
          (await statusText(suite.pad.driver)),
      );
    });
  });

  test('an invalid JWT shows its message and changes nothing', async () => {
    await replaceText('not a token');
    await runFromPalette('jwt decode');
    await waitFor(async () => (await statusText(suite.pad.driver)) === 'Invalid JWT', { what: 'the failure message' });
    assert.equal(await editorText(suite.pad.driver), 'not a token');
  });

  test('the sandbox frame is an opaque origin with scripts only', async () => {
    /** @type {unknown} */
    const attributes = await suite.pad.driver.executeScript(
      'const f = document.getElementById("sandbox"); return [f.getAttribute("sandbox"), f.getAttribute("title")]',
    );
    assert.deepEqual(attributes, ['allow-scripts', 'Snippet sandbox']);
  });

  test('an endless loop ends after 5 seconds while the pad keeps responding, and the next run works', async () => {
    const { driver } = suite.pad;
    await replaceText('typed');
    /** @type {Promise<RunOutcome & { ms: number }>} */
    const loop = driver.executeAsyncScript(
      `const done = arguments[0]; const start = performance.now();
       window.__zestSandbox.run('while (true) {}', '', 'native').then((o) => done({ ...o, ms: performance.now() - start }));`,
    );
    await new Promise((r) => setTimeout(r, 1000));
    // Typing during the loop still reaches the editor.
    await (await driver.findElement(By.css('.cm-content'))).sendKeys(' during the loop');
    await waitFor(async () => (await editorText(driver)) === 'typed during the loop', {
      what: 'typing during the loop',
    });
    const outcome = await loop;
    assert.equal(outcome.ok, false);
    assert.equal(outcome.error, 'Execution timed out (Max 5s). Sandbox has been rebooted.');
    assert.ok(outcome.ms >= 4900 && outcome.ms < 7000, `ended after ${String(outcome.ms)} ms`);
    const next = await runInSandbox(driver, 'return input.toUpperCase();', 'after', 'native');
    assert.deepEqual([next.ok, next.text], [true, 'AFTER']);
  });
});
