/*
 * Two pads of one account, as on two machines (two data folders, two processes), against one
 * reference service: what one keeps in the cloud reaches the other, and concurrent changes end in
 * one agreed state. Both pads read the key from the suite's one keyring, as two programs of one
 * user would.
 */
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { clearStoredKey, startCloudService } from './cloud_service.mjs';
import { closePad, startPad, tempDataDir, waitFor } from './harness.mjs';
import {
  enterKey,
  find,
  openSettings,
  present,
  replaceText,
  setBackground,
  showTab,
  storedBackground,
  texts,
  waitBadge,
  waitGone,
} from './page_driver.mjs';

/** @import { WebDriver } from 'selenium-webdriver' */
/** @import { Pad } from './harness.mjs' */
/** @import { CloudService } from './cloud_service.mjs' */

const PUT_PREFERENCES = 'PUT /api/v1/zest/preferences';

/** @param {string} id @param {string} name @param {Partial<Record<string, unknown>>} [overrides] */
const snippet = (id, name, overrides = {}) => ({
  id,
  name,
  comment: `${name} from the cloud`,
  snippet_content: 'return [...input].reverse().join("");',
  is_executable: true,
  is_bookmarked: true,
  ...overrides,
});

/**
 * A catch-up read happens when the pad gains attention; the window manager of the test display
 * does not move focus between the two pads, so the page is told as the browser would tell it.
 * @param {WebDriver} driver
 */
const gainFocus = (driver) => driver.executeScript('window.dispatchEvent(new Event("focus"))');

/**
 * The names the palette lists for `query`; the palette is closed again afterwards.
 * @param {WebDriver} driver
 * @param {string} query
 * @param {{ modifiers?: string[], key?: string }} [chord] what opens the palette: Ctrl+K unless given
 */
async function paletteNames(driver, query, { modifiers = [Key.CONTROL], key = 'k' } = {}) {
  await (await find(driver, '.zest-editor .cm-content')).click();
  const actions = driver.actions();
  for (const modifier of modifiers) actions.keyDown(modifier);
  actions.sendKeys(key);
  for (const modifier of [...modifiers].reverse()) actions.keyUp(modifier);
  await actions.perform();
  const search = await find(driver, 'input[aria-label="Search snippets"]');
  await search.sendKeys(query);
  const names = await texts(driver, '.palette [role="option"] .palette-name');
  await driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitGone(driver, '.palette', 'the palette to close');
  return names;
}

