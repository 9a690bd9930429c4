import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { closePad, startPad, tempDataDir, waitFor } from './harness.mjs';
import {
  clickUncovered,
  closeSettingsWithEscape,
  editorText,
  find,
  openSettings,
  present,
  recordedToasts,
  recordToasts,
  replaceText,
  showTab,
  texts,
  waitGone,
} from './page_driver.mjs';

/** @import { WebDriver } from 'selenium-webdriver' */
/** @import { Pad } from './harness.mjs' */

/**
 * The names the palette offers for `query`; the palette is closed again afterwards.
 * @param {WebDriver} driver
 * @param {string} query
 * @returns {Promise<string[]>}
 */
async function paletteRows(driver, query) {
  await driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
  const search = await find(driver, 'input[aria-label="Search snippets"]');
  await search.sendKeys(query);
  await waitFor(async () => (await search.getAttribute('value')) === query, { what: 'the palette query' });
  const rows = await texts(driver, '.palette-row .palette-name, .palette-empty');
  await driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitGone(driver, '.palette', 'the palette to close');
  return rows;
}

describe('scripts and settings in the real pad', () => {
  /** @type {string} */
  let dataDir;
  /** @type {Pad} */
  let pad;
  /** @type {string} */
  let files;
  before(async () => {
    dataDir = tempDataDir();
    files = mkdtempSync(path.join(tmpdir(), 'zest-import-'));
    pad = await startPad(dataDir);
    await waitFor(() => present(pad.driver, '.zest-editor .cm-content'), { what: 'the editor' });
  });
  after(async () => {
    await closePad(pad, dataDir);
    rmSync(files, { recursive: true, force: true });
  });

  test('two files through the chooser, one empty: one script, one failed row; the script runs from the palette', async () => {
    const { driver } = pad;
    const reverse = path.join(files, 'Reverse words.js');
    const empty = path.join(files, 'empty.JS');
    writeFileSync(reverse, "return input.split(' ').reverse().join(' ');\n");
    writeFileSync(empty, '  \n');

    await openSettings(driver);
    await showTab(driver, 'import-export', 'Import / Export');
    const chooser = await find(driver, '.settings-dialog input[type="file"]');
    await chooser.sendKeys(`${reverse}\n${empty}`);
    await waitFor(async () => (await texts(driver, '.import-row')).length === 2, { what: 'two import rows' });
    const rows = await texts(driver, '.import-row');
    assert.match(rows[0] ?? '', /Reverse words/);
    assert.doesNotMatch(rows[0] ?? '', /Invalid script/);
    assert.match(rows[1] ?? '', /empty/);
    assert.match(rows[1] ?? '', /Invalid script · The file is empty\./);
    assert.equal(await chooser.getAttribute('value'), '', 'the chooser is cleared after the import');
    await closeSettingsWithEscape(driver);

    await replaceText(driver, 'one two three');
    await driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
    await (await find(driver, 'input[aria-label="Search snippets"]')).sendKeys('reverse words');
    await driver.actions().sendKeys(Key.ENTER).perform();
    await waitFor(async () => (await editorText(driver)) === 'three two one', { what: 'the imported script to run' });
  });

  test('a 1 MB script saves and runs; a 5 MB file is refused with its reason', async () => {
    const { driver } = pad;
    const megabyte = path.join(files, 'Megabyte script.js');
    const huge = path.join(files, 'huge.js');
    writeFileSync(megabyte, `return input + '!';\n// ${'x'.repeat(1024 * 1024)}\n`);
    writeFileSync(huge, `// ${'y'.repeat(5 * 1024 * 1024)}\nreturn input;\n`);

    await openSettings(driver);
    await showTab(driver, 'import-export', 'Import / Export');
    await (await find(driver, '.settings-dialog input[type="file"]')).sendKeys(`${megabyte}\n${huge}`);
    await waitFor(async () => (await texts(driver, '.import-row')).length === 4, { what: 'two more import rows' });
    const rows = await texts(driver, '.import-row');
    assert.match(rows[2] ?? '', /Megabyte script.*1024 KB/);
    assert.doesNotMatch(rows[2] ?? '', /Invalid script/);
    assert.match(rows[3] ?? '', /Invalid script · The file is larger than 2 MB\./);
    await closeSettingsWithEscape(driver);

    await replaceText(driver, 'loud');
    await driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
    await (await find(driver, 'input[aria-label="Search snippets"]')).sendKeys('megabyte');
    await driver.actions().sendKeys(Key.ENTER).perform();
    await waitFor(async () => (await editorText(driver)) === 'loud!', { what: 'the 1 MB script to run' });
  });

  test('a snippet switched off in the Scripts tab is gone from the palette', async () => {
    const { driver } = pad;
    assert.deepEqual(await paletteRows(driver, 'Upcase'), ['Upcase']);
    await openSettings(driver);
    await showTab(driver, 'scripts', 'Scripts');
    await (await find(driver, 'input[aria-label="Search scripts"]')).sendKeys('Upcase');
    await (await find(driver, '[aria-label="Disable Upcase script"]')).click();
    await waitFor(() => present(driver, '[aria-label="Enable Upcase script"]'), { what: 'the switch to turn off' });
    await closeSettingsWithEscape(driver);
    assert.deepEqual(await paletteRows(driver, 'Upcase'), ['No snippets match.']);
  });

  test('Escape closes the dialog and the editor has the focus again', async () => {
    const { driver } = pad;
    await openSettings(driver);
    await closeSettingsWithEscape(driver);
    await waitFor(() => driver.executeScript('return !!document.activeElement?.closest(".zest-editor .cm-content")'), {
      what: 'the editor to have the focus',
    });
  });

  test('a pasted script bound to Ctrl+Alt+U runs on the selection by its chord, after a restart', async () => {
    let { driver } = pad;
    await openSettings(driver);
    await showTab(driver, 'import-export', 'Import / Export');
    await (await find(driver, '[aria-label="Script import method"] [data-mode="paste"]')).click();
    const name = await find(driver, 'input[placeholder="My custom script"]');
    await name.sendKeys('Shout');
    await waitFor(async () => (await name.getAttribute('value')) === 'Shout', { what: 'the typed name' });
    const code = await find(driver, '[aria-label="Script Code"] .cm-content');
    await code.click();
    await waitFor(
      () => driver.executeScript('return !!document.activeElement?.closest("[aria-label=\'Script Code\']")'),
      {
        what: 'the code editor to have the focus',
      },
    );
    await driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).sendKeys(Key.DELETE).perform();
    // Typed as one line: the editor closes brackets and quotes, and typing the closer steps over it.
    const source = 'return input.toUpperCase() + "!";';
    await code.sendKeys(source);
    await waitFor(async () => (await code.getText()) === source, { what: 'the typed script code' });
    await recordToasts(driver);
    await clickUncovered(driver, await driver.findElement(By.xpath('//button[normalize-space()="Add script"]')));
    await waitFor(async () => (await recordedToasts(driver)).some((toast) => toast.title === 'Script added'), {
      what: 'the "Script added" toast',
    }).catch(async (/** @type {unknown} */ error) => {
      throw new Error(`${String(error)}; the toasts shown: ${JSON.stringify(await recordedToasts(driver))}`);
    });

    // Bound through the native command, as the shortcut settings will; the page reads the
    // settings at start.
    /** @type {import('./harness.mjs').Envelope<{ scripts?: { id: string, name: string }[] }>} */
    const stored = await pad.command('get_custom_scripts', {});
    const shout = stored.value?.scripts?.find((s) => s.name === 'Shout');
    assert.ok(shout, `the pasted script is stored: ${JSON.stringify(stored)}`);
    const answer = await pad.command('set_script_settings', {
      settings: { disabledIds: [], bindings: [{ id: shout.id, hotkey: 'CmdOrCtrl+Alt+KeyU' }] },
    });
    assert.deepEqual(answer, { ok: true, value: { ok: true } });

    await pad.quit();
    pad = await startPad(dataDir);
    driver = pad.driver;
    await waitFor(() => present(driver, '.zest-editor .cm-content'), { what: 'the editor after the restart' });
    await replaceText(driver, 'keep this quiet');
    await driver
      .actions()
      .keyDown(Key.SHIFT)
      .sendKeys(Key.ARROW_LEFT.repeat('quiet'.length))
      .keyUp(Key.SHIFT)
      .perform();
    await driver
      .actions()
      .keyDown(Key.CONTROL)
      .keyDown(Key.ALT)
      .sendKeys('u')
      .keyUp(Key.ALT)
      .keyUp(Key.CONTROL)
      .perform();
    await waitFor(async () => (await editorText(driver)) === 'keep this QUIET!', { what: 'the bound script to run' });
  });

  test('a background colour set in the Appearance tab survives a restart', async () => {
    let { driver } = pad;
    await openSettings(driver);
    await showTab(driver, 'appearance', 'Appearance');
    const field = await find(driver, 'input[aria-label="Background hex color"]');
    await field.clear();
    await field.sendKeys('0a3a5a');
    const background = () =>
      driver.executeScript(
        'return getComputedStyle(document.documentElement).getPropertyValue("--app-background").trim()',
      );
    await waitFor(async () => (await background()) === '#0a3a5a', { what: 'the new background' });
    await closeSettingsWithEscape(driver);

    await pad.quit();
    pad = await startPad(dataDir);
    driver = pad.driver;
    await waitFor(async () => (await background()) === '#0a3a5a', { what: 'the background after the restart' });
  });
});
