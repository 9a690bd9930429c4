import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { describe, test } from 'node:test';
import { By, Key, Origin } from 'selenium-webdriver';
import { sharedPad, waitFor } from './harness.mjs';
import { openSettings, present, showTab } from './page_driver.mjs';

/** @import { WebDriver } from 'selenium-webdriver' */

/**
 * The centre of the first element matching `css`, in viewport pixels.
 * @param {WebDriver} driver
 * @param {string} css
 * @returns {Promise<{ x: number, y: number }>}
 */
const centreOf = (driver, css) =>
  driver.executeScript(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
    css,
  );

/**
 * @param {WebDriver} driver
 * @returns {Promise<number>}
 */
const tabCount = (driver) => driver.executeScript('return document.querySelectorAll(".tab-strip .tab").length');

/**
 * @param {WebDriver} driver
 * @param {string} name
 * @returns {Promise<string | null>}
 */
const stored = (driver, name) =>
  driver.executeScript('return localStorage.getItem(arguments[0])', `corvane.zest.${name}`);

describe('the settings dialog in the real pad', () => {
  const suite = sharedPad();

  test('a press on the backdrop over the New tab button closes the dialog and opens no tab', async () => {
    const { driver } = suite.pad;
    const before = await tabCount(driver);
    await openSettings(driver);
    const { x, y } = await centreOf(driver, 'button[aria-label="New tab"]');
    await driver.actions().move({ x, y, origin: Origin.VIEWPORT }).press().release().perform();
    await waitFor(async () => !(await present(driver, '.settings-dialog')), { what: 'the dialog to close' });
    // A later click must still work: the swallowing ends with the click it was meant for.
    assert.equal(await tabCount(driver), before);
    await driver.findElement(By.css('button[aria-label="New tab"]')).click();
    await waitFor(async () => (await tabCount(driver)) === before + 1, { what: 'the new tab' });
  });

  test('dragging the boundary to the start leaves no action visible in the collapsed titlebar', async () => {
    const { driver } = suite.pad;
    await openSettings(driver);
    await showTab(driver, 'appearance', 'Appearance');
    const from = await centreOf(driver, '.titlebar-token-boundary');
    const to = await centreOf(driver, '.titlebar-token[data-token="settings"]');
    await driver
      .actions()
      .move({ x: from.x, y: from.y, origin: Origin.VIEWPORT })
      .press()
      .move({ x: from.x - 10, y: from.y, origin: Origin.VIEWPORT })
      .move({ x: to.x - 8, y: to.y, origin: Origin.VIEWPORT })
      .release()
      .perform();
    await waitFor(async () => (await stored(driver, 'titlebarCollapsedCount')) === '0', { what: 'the stored count' });
    const tokens = /** @type {string[]} */ (
      await driver.executeScript('return [...document.querySelectorAll(".titlebar-token")].map((t) => t.dataset.token)')
    );
    assert.deepEqual(tokens, ['boundary', 'settings', 'library', 'pin', 'highlight', 'recycle']);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(async () => !(await present(driver, '.settings-dialog')), { what: 'the dialog to close' });
    const shown = /** @type {string[]} */ (
      await driver.executeScript(
        'return [...document.querySelectorAll(".action-group .titlebar-action")].map((b) => b.getAttribute("aria-label"))',
      )
    );
    assert.deepEqual(shown, ['Show editor actions']);
  });

  test('Escape closes an open colour picker first, then the dialog', async () => {
    const { driver } = suite.pad;
    await driver.executeScript('document.querySelector(".action-group-toggle").click()');
    await openSettings(driver);
    await showTab(driver, 'appearance', 'Appearance');
    await driver.findElement(By.css('button[aria-label="Background color"]')).click();
    await waitFor(() => present(driver, '.appearance-picker hex-color-picker'), { what: 'the picker' });
    if (process.env.ZEST_SCREENSHOT)
      writeFileSync(process.env.ZEST_SCREENSHOT, await driver.takeScreenshot(), 'base64');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(async () => !(await present(driver, '.appearance-picker')), { what: 'the picker to close' });
    assert.equal(await present(driver, '.settings-dialog'), true);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(async () => !(await present(driver, '.settings-dialog')), { what: 'the dialog to close' });
  });
});