describe('two pads on one Zest Cloud account', () => {
  /** @type {CloudService} */
  let service;
  /** @type {{ zestId: string, apiKey: string }} */
  let alice;
  const dirs = { a: tempDataDir(), b: tempDataDir() };
  /** @type {{ a?: Pad, b?: Pad }} */
  const pads = {};
  /** @param {'a' | 'b'} which */
  const start = async (which) => {
    const pad = await startPad(dirs[which], { env: { ZEST_CLOUD_ORIGIN: service.origin } });
    await waitFor(() => present(pad.driver, '.zest-editor .cm-content'), { what: `the editor of pad ${which}` });
    pads[which] = pad;
    return pad;
  };
  let serviceRunning = false;
  const stopService = async () => {
    if (serviceRunning) await service.stop();
    serviceRunning = false;
  };
  const padA = () => /** @type {Pad} */ (pads.a);
  const padB = () => /** @type {Pad} */ (pads.b);

  before(async () => {
    service = await startCloudService();
    serviceRunning = true;
    alice = await service.createAccount('alice');
    await service.setSnippets(alice.zestId, [
      snippet('cloud-reverse', 'Reverse From Cloud'),
      snippet('cloud-unbookmarked', 'Unbookmarked From Cloud', { is_bookmarked: false }),
      snippet('cloud-not-executable', 'Plain Note From Cloud', { is_executable: false }),
    ]);
    const a = await start('a');
    await openSettings(a.driver);
    await enterKey(a.driver, alice.apiKey);
    await waitBadge(a.driver, 'Connected');
    await a.driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitGone(a.driver, '.settings-dialog', 'the settings dialog to close');
    // The second machine finds the key already kept and verifies it at start.
    const b = await start('b');
    await openSettings(b.driver);
    await waitBadge(b.driver, 'Connected');
    await b.driver.actions().sendKeys(Key.ESCAPE).perform();
  });
  after(async () => {
    if (pads.a) await closePad(pads.a, dirs.a);
    if (pads.b) await closePad(pads.b, dirs.b);
    await stopService();
    await clearStoredKey();
  });

  test('the bookmarked executable snippets of the account are in the palette of both, and run', async () => {
    for (const pad of [padA(), padB()]) {
      await waitFor(async () => (await paletteNames(pad.driver, 'from cloud')).includes('Reverse From Cloud'), {
        what: 'the cloud snippet in the palette',
      });
      assert.deepEqual(await paletteNames(pad.driver, 'from cloud'), ['Reverse From Cloud']);
    }
    const { driver } = padA();
    await replaceText(driver, 'stressed');
    await driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
    await (await find(driver, 'input[aria-label="Search snippets"]')).sendKeys('Reverse From Cloud', Key.ENTER);
    await waitFor(
      async () =>
        (await driver.executeScript('return document.querySelector(".cm-content").textContent')) === 'desserts',
      { what: 'the cloud snippet to run' },
    );
  });

  test('a background colour and a shortcut changed on one pad reach the other', async () => {
    await setBackground(padA().driver, '#336699');
    await waitFor(async () => (await service.preferences(alice.apiKey))?.appearance.backgroundColor === '#336699', {
      what: 'the record to hold the new background',
    });
    await gainFocus(padB().driver);
    await waitFor(async () => (await storedBackground(padB().driver)) === '#336699', {
      what: 'pad B to take the background',
    });
    assert.match(
      await padB().driver.executeScript('return getComputedStyle(document.documentElement).backgroundColor'),
      /51, 102, 153|rgba\(0, 0, 0, 0\)/,
    );

    // A shortcut: pad A records Ctrl+Alt+Y for the palette.
    const { driver } = padA();
    await openSettings(driver);
    await showTab(driver, 'shortcuts', 'Shortcuts');
    await (await find(driver, '[data-slot="palette"] .shortcut-chord')).click();
    await waitFor(async () => (await texts(driver, '[data-slot="palette"] .shortcut-chord'))[0] === 'Listening…', {
      what: 'the recording to start',
    });
    await driver
      .actions()
      .keyDown(Key.CONTROL)
      .keyDown(Key.ALT)
      .sendKeys('y')
      .keyUp(Key.ALT)
      .keyUp(Key.CONTROL)
      .perform();
    await waitFor(async () => (await service.preferences(alice.apiKey))?.hotkeys.palette === 'CmdOrCtrl+Alt+KeyY', {
      what: 'the record to hold the new palette chord',
    });
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await gainFocus(padB().driver);
    await waitFor(
      async () => {
        /** @type {import('./harness.mjs').Envelope<{ hotkeys: Record<string, string | null> }>} */
        const answer = await padB().command('get_hotkey_snapshot', {});
        return answer.value?.hotkeys.palette === 'control+alt+KeyY';
      },
      { what: 'pad B to take the palette chord' },
    );
  });

  test('both change the background at once and end in one agreed state', async () => {
    // The service holds the first two writes back, so both pads write before either is stored,
    // each over the revision both last saw.
    await service.setKnob({ route: PUT_PREFERENCES, delayMs: 3000, times: 2 });
    const before = (await service.preferences(alice.apiKey))?.revision;
    await setBackground(padA().driver, '#aa0000');
    await setBackground(padB().driver, '#00aa00');
    // The first stored write makes the other pad's write stale: it rereads, keeps its own colour on
    // top and writes once more. Each pad takes the record when it next gains attention.
    const agreed = await waitFor(
      async () => {
        for (const pad of [padA(), padB()]) await gainFocus(pad.driver);
        const record = await service.preferences(alice.apiKey);
        /** @type {unknown[]} */
        const colours = [record?.appearance.backgroundColor];
        for (const pad of [padA(), padB()]) colours.push(await storedBackground(pad.driver));
        const [first] = colours;
        return typeof first === 'string' && ['#aa0000', '#00aa00'].includes(first) && colours.every((c) => c === first)
          ? first
          : null;
      },
      { timeout: 30000, interval: 500, what: 'the record and both pads on one of the two colours' },
    );
    // Nothing is left that either would still push.
    const settled = await service.preferences(alice.apiKey);
    assert.equal(settled?.appearance.backgroundColor, agreed);
    assert.notEqual(settled.revision, before);
  });

  test('a write refused twice in a row stops with the conflict for the user to see', async () => {
    await service.setKnob({ route: PUT_PREFERENCES, status: 409, body: { code: 'revision_conflict' }, times: 2 });
    await setBackground(padA().driver, '#123456');
    const { driver } = padA();
    await openSettings(driver);
    await waitFor(async () => (await texts(driver, '.cloud-category-text')).includes('Preferences need attention'), {
      what: 'the conflict on the Preferences row',
    });
    const record = await service.preferences(alice.apiKey);
    assert.notEqual(record?.appearance.backgroundColor, '#123456');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
  });

  test('the palette keeps the cloud snippets after a restart with the service gone', async () => {
    await stopService();
    // The same data folder: the cache lives there.
    await closePad(padB(), undefined);
    delete pads.b;
    const b = await start('b');
    // The palette's chord is the one the account's record gave it earlier.
    const chord = { modifiers: [Key.CONTROL, Key.ALT], key: 'y' };
    await waitFor(async () => (await paletteNames(b.driver, 'from cloud', chord)).includes('Reverse From Cloud'), {
      what: 'the cached cloud snippet',
    });
  });
});
