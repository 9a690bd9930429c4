import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { binary, closePad, removeDir, startPad, tempDataDir, visibleWindows, waitFor, xdotool } from './harness.mjs';
import {
  closeSettingsWithEscape,
  editorText,
  find,
  openSettings,
  present,
  replaceText,
  showTab,
  texts,
  waitGone,
} from './page_driver.mjs';

/** @import { WebDriver } from 'selenium-webdriver' */
/** @import { Pad } from './harness.mjs' */

// Chords are pressed on the X server, as a user presses them, so that the global grabs of the
// native core see them too: the point of recording is that they must not fire meanwhile.

/** @param {Pad} pad */
async function focusPad(pad) {
  await waitFor(async () => (await visibleWindows()).length === 1, { what: 'the pad window' });
  const [id] = await visibleWindows();
  assert.ok(id);
  await xdotool('windowfocus', '--sync', id);
  await waitFor(() => pad.driver.executeScript('return document.hasFocus()'), { what: 'the page to have focus' });
}

/**
 * @param {WebDriver} driver
 * @param {string} row a row's selector
 */
const chordText = async (driver, row) => (await texts(driver, `${row} .shortcut-chord`))[0];

/**
 * @param {WebDriver} driver
 * @param {string} row
 * @param {string} text
 */
const waitChord = (driver, row, text) =>
  waitFor(async () => (await chordText(driver, row)) === text, { what: `${row} to show ${text}` });

/**
 * Starts recording on a row and waits until the global hotkeys are withheld.
 * @param {Pad} pad
 * @param {string} row
 */
async function record(pad, row) {
  await (await find(pad.driver, `${row} .shortcut-chord`)).click();
  await waitFor(
    async () => {
      /** @type {import('./harness.mjs').Envelope<{ registrations: Record<string, { suspended?: boolean }> }>} */
      const answer = await pad.command('get_hotkey_snapshot', {});
      return answer.value?.registrations.toggle?.suspended === true;
    },
    { what: 'the global hotkeys to be withheld' },
  );
}

/**
 * @param {Pad} pad
 * @returns {Promise<Record<string, string | null>>}
 */
const storedMap = async (pad) => {
  /** @type {import('./harness.mjs').Envelope<{ hotkeys: Record<string, string | null> }>} */
  const answer = await pad.command('get_hotkey_snapshot', {});
  return answer.value?.hotkeys ?? {};
};

/**
 * @param {WebDriver} driver
 * @param {string} message
 */
const waitToast = (driver, message) =>
  waitFor(async () => (await texts(driver, '.toast-message')).includes(message), { what: `the toast "${message}"` });

const PALETTE = '[data-slot="palette"]';

