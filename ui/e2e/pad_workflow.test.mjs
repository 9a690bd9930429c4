import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { closePad, startPad, tempDataDir, waitFor } from './harness.mjs';
import { tabTitles, typeInEditor } from './page_driver.mjs';

/** @import { WebDriver } from 'selenium-webdriver' */
/** @import { Envelope, Pad, StoredTab } from './harness.mjs' */
/** @typedef {{ id: string, title: string, document: string, deletedAt: string | null }} StoredNote */

/**
 * @param {WebDriver} driver
 * @returns {Promise<string | null>}
 */
const activeTitle = (driver) =>
  driver.executeScript('return document.querySelector("[role=tab][aria-selected=true]")?.title ?? null');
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
 * @param {string} label
 */
const click = async (driver, label) => (await driver.findElement(By.css(`[aria-label="${label}"]`))).click();

/**
 * @param {WebDriver} driver
 * @param {string} title
 */
async function renameActiveTab(driver, title) {
  const tab = await driver.findElement(By.css('[role=tab][aria-selected=true]'));
  await driver.actions().doubleClick(tab).perform();
  await waitFor(() => driver.executeScript('return document.activeElement?.classList.contains("tab-rename")'), {
    what: 'the rename field',
  });
  // The field opens with its whole text selected, so typing replaces it.
  await driver.actions().sendKeys(title, Key.ENTER).perform();
  await waitFor(async () => (await activeTitle(driver)) === title, { what: `the tab to be named ${title}` });
}

/** @param {Pad} pad */
const storedWorkspace = async (pad) => {
  /** @type {Envelope<{ workspace?: { tabs: StoredTab[] } }>} */
  const answer = await pad.command('get_workspace', {});
  return answer.value?.workspace;
};
/** @param {Pad} pad */
const storedNotes = async (pad) => {
  /** @type {Envelope<{ notes: StoredNote[] }>} */
  const answer = await pad.command('get_notes', {});
  return answer.value?.notes ?? [];
};

describe('a person using the pad', () => {
  test('types, closes a tab into the library, reopens it, trashes and restores it, and finds it all after a restart', async () => {
    const dataDir = tempDataDir();
    /** @type {Pad | undefined} */
    let started;
    try {
      const pad = (started = await startPad(dataDir));
      const { driver } = pad;
      await waitFor(() => driver.executeScript('return !!document.querySelector(".cm-content")'), {
        what: 'the editor',
      });

      await typeInEditor(driver, 'first tab text');
      await renameActiveTab(driver, 'Alpha');
      await click(driver, 'New tab');
      await waitFor(async () => (await tabTitles(driver)).length === 2, { what: 'a second tab' });
      await typeInEditor(driver, 'second tab keeps this');
      await renameActiveTab(driver, 'Beta');

      // Close Alpha into the library.
      await click(driver, 'Close Alpha');
      await waitFor(async () => (await tabTitles(driver)).join() === 'Beta', { what: 'Alpha to close' });
      await waitFor(
        async () => (await storedNotes(pad)).some((n) => n.title === 'Alpha' && n.document === 'first tab text'),
        { what: 'the note to be stored' },
      );

      // Reopen it from the library.
      await click(driver, 'Library');
      await click(driver, 'Open Alpha');
      await waitFor(async () => (await activeTitle(driver)) === 'Alpha', { what: 'Alpha to reopen' });
      assert.equal(await editorText(driver), 'first tab text');

      // Close it again, delete it to the recycle bin, restore it from there.
      await click(driver, 'Close Alpha');
      await waitFor(async () => (await tabTitles(driver)).join() === 'Beta', { what: 'Alpha to close again' });
      await click(driver, 'Library');
      await click(driver, 'Delete Alpha');
      await (await driver.findElement(By.xpath('//*[@role="dialog"]//button[normalize-space()="Delete"]'))).click();
      await waitFor(async () => (await storedNotes(pad)).some((n) => n.title === 'Alpha' && n.deletedAt), {
        what: 'the note to be trashed',
      });
      await click(driver, 'Show editor actions');
      await click(driver, 'Recycle bin');
      await click(driver, 'Restore Alpha');
      await waitFor(async () => (await activeTitle(driver)) === 'Alpha', { what: 'Alpha to be restored' });
      assert.deepEqual(await tabTitles(driver), ['Beta', 'Alpha']);

      // Type a little more, then restart: every tab and note is as left.
      await typeInEditor(driver, ' and more');
      await waitFor(
        async () => (await storedWorkspace(pad))?.tabs.some((t) => t.document === 'first tab text and more'),
        { what: 'the edit to be saved' },
      );
      await pad.quit();

      const again = (started = await startPad(dataDir));
      await waitFor(async () => (await tabTitles(again.driver)).join() === 'Beta,Alpha', {
        what: 'the tabs after a restart',
      });
      assert.equal(await activeTitle(again.driver), 'Alpha');
      assert.equal(await editorText(again.driver), 'first tab text and more');
      const notes = await storedNotes(again);
      assert.equal(notes.find((n) => n.title === 'Alpha')?.deletedAt, null);
    } finally {
      await closePad(started, dataDir);
    }
  });

  test('a failed save shows "Local save failed" and "Retry" recovers', async () => {
    const dataDir = tempDataDir();
    /** @type {import('node:child_process').ChildProcess | undefined} */
    let locker;
    /** @type {Pad | undefined} */
    let started;
    try {
      const pad = (started = await startPad(dataDir));
      const { driver } = pad;
      await waitFor(() => driver.executeScript('return !!document.querySelector(".cm-content")'), {
        what: 'the editor',
      });

      // Another program holds the database's write lock longer than the pad waits for it.
      const lock = spawn('sqlite3', [path.join(dataDir, 'zest.db')], { stdio: ['pipe', 'ignore', 'ignore'] });
      locker = lock;
      lock.stdin.write('BEGIN EXCLUSIVE;\n');
      await new Promise((r) => setTimeout(r, 300));

      await typeInEditor(driver, 'kept through a failure');
      const toast = await waitFor(
        async () => {
          const found = await driver.findElements(
            By.xpath('//*[contains(., "Local save failed")][.//button[normalize-space()="Retry"]]'),
          );
          return found.length ? found : null;
        },
        { timeout: 15000, what: 'the failure toast' },
      );
      assert.ok(toast.length);

      lock.stdin.end('COMMIT;\n');
      await new Promise((resolve) => {
        lock.on('exit', resolve);
      });
      await (await driver.findElement(By.xpath('//button[normalize-space()="Retry"]'))).click();
      await waitFor(
        async () => (await driver.findElements(By.xpath('//*[contains(text(), "Local save failed")]'))).length === 0,
        { timeout: 15000, what: 'the toast to go' },
      );
      assert.ok((await storedWorkspace(pad))?.tabs.some((t) => t.document === 'kept through a failure'));
    } finally {
      await closePad(started, dataDir);
      locker?.kill();
    }
  });
});
