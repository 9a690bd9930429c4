/*
 * Driving the pad's page as a user does: finding what a click or key made the page render,
 * opening the settings on a tab, typing into the editor.
 */
import { By, Key } from 'selenium-webdriver';
import { waitFor } from './harness.mjs';

/** @import { WebDriver } from 'selenium-webdriver' */

/**
 * @param {WebDriver} driver
 * @returns {Promise<string>}
 */
export const editorText = (driver) =>
  driver.executeScript(
    'return [...document.querySelectorAll(".zest-editor .cm-content .cm-line")].map((l) => l.textContent).join("\\n")',
  );

/**
 * @param {WebDriver} driver
 * @param {string} css
 */
export const present = async (driver, css) => (await driver.findElements(By.css(css))).length > 0;

/**
 * @param {WebDriver} driver
 * @param {string} css
 * @param {string} what
 */
export async function waitGone(driver, css, what) {
  await waitFor(async () => !(await present(driver, css)), { what });
}

/**
 * The element matching `css`, once it is there: the page renders a change a moment after the
 * click or key that caused it, so a lookup right after one may otherwise come too early.
 * @param {WebDriver} driver
 * @param {string} css
 */
export async function find(driver, css) {
  await waitFor(() => present(driver, css), { what: css });
  return driver.findElement(By.css(css));
}

/**
 * The texts of the elements matching `css`, in document order.
 * @param {WebDriver} driver
 * @param {string} css
 * @returns {Promise<string[]>}
 */
export const texts = (driver, css) =>
  driver.executeScript('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim())', css);

/** @param {WebDriver} driver */
export async function openSettings(driver) {
  await (await find(driver, 'button[aria-label="Settings"]')).click();
  await waitFor(() => present(driver, '[role="dialog"].settings-dialog'), { what: 'the settings dialog' });
}

/**
 * @param {WebDriver} driver
 * @param {string} id the tab's id in the sidebar
 * @param {string} title the title the tab shows once chosen
 */
export async function showTab(driver, id, title) {
  await (await find(driver, `.settings-dialog [role="tab"][data-tab="${id}"]`)).click();
  await waitFor(async () => (await texts(driver, '.settings-title')).includes(title), { what: `the ${title} tab` });
}

/** @param {WebDriver} driver */
export async function closeSettingsWithEscape(driver) {
  await driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitGone(driver, '.settings-dialog', 'the settings dialog to close');
}

/**
 * Replaces the active tab's text by typing.
 * @param {WebDriver} driver
 * @param {string} text
 */
export async function replaceText(driver, text) {
  const content = await find(driver, '.zest-editor .cm-content');
  await content.click();
  await driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).sendKeys(Key.DELETE).perform();
  await content.sendKeys(text);
  await waitFor(async () => (await editorText(driver)) === text, { what: 'the typed text' });
}

/**
 * Starts keeping every toast the page shows from now on, so a check made later still sees one
 * that has timed out meanwhile (toasts stay a few seconds; a busy machine can miss them).
 * @param {WebDriver} driver
 */
export async function recordToasts(driver) {
  await driver.executeScript(`
    const seen = (window.__zestToasts = []);
    const keep = (node) => {
      if (!(node instanceof Element)) return;
      for (const toast of node.matches('.toast') ? [node] : node.querySelectorAll('.toast')) {
        const part = (css) => toast.querySelector(css)?.textContent.trim() ?? '';
        seen.push({ title: part('.toast-title'), message: part('.toast-message') });
      }
    };
    window.__zestToastObserver?.disconnect();
    window.__zestToastObserver = new MutationObserver((changes) => {
      for (const change of changes) change.addedNodes.forEach(keep);
    });
    window.__zestToastObserver.observe(document.body, { childList: true, subtree: true });
  `);
}

/**
 * The toasts shown since `recordToasts`, oldest first.
 * @param {WebDriver} driver
 * @returns {Promise<{ title: string, message: string }[]>}
 */
export const recordedToasts = (driver) => driver.executeScript('return window.__zestToasts ?? []');

/**
 * Clicks `element` once it is scrolled into view and nothing lies over its centre. WebDriver
 * aims at where the element was when it scrolled it into view; an editor that still scrolls its
 * cursor into view on the next frame moves the element away, and the click lands on whatever
 * took its place.
 * @param {WebDriver} driver
 * @param {import('selenium-webdriver').WebElement} element
 */
export async function clickUncovered(driver, element) {
  await waitFor(
    () =>
      driver.executeAsyncScript(
        `const [element, done] = arguments;
        element.scrollIntoView({ block: 'nearest' });
        requestAnimationFrame(() => requestAnimationFrame(() => {
          const box = element.getBoundingClientRect();
          const hit = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
          done(hit !== null && element.contains(hit));
        }));`,
        element,
      ),
    { what: 'the element to be in view, uncovered' },
  );
  await element.click();
}

/**
 * Waits until the Connect tab's connection badge says `text`.
 * @param {WebDriver} driver
 * @param {string} text
 */
export const waitBadge = (driver, text) =>
  waitFor(async () => (await texts(driver, '.connect-badge')).includes(text), { what: `the badge "${text}"` });

/**
 * Types `key` into the Connect tab's empty key field and presses Enter once the page holds the
 * whole key: an Enter that overtakes the last keystrokes would send part of it.
 * @param {WebDriver} driver
 * @param {string} key
 */
export async function enterKey(driver, key) {
  const field = await find(driver, '.connect-key-field[type="password"]:not([disabled])');
  await field.sendKeys(key);
  try {
    await waitFor(async () => (await field.getAttribute('value')) === key, { what: 'the typed key' });
  } catch (error) {
    // What reached the field, and where the focus went, without printing the key.
    /** @type {unknown} */
    const seen = await driver.executeScript(
      `const field = document.querySelector('.connect-key-field');
      const at = document.activeElement;
      return { length: field?.value.length ?? null, focus: at ? at.tagName + '.' + at.className : null };`,
    );
    throw new Error(`${String(error)}: ${key.length} characters typed, ${JSON.stringify(seen)}`, { cause: error });
  }
  await field.sendKeys(Key.ENTER);
}

/** @param {WebDriver} driver */
export const storedBackground = (driver) => driver.executeScript('return localStorage.getItem("corvane.zest.bgColor")');

/**
 * @param {WebDriver} driver
 * @param {string} hex
 */
export async function setBackground(driver, hex) {
  await openSettings(driver);
  await showTab(driver, 'appearance', 'Appearance');
  const field = await find(driver, 'input[aria-label="Background hex color"]');
  await field.click();
  await driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).sendKeys(hex).perform();
  await waitFor(async () => (await storedBackground(driver)) === hex, { what: `the background ${hex}` });
  await driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitGone(driver, '.settings-dialog', 'the settings dialog to close');
}

/**
 * @param {WebDriver} driver
 * @returns {Promise<string[]>}
 */
export const tabTitles = (driver) =>
  driver.executeScript('return [...document.querySelectorAll("[role=tab]")].map((t) => t.title)');
/**
 * @param {WebDriver} driver
 * @param {string} text
 */
export async function typeInEditor(driver, text) {
  const content = await driver.findElement(By.css('.cm-content'));
  await content.click();
  await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
  await content.sendKeys(text);
}
