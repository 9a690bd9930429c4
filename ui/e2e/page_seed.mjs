// Starts a pad on rows written straight into its database, as another version of the pad or a
// damaged disk might have left them. The pad runs once first, so the file has the schema the
// pad itself makes.
import { execFile } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { binary, startPad, waitFor } from './harness.mjs';

const run = promisify(execFile);

/**
 * Runs `query` on the pad's database in `dataDir` through the sqlite3 shell; resolves with its output.
 * @param {string} dataDir
 * @param {string} query
 */
export const sql = async (dataDir, query) =>
  (await run('sqlite3', ['-cmd', '.timeout 5000', path.join(dataDir, 'zest.db'), query])).stdout.trim();

/** A string as an SQL text literal of its exact UTF-8 bytes. @param {string} text */
export const sqlText = (text) => `CAST(X'${Buffer.from(text, 'utf8').toString('hex')}' AS TEXT)`;

/** @param {string} dataDir */
function padRunsOn(dataDir) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const cmd = readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0');
      const env = readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      const state = readFileSync(`/proc/${entry}/stat`, 'utf8').split(') ')[1] ?? '';
      if (cmd[0] === binary && env.includes(`ZEST_DATA_DIR=${dataDir}`) && !state.startsWith('Z')) return true;
    } catch {
      // gone, or not ours to read
    }
  }
  return false;
}

/**
 * The statements that store `tabs` (id, title, document, highlights_json as raw text) as the
 * workspace, the first tab active.
 * @param {{ id: string, title: string, document: string, highlights: string }[]} tabs
 */
export function workspaceRows(tabs) {
  const [first] = tabs;
  if (!first) throw new Error('a stored workspace has at least one tab');
  const rows = tabs.map(
    (tab, position) =>
      `INSERT INTO workspace_tabs (id, position, title, document, highlights_json) VALUES ` +
      `(${sqlText(tab.id)}, ${position}, ${sqlText(tab.title)}, ${sqlText(tab.document)}, ${sqlText(tab.highlights)});`,
  );
  return [
    'DELETE FROM workspace_tabs;',
    'DELETE FROM workspace_meta;',
    `INSERT INTO workspace_meta (singleton, active_tab_id) VALUES (1, ${sqlText(first.id)});`,
    ...rows,
  ].join('\n');
}

/**
 * Runs the pad once on `dataDir`, runs `statements` on its database, and starts it again.
 * @param {string} dataDir
 * @param {string} statements
 */
export async function seededPad(dataDir, statements) {
  const first = await startPad(dataDir);
  await first.quit();
  await waitFor(() => !padRunsOn(dataDir), { timeout: 15000, what: 'the first pad to exit' });
  await sql(dataDir, statements);
  return startPad(dataDir);
}