describe('shortcut settings in the real pad', () => {
  /** @type {string} */
  let dataDir;
  /** @type {Pad} */
  let pad;

  before(async () => {
    dataDir = tempDataDir();
    pad = await startPad(dataDir);
    // A script of the user's own to bind; the page reads the scripts as it starts.
    const saved = await pad.command('set_custom_scripts', {
      scripts: [
        {
          id: 'shout',
          name: 'Shout',
          comment: '',
          snippetContent: 'return input.toUpperCase() + "!";',
          isExecutable: true,
          isBookmarked: false,
          mode: 'native',
        },
      ],
    });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    await pad.quit();
    pad = await startPad(dataDir);
    await waitFor(() => present(pad.driver, '.zest-editor .cm-content'), { what: 'the editor' });
    await focusPad(pad);
  });
  after(() => closePad(pad, dataDir));

  test('records Ctrl+Alt+J for the palette, and Ctrl+Alt+J opens the palette', async () => {
    const { driver } = pad;
    await openSettings(driver);
    await showTab(driver, 'shortcuts', 'Shortcuts');
    await record(pad, PALETTE);
    assert.equal(await chordText(driver, PALETTE), 'Listening…');
    assert.deepEqual(await texts(driver, '.shortcut-hint-title'), ['Modifier key is required']);
    await xdotool('key', 'ctrl+alt+j');
    await waitChord(driver, PALETTE, 'Ctrl+Alt+J');
    await waitFor(async () => ((await storedMap(pad)).palette ?? '').endsWith('KeyJ'), {
      what: 'the stored palette chord',
    });
    await closeSettingsWithEscape(driver);

    await xdotool('key', 'ctrl+alt+j');
    await find(driver, '.palette input[aria-label="Search snippets"]');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitGone(driver, '.palette', 'the palette to close');
  });

  test('Ctrl+Shift+K and Ctrl+Shift+Q while recording name their owners; the pad stays and keeps listening', async () => {
    const { driver } = pad;
    await openSettings(driver);
    await showTab(driver, 'shortcuts', 'Shortcuts');
    await record(pad, '[data-slot="highlight"]');
    await xdotool('key', 'ctrl+shift+k');
    await waitToast(driver, 'Ctrl+Shift+K is already assigned to Show or hide Zest.');
    await xdotool('key', 'ctrl+shift+q');
    await waitToast(driver, 'Ctrl+Shift+Q is already assigned to Quit.');
    assert.equal((await visibleWindows()).length, 1, 'the pad neither hid nor quit');
    await waitChord(driver, '[data-slot="highlight"]', 'Listening…');
    // Escape ends the recording, not the dialog.
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitChord(driver, '[data-slot="highlight"]', 'Ctrl+Shift+H');
    assert.ok(await present(driver, '.settings-dialog'));
    await waitFor(async () => ((await storedMap(pad)).highlight ?? '').endsWith('KeyH'), {
      what: 'the stored highlight chord',
    });
    await closeSettingsWithEscape(driver);
  });

  test('binds a script to Ctrl+Alt+U through the picker, and the chord runs it', async () => {
    const { driver } = pad;
    await openSettings(driver);
    await showTab(driver, 'shortcuts', 'Shortcuts');
    await (await find(driver, '.settings-toolbar .settings-button:not([disabled])')).click();
    const search = await find(driver, 'input[aria-label="Search scripts to add"]');
    await search.sendKeys('Shout', Key.ENTER);
    await waitChord(driver, '[data-script-id="shout"]', 'Listening…');
    await xdotool('key', 'ctrl+alt+u');
    await waitChord(driver, '[data-script-id="shout"]', 'Ctrl+Alt+U');
    await closeSettingsWithEscape(driver);

    await replaceText(driver, 'hello there');
    await xdotool('key', 'ctrl+a');
    await xdotool('key', 'ctrl+alt+u');
    await waitFor(async () => (await editorText(driver)) === 'HELLO THERE!', { what: 'the script to run' });
  });

  test('restores every default, and Undo brings the recorded chords back', async () => {
    const { driver } = pad;
    await openSettings(driver);
    await showTab(driver, 'shortcuts', 'Shortcuts');
    await waitChord(driver, PALETTE, 'Ctrl+Alt+J');
    const restore = await find(driver, '.settings-toolbar .settings-button:last-child');
    assert.equal(await restore.getText(), 'Restore to defaults');
    await restore.click();
    await waitChord(driver, PALETTE, 'Ctrl+K');
    await waitToast(driver, 'All shortcuts were restored to their defaults.');
    await (await find(driver, '.toast-action')).click();
    await waitChord(driver, PALETTE, 'Ctrl+Alt+J');
    await waitFor(async () => ((await storedMap(pad)).palette ?? '').endsWith('KeyJ'), {
      what: 'the stored palette chord',
    });
    await closeSettingsWithEscape(driver);
  });
});

describe('shortcut settings while another program holds a global chord', () => {
  test('the toggle row shows "Unassigned" with the warning, and the palette chord still changes', async () => {
    const holderDir = tempDataDir();
    const dataDir = tempDataDir();
    // Another pad on its own data folder grabs the global chords first.
    const holder = spawn(binary, [], { env: { ...process.env, ZEST_DATA_DIR: holderDir }, stdio: 'ignore' });
    /** @type {Pad | undefined} */
    let pad;
    try {
      await waitFor(async () => (await visibleWindows()).length === 1, { what: 'the first pad' });
      await new Promise((r) => setTimeout(r, 1000)); // its background registration
      // Out of the way, so that the keys go to the pad under test.
      await xdotool('key', 'ctrl+shift+k');
      await waitFor(async () => (await visibleWindows()).length === 0, { what: 'the first pad to hide' });
      pad = await startPad(dataDir);
      const { driver } = pad;
      await waitFor(() => present(driver, '.zest-editor .cm-content'), { what: 'the editor' });
      await focusPad(pad);
      await openSettings(driver);
      await showTab(driver, 'shortcuts', 'Shortcuts');
      await waitChord(driver, '[data-slot="toggle"]', 'Unassigned');
      await find(driver, 'button[aria-label="Show global shortcut registration warning"]');
      await waitToast(driver, '3 configured global shortcuts could not be registered.');
      await (await find(driver, 'button[aria-label="Dismiss Global shortcuts unavailable"]')).click();
      await waitGone(driver, '.toast', 'the warning toast to go');

      await record(pad, PALETTE);
      const started = pad;
      await xdotool('key', 'ctrl+alt+j');
      await waitChord(driver, PALETTE, 'Ctrl+Alt+J');
      await waitFor(async () => ((await storedMap(started)).palette ?? '').endsWith('KeyJ'), {
        what: 'the stored palette chord',
      });
      assert.equal(await chordText(driver, '[data-slot="toggle"]'), 'Unassigned');
    } finally {
      await closePad(pad, dataDir);
      holder.kill('SIGTERM');
      removeDir(holderDir);
    }
  });
});
