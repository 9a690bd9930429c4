/*
 * "Restore app defaults" on a pad that has been used: the workspace, the library, scripts, a
 * changed shortcut and look, a connected account with its snippets and a debug log. The pad comes
 * back as on a first run, the key is gone from the keyring, and the account on the service is as
 * it was: connecting the same key again brings its preferences back.
 */
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { clearStoredKey, startCloudService, storedKey } from './cloud_service.mjs';
import { closePad, startPad, tempDataDir, waitFor } from './harness.mjs';
import {
  enterKey,
  find,
  openSettings,
  present,
  setBackground,
  showTab,
  storedBackground,
  tabTitles,
  typeInEditor,
  waitBadge,
  waitGone,
} from './page_driver.mjs';

/** @import { Pad } from './harness.mjs' */
/** @import { CloudService } from './cloud_service.mjs' */

const BACKGROUND = '#335577';
const TOGGLE = 'CmdOrCtrl+Shift+KeyJ';

/**
 * A command's answer, which must have succeeded.
 * @param {Pad} pad
 * @param {string} cmd
 * @param {unknown} [args]
 * @returns {Promise<unknown>}
 */
async function value(pad, cmd, args = {}) {
  const answer = await pad.command(cmd, args);
  assert.equal(answer.ok, true, `${cmd}: ${JSON.stringify(answer)}`);
  return answer.value;
}

/** @param {Pad} pad */
const storedNotes = async (pad) => /** @type {{ notes: unknown[] }} */ (await value(pad, 'get_notes')).notes;
/** @param {Pad} pad */
const storedScripts = async (pad) =>
  /** @type {{ scripts?: unknown[] }} */ (await value(pad, 'get_custom_scripts')).scripts ?? [];
/**
 * @param {Pad} pad
 * @param {string} accountId
 */
const cachedSnippets = async (pad, accountId) =>
  /** @type {{ snippets: unknown[] }} */ (await value(pad, 'get_cached_snippets', { accountId })).snippets;
/** @param {Pad} pad */
const hotkeySnapshot = async (pad) =>
  /** @type {{ hotkeys: Record<string, string | null> }} */ (await value(pad, 'get_hotkey_snapshot'));

/**
 * Every event of the network debug log, newest first, paged as the Debug tab pages.
 * @param {Pad} pad
 * @returns {Promise<{ timestampMs: number, operation: string }[]>}
 */
async function debugEvents(pad) {
  /** @type {{ timestampMs: number, operation: string }[]} */
  const events = [];
  /** @type {unknown} */
  let cursor = null;
  for (;;) {
    const page = /** @type {{ entries: { timestampMs: number, operation: string }[], nextCursor: unknown }} */ (
      await value(pad, 'list_debug_network_events', { query: { limit: 100, cursor } })
    );
    events.push(...page.entries);
    if (page.nextCursor === null || page.nextCursor === undefined) return events;
    cursor = page.nextCursor;
  }
}

