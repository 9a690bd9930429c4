import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { promisify } from 'node:util';
import { By } from 'selenium-webdriver';
import { closePad, removeDir, startPad, tempDataDir, waitFor } from './harness.mjs';

/** @import { WebDriver } from 'selenium-webdriver' */
/** @import { Envelope, Pad, StoredTab } from './harness.mjs' */

const run = promisify(execFile);
/**
 * @param {string} dataDir
 * @param {string} sql
 */
const sqlite = async (dataDir, sql) => (await run('sqlite3', [path.join(dataDir, 'zest.db'), sql])).stdout.trim();

// Whether a process still runs with this data folder, as the pad and its driver do.
/** @param {string} dataDir */
function runningWith(dataDir) {
  const wanted = `ZEST_DATA_DIR=${dataDir}\0`;
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (`${readFileSync(`/proc/${pid}/environ`, 'latin1')}\0`.includes(wanted)) return true;
    } catch {
      // gone already, or not ours to read
    }
  }
  return false;
}

/**
 * @param {WebDriver} driver
 * @returns {Promise<string[]>}
 */
const tabTitles = (driver) =>
  driver.executeScript('return [...document.querySelectorAll("[role=tab]")].map((t) => t.title)');
/**
 * @param {WebDriver} driver
 * @returns {Promise<string>}
 */
const editorText = (driver) =>
  driver.executeScript(
    'return [...document.querySelectorAll(".cm-content .cm-line")].map((l) => l.textContent).join("\\n")',
  );

describe('bad input', () => {
  test('an unreadable highlights cell costs only its highlights: every tab and its text come back', async () => {
    const dataDir = tempDataDir();
    /** @type {Pad | undefined} */
    let pad;
    try {
      // A first start creates the database; the rows are then written as another program would.
      pad = await startPad(dataDir);
      await pad.quit();
      pad = undefined;
      await waitFor(() => !runningWith(dataDir), { timeout: 15000, what: 'the first pad to exit' });
      await sqlite(
        dataDir,
        `
        DELETE FROM workspace_meta; DELETE FROM workspace_tabs;
        INSERT INTO workspace_meta (singleton, active_tab_id) VALUES (1, 'b');
        INSERT INTO workspace_tabs (id, position, title, document, highlights_json) VALUES
          ('a', 0, 'Alpha', 'alpha text', '[{"from":0,"to":5,"className":"cm-hljs-keyword"'),
          ('b', 1, 'Beta', 'beta text', '[{"from":0,"to":4,"className":"cm-hljs-string"}]');`,
      );

      pad = await startPad(dataDir);
      const { driver } = pad;
      await waitFor(async () => (await tabTitles(driver)).length === 2, { what: 'the stored tabs' });
      assert.deepEqual(await tabTitles(driver), ['Alpha', 'Beta']);
      await waitFor(async () => (await editorText(driver)) === 'beta text', { what: "the active tab's text" });
      /** @type {Envelope<{ repairedHighlights: string[], workspace: { tabs: StoredTab[] } }>} */
      const answer = await pad.command('get_workspace', {});
      assert.deepEqual(answer.value?.repairedHighlights, ['a']);
      assert.deepEqual(
        answer.value.workspace.tabs.map((t) => [t.id, t.document, t.highlights.length]),
        [
          ['a', 'alpha text', 0],
          ['b', 'beta text', 1],
        ],
      );

      await (await driver.findElement(By.css('[role=tab][title="Alpha"]'))).click();
      await waitFor(async () => (await editorText(driver)) === 'alpha text', { what: "the repaired tab's text" });
      // The user is told once, and the page writes the tab back with highlights that read again.
      await waitFor(
        async () =>
          (
            await driver.findElements(
              By.xpath('//*[contains(text(), "Some highlights could not be read and were removed.")]'),
            )
          ).length > 0,
        { what: 'the toast about the removed highlights' },
      );
      await waitFor(
        async () =>
          (await sqlite(dataDir, `SELECT json_valid(highlights_json) FROM workspace_tabs WHERE id = 'a'`)) === '1',
        { what: 'valid highlights written back' },
      );
    } finally {
      await closePad(pad, dataDir);
    }
  });

  test('an argument nested a million levels deep is refused, and the pad keeps answering', async () => {
    const dataDir = tempDataDir();
    const pad = await startPad(dataDir);
    try {
      // Built as text in the page: the page's own JSON writer could not nest this deep either.
      /** @type {unknown} */
      const answer = await pad.driver.executeAsyncScript(
        `const [depth, done] = arguments;
         const notes = '[{"id":"n","title":"t","document":"","highlights":' + '['.repeat(depth) + ']'.repeat(depth) + '}]';
         const body = '{"cmd":"set_notes","args":{"notes":' + notes + '}}';
         // Posted as the harness posts a command, with the page's bridge key when it has one.
         const message = window.__zestBridgeKey === undefined ? body : { key: window.__zestBridgeKey, body };
         window.webkit.messageHandlers.zest.postMessage(message)
           .then((text) => done(JSON.parse(text)), (error) => done({ transportError: String(error) }));`,
        1_000_000,
      );
      assert.deepEqual(answer, {
        ok: false,
        error: 'invalid argument "notes" for command "set_notes": nested deeper than 256 levels',
      });
      assert.deepEqual(await pad.command('get_notes', {}), { ok: true, value: { ok: true, notes: [] } });
    } finally {
      await pad.quit();
      removeDir(dataDir);
    }
  });
});
