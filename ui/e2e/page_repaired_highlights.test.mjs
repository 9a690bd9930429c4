// One unreadable highlights cell must not cost the user a tab or a note: the pad opens with
// every tab and its text, says once that highlights were removed, and stores valid ones again.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { closePad, tempDataDir, waitFor } from './harness.mjs';
import { seededPad, sql, sqlText, workspaceRows } from './page_seed.mjs';

/** @import { Pad } from './harness.mjs' */

/**
 * @param {string} text
 * @returns {unknown}
 */
const parseJson = (text) => JSON.parse(text);

const MESSAGE = 'Some highlights could not be read and were removed.';
const MARK = '[{"from":0,"to":3,"className":"cm-hljs-keyword"}]';

const TABS = [
  { id: 'first', title: 'First', document: 'first text', highlights: MARK },
  { id: 'broken', title: 'Broken', document: 'broken text', highlights: '[{"from":0,' },
  { id: 'last', title: 'Last', document: 'last text', highlights: '[]' },
];

/**
 * @param {string} id
 * @param {string} title
 * @param {string} document
 * @param {string} highlights
 */
const noteRow = (id, title, document, highlights) =>
  `INSERT INTO library_notes (id, title, document, highlights_json, updated_at, deleted_at, purge_at) VALUES ` +
  `(${sqlText(id)}, ${sqlText(title)}, ${sqlText(document)}, ${sqlText(highlights)}, '2025-01-31T09:15:00.000Z', NULL, NULL);`;

describe('a pad whose stored highlights cannot be read', () => {
  /** @type {string} */
  let dataDir;
  /** @type {Pad} */
  let pad;
  before(async () => {
    dataDir = tempDataDir();
    pad = await seededPad(
      dataDir,
      [
        workspaceRows(TABS),
        'DELETE FROM library_notes;',
        noteRow('kept-note', 'Kept note', 'kept note text', MARK),
        noteRow('broken-note', 'Broken note', 'broken note text', 'not json'),
      ].join('\n'),
    );
  });
  after(async () => {
    await closePad(pad, dataDir);
  });

  /**
   * Runs `script` in the page; resolves with its result, of the type the caller expects.
   * @template [T=unknown]
   * @param {string} script
   * @param {...unknown} args
   * @returns {Promise<T>}
   */
  const page = (script, ...args) => pad.driver.executeScript(script, ...args);

  test('opens with every tab and its text, and every note', async () => {
    const titles = await waitFor(
      async () => {
        /** @type {string[]} */
        const shown = await page('return [...document.querySelectorAll("[role=tab]")].map((t) => t.title)');
        return shown.length > 0 ? shown : null;
      },
      { what: 'the tabs' },
    ).catch(() => []);
    assert.deepEqual(
      titles,
      TABS.map((tab) => tab.title),
      'every stored tab is shown',
    );

    for (const tab of TABS) {
      await page('document.querySelector(`[data-tab-id="${arguments[0]}"]`).click()', tab.id);
      await waitFor(
        async () => (await page('return document.querySelector(".cm-content")?.innerText.trim()')) === tab.document,
        { what: `the text of ${tab.title}` },
      );
    }

    await page('document.querySelector(\'[aria-label="Show editor actions"]\')?.click()');
    await page('document.querySelector(\'[aria-label="Library"]\').click()');
    await waitFor(
      async () => {
        /** @type {string} */
        const text = await page('return document.querySelector(".library")?.textContent ?? ""');
        return text.includes('Kept note') && text.includes('Broken note');
      },
      { what: 'both notes in the library' },
    );
  });

  test('says once that highlights were removed', async () => {
    /** @type {string[]} */
    const toasts = await page('return [...document.querySelectorAll(".toast")].map((t) => t.textContent)');
    assert.equal(toasts.filter((text) => text.includes(MESSAGE)).length, 1, JSON.stringify(toasts));
  });

  test('stores valid highlights again, keeping the readable ones', async () => {
    const cells = () =>
      sql(
        dataDir,
        'SELECT id || "=" || highlights_json FROM workspace_tabs UNION ALL SELECT id || "=" || highlights_json FROM library_notes ORDER BY 1;',
      );
    /** @returns {Promise<Partial<Record<string, string>>>} */
    const read = async () =>
      Object.fromEntries(
        (await cells()).split('\n').map((line) => {
          const at = line.indexOf('=');
          return [line.slice(0, at), line.slice(at + 1)];
        }),
      );
    const valid = (/** @type {string | undefined} */ json) => {
      try {
        return Array.isArray(parseJson(json ?? ''));
      } catch {
        return false;
      }
    };
    await waitFor(async () => Object.values(await read()).every(valid), {
      what: 'the repaired rows to be written back',
    }).catch(() => undefined);
    const stored = await read();
    for (const [id, json = ''] of Object.entries(stored)) assert.doesNotThrow(() => parseJson(json), `${id}: ${json}`);
    /** The stored highlights of the tab or note `id`. @param {string} id */
    const cell = (id) => {
      const json = stored[id];
      assert.ok(json !== undefined, `no row for ${id}`);
      return parseJson(json);
    };
    assert.deepEqual(cell('first'), parseJson(MARK));
    assert.deepEqual(cell('kept-note'), parseJson(MARK));
    assert.deepEqual(cell('broken'), []);
    assert.deepEqual(cell('broken-note'), []);
  });
});