describe('restoring app defaults', () => {
  /** @type {CloudService} */
  let service;
  /** @type {{ zestId: string, apiKey: string }} */
  let alice;
  const dataDir = tempDataDir();
  /** @type {Pad | undefined} */
  let started;
  const pad = () => /** @type {Pad} */ (started);

  before(async () => {
    service = await startCloudService();
    alice = await service.createAccount('alice');
    await service.setSnippets(alice.zestId, [
      {
        id: 'cloud-shout',
        name: 'Shout From Cloud',
        comment: '',
        snippet_content: 'return input.toUpperCase();',
        is_executable: true,
        is_bookmarked: true,
      },
    ]);
    started = await startPad(dataDir, { env: { ZEST_CLOUD_ORIGIN: service.origin } });
    await waitFor(() => present(pad().driver, '.zest-editor .cm-content'), { what: 'the editor' });
  });
  after(async () => {
    if (started) await closePad(started, dataDir);
    await service.stop();
    await clearStoredKey();
  });

  test('wipes what this device kept, reloads as a first run, and leaves the account as it was', async () => {
    const { driver } = pad();

    // A used pad: two tabs, one of them closed into the library.
    await typeInEditor(driver, 'a note for the library');
    await (await find(driver, '[aria-label="New tab"]')).click();
    await waitFor(async () => (await tabTitles(driver)).length === 2, { what: 'a second tab' });
    await typeInEditor(driver, 'work in progress');
    const [first] = await tabTitles(driver);
    await (await find(driver, `[aria-label="Close ${first}"]`)).click();
    await waitFor(async () => (await storedNotes(pad())).length === 1, { what: 'the note to be kept' });

    // A custom script, a changed global shortcut and a changed look.
    await value(pad(), 'set_custom_scripts', {
      scripts: [{ id: 'custom-shout', name: 'Shout', code: 'return input.toUpperCase();' }],
    });
    const before = await hotkeySnapshot(pad());
    const applied = await value(pad(), 'apply_hotkey_map', { hotkeys: { ...before.hotkeys, toggle: TOGGLE } });
    assert.equal(/** @type {{ ok?: boolean }} */ (applied).ok, true, JSON.stringify(applied));
    await setBackground(driver, BACKGROUND);

    // The account: connected, its preferences and snippets on this device, and a debug log.
    await openSettings(driver);
    await enterKey(driver, alice.apiKey);
    await waitBadge(driver, 'Connected');
    await waitFor(async () => (await service.preferences(alice.apiKey))?.appearance.backgroundColor === BACKGROUND, {
      what: 'the look to reach the account',
    });
    await waitFor(async () => (await cachedSnippets(pad(), alice.zestId)).length === 1, {
      what: 'the account snippets to be cached',
    });
    assert.equal(await storedKey(), alice.apiKey);
    assert.notEqual((await debugEvents(pad())).length, 0);
    const recordBefore = await service.preferences(alice.apiKey);

    // Restore, confirmed in its dialog; the page reloads.
    await driver.executeScript('window.__beforeRestore = true');
    const restoredAt = Date.now();
    await showTab(driver, 'connect', 'Connect');
    await (await driver.findElement(By.xpath('//button[normalize-space()="Restore app defaults"]'))).click();
    const dialog = await find(driver, '[role="dialog"][aria-label="Restore app defaults"]');
    assert.match(await dialog.getText(), /Factory reset/);
    await (await dialog.findElement(By.xpath('.//button[normalize-space()="Restore"]'))).click();
    await waitFor(
      async () =>
        /** @type {boolean} */ (await driver.executeScript('return window.__beforeRestore === undefined')) &&
        (await present(driver, '.zest-editor .cm-content')),
      { what: 'the page to reload', timeout: 20000 },
    );

    // A first run: one empty tab, nothing in the library, the default look and shortcuts.
    assert.deepEqual((await tabTitles(driver)).length, 1);
    assert.ok(await present(driver, '.zest-editor .cm-placeholder'), 'the editor is empty');
    assert.equal(await storedBackground(driver), null);
    assert.deepEqual(await storedNotes(pad()), []);
    assert.deepEqual(await storedScripts(pad()), []);
    const after = await hotkeySnapshot(pad());
    // The first snapshot was the default map, in the form the core stores it.
    assert.deepEqual(after.hotkeys, before.hotkeys);
    // Nothing of the account is left on the device.
    assert.equal(await storedKey(), null);
    assert.deepEqual(await cachedSnippets(pad(), alice.zestId), []);
    const oldEvents = (await debugEvents(pad())).filter((event) => event.timestampMs < restoredAt);
    assert.deepEqual(oldEvents, []);
    await openSettings(driver);
    assert.ok(await present(driver, '.connect-key-field[type="password"]:not([disabled])'), 'the key field is empty');

    // The account is untouched, and the same key brings its look back.
    assert.deepEqual(await service.preferences(alice.apiKey), recordBefore);
    await enterKey(driver, alice.apiKey);
    await waitBadge(driver, 'Connected');
    await waitFor(async () => (await storedBackground(driver)) === BACKGROUND, { what: 'the look from the account' });
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitGone(driver, '.settings-dialog', 'the settings dialog to close');
  });
});
