import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { sharedPad, waitFor } from './harness.mjs';

/** @import { WebDriver } from 'selenium-webdriver' */

/**
 * What the user sees of the pad: the tabs, the active one, the editor's text, and whether
 * anything (a search panel, a dialog) is drawn over it.
 * @typedef {{ tabs: string[], active: string | null, text: string, panels: number, dialogs: number }} Visible
 */

/**
 * @param {WebDriver} driver
 * @returns {Promise<Visible>}
 */
const visible = (driver) =>
  driver.executeScript(`return {
    tabs: [...document.querySelectorAll('[role=tab]')].map((t) => t.getAttribute('data-tab-id')),
    active: document.querySelector('[role=tab][aria-selected=true]')?.getAttribute('data-tab-id') ?? null,
    text: [...document.querySelectorAll('.cm-content .cm-line')]
      .map((l) => (l.querySelector('.cm-placeholder') ? '' : l.textContent))
      .join('\\n'),
    panels: document.querySelectorAll('.cm-panel').length,
    dialogs: document.querySelectorAll('[role=dialog]').length,
  }`);

/**
 * Presses a chord: the modifiers go down, the key is typed, the modifiers come up.
 * @param {WebDriver} driver
 * @param {string[]} modifiers
 * @param {string} key
 */
async function chord(driver, modifiers, key) {
  let actions = driver.actions();
  for (const modifier of modifiers) actions = actions.keyDown(modifier);
  actions = actions.sendKeys(key);
  for (const modifier of [...modifiers].reverse()) actions = actions.keyUp(modifier);
  await actions.perform();
}

describe('in-pad shortcuts in the real pad', () => {
  const suite = sharedPad();

  /** @param {string} text */
  async function typeInEditor(text) {
    const { driver } = suite.pad;
    const content = await driver.findElement(By.css('.cm-content'));
    await content.click();
    await content.sendKeys(text);
    await waitFor(async () => (await visible(driver)).text.includes(text), { what: 'the typed text' });
  }

  test('Ctrl+T opens a tab, Ctrl+Tab moves to the next one, Ctrl+W closes the active one', async () => {
    const { driver } = suite.pad;
    await typeInEditor('first tab');
    const before = await visible(driver);
    assert.equal(before.tabs.length, 1);

    await chord(driver, [Key.CONTROL], 't');
    const opened = await waitFor(
      async () => {
        const now = await visible(driver);
        return now.tabs.length === 2 ? now : null;
      },
      { what: 'the new tab' },
    );
    assert.equal(opened.active, opened.tabs[1]);
    assert.equal(opened.text, '');

    await chord(driver, [Key.CONTROL], Key.TAB);
    await waitFor(async () => (await visible(driver)).active === before.active, { what: 'the first tab again' });
    assert.equal((await visible(driver)).text, 'first tab');

    await chord(driver, [Key.CONTROL, Key.SHIFT], Key.TAB);
    await waitFor(async () => (await visible(driver)).active === opened.tabs[1], { what: 'the second tab again' });

    await chord(driver, [Key.CONTROL], 'w');
    await waitFor(async () => (await visible(driver)).tabs.length === 1, { what: 'the second tab to close' });
    const after = await visible(driver);
    assert.deepEqual(after.tabs, before.tabs);
    assert.equal(after.text, 'first tab');
  });

  test('Settings is offered at start; Ctrl+S inside it does nothing, Escape closes it and the editor types again', async () => {
    const { driver } = suite.pad;
    const settings = await waitFor(
      async () => (await driver.findElements(By.css('button[aria-label="Settings"]')))[0],
      {
        what: 'the Settings action',
      },
    );
    await settings.click();
    const dialogOpen = async () => (await driver.findElements(By.css('[role=dialog]'))).length > 0;
    await waitFor(dialogOpen, { what: 'the settings dialog' });
    await chord(driver, [Key.CONTROL], 's');
    assert.equal(await dialogOpen(), true);
    await chord(driver, [], Key.ESCAPE);
    await waitFor(async () => !(await dialogOpen()), { what: 'the settings dialog to close' });
    await waitFor(
      () => driver.executeScript('return document.querySelector(".cm-content").contains(document.activeElement)'),
      { what: 'the editor to have the focus' },
    );
  });

  test('F5, Ctrl+R, Ctrl+F, Ctrl+P and Tab change nothing and do not reload the page', async () => {
    const { driver } = suite.pad;
    await typeInEditor(' stays');
    await driver.executeScript('window.__shortcutsMarker = "still here"');
    const before = await visible(driver);

    await chord(driver, [], Key.F5);
    await chord(driver, [Key.CONTROL], 'r');
    await chord(driver, [Key.CONTROL], 'f');
    await chord(driver, [Key.CONTROL], 'p');
    await chord(driver, [], Key.TAB);
    await chord(driver, [Key.SHIFT], Key.TAB);
    // Keys are handled in order: once this one has shown its effect, every key above has had
    // its turn, and a reload it started would have replaced the page and its marker.
    await typeInEditor('!');

    const after = await visible(driver);
    assert.deepEqual({ ...after, text: after.text.replace('!', '') }, before);
    assert.equal(await driver.executeScript('return window.__shortcutsMarker ?? null'), 'still here');
    /** @type {boolean} */
    const focusInEditor = await driver.executeScript(
      'return document.querySelector(".cm-content").contains(document.activeElement)',
    );
    assert.equal(focusInEditor, true);
  });
});
