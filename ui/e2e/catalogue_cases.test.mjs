// Every built-in snippet, on the engine users run it on: the cases the unit tests run in Node,
// fed one by one through the pad's own sandbox client in the real web view.
import assert from 'node:assert/strict';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import { runnerImport } from 'vite';
import { CATALOGUE_CASES } from '../src/modules/snippets/catalogueCases.mjs';
import { sharedPad } from './harness.mjs';

const ui = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..');

/** @import { RunOutcome } from './harness.mjs' */
/** @typedef {{ id: string, snippet_content: string, mode: string }} WireSnippet */

/**
 * The catalogue as the pad ships it, read from its TypeScript source.
 * @returns {Promise<Map<string, WireSnippet>>}
 */
async function loadCatalogue() {
  /** @type {{ module: { OFFLINE_SNIPPETS: WireSnippet[] } }} */
  const { module } = await runnerImport(path.join(ui, 'src/modules/snippets/catalogue.ts'), {
    configFile: false,
    root: ui,
    logLevel: 'silent',
  });
  return new Map(module.OFFLINE_SNIPPETS.map((wire) => [wire.id, wire]));
}

describe('the catalogue in the real sandbox', () => {
  const suite = sharedPad('return !!window.__zestSandbox');
  /** @type {Map<string, WireSnippet>} */
  let catalogue = new Map();
  before(async () => {
    catalogue = await loadCatalogue();
  });

  test('every case gives the text or the failure it gives in Node', async () => {
    assert.deepEqual(
      [...catalogue.keys()].filter((id) => !CATALOGUE_CASES.some(([caseId]) => caseId === id)),
      [],
    );
    const runs = CATALOGUE_CASES.map(([id, input], index) => {
      const wire = catalogue.get(id);
      assert.ok(wire, `case ${index} names no built-in: ${id}`);
      return { code: wire.snippet_content, input, mode: wire.mode === 'zest' ? 'zest' : 'native' };
    });
    // In batches, one after another inside the page: a WebDriver round trip per case would
    // cost more than the runs.
    /** @type {RunOutcome[]} */
    const outcomes = [];
    for (let start = 0; start < runs.length; start += 20) {
      /** @type {RunOutcome[]} */
      const batch = await suite.pad.driver.executeAsyncScript(
        `const [runs, done] = arguments;
         (async () => {
           const outcomes = [];
           for (const { code, input, mode } of runs) outcomes.push(await window.__zestSandbox.run(code, input, mode));
           return outcomes;
         })().then(done, (e) => done([{ ok: false, error: 'rejected: ' + e }]));`,
        runs.slice(start, start + 20),
      );
      outcomes.push(...batch);
    }
    const mismatches = [];
    for (const [index, [id, input, expected]] of CATALOGUE_CASES.entries()) {
      // A batch the page rejected as a whole answers with a single outcome.
      const outcome = outcomes[index] ?? { ok: false, error: 'no outcome' };
      const matches =
        typeof expected === 'string'
          ? outcome.ok && outcome.text === expected
          : !outcome.ok &&
            (typeof expected.error === 'string'
              ? outcome.error === expected.error
              : expected.error.test(outcome.error ?? ''));
      if (!matches) {
        const shown = (/** @type {string | undefined} */ text) =>
          typeof text === 'string' && text.length > 200 ? `${text.slice(0, 200)}… (${text.length})` : text;
        mismatches.push(
          `case ${index} ${id} over ${JSON.stringify(shown(input))}: expected ${
            typeof expected === 'string' ? JSON.stringify(shown(expected)) : `failure ${String(expected.error)}`
          } got ${JSON.stringify(outcome.ok ? { text: shown(outcome.text) } : { error: outcome.error })}`,
        );
      }
    }
    assert.deepEqual(mismatches, []);
  });
});
