// @vitest-environment node
// Runs every built-in through the very runtime the sandbox Worker uses, in-process.
import { createHash } from 'node:crypto';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { executeRun, installZestRuntime, type ZestRuntime } from '../../../sandbox/runtime';
import { OFFLINE_SNIPPETS, offlineSnippets } from './catalogue';
import { CATALOGUE_CASES } from './catalogueCases.mjs';
import { composeSnippetList, filterSnippets } from './model';
import type { SnippetMode } from './types';

let runtime: ZestRuntime;
beforeAll(() => {
  runtime = installZestRuntime(globalThis);
});

const byId = new Map(OFFLINE_SNIPPETS.map((w) => [w.id, w]));

async function run(id: string, input: string): Promise<{ ok: true; text: unknown } | { ok: false; error: string }> {
  const wire = byId.get(id);
  if (!wire) throw new Error(`no built-in ${id}`);
  const reply = await executeRun(
    { id: 'run-test', code: wire.snippet_content, input, mode: wire.mode as SnippetMode },
    runtime,
  );
  return reply.success ? { ok: true, text: reply.result } : { ok: false, error: reply.error };
}

const nonAscii = 'héllo ✓ 😀';
const hex = (algorithm: string, text: string) => createHash(algorithm).update(text, 'utf8').digest('hex');

describe('the catalogue', () => {
  const palette = composeSnippetList(offlineSnippets(), null, []);

  it('gives every entry its own id and its own name', () => {
    const ids = OFFLINE_SNIPPETS.map((w) => w.id);
    expect(ids.filter((id, i) => ids.indexOf(id) !== i)).toEqual([]);
    const names = OFFLINE_SNIPPETS.map((w) => w.name.trim().toLowerCase());
    expect(names.filter((name) => name === '')).toEqual([]);
    expect(names.filter((name, i) => names.indexOf(name) !== i)).toEqual([]);
  });

  it('puts every entry in the palette, in the order of their names', () => {
    expect(palette.map((s) => s.id).sort()).toEqual(OFFLINE_SNIPPETS.map((w) => w.id).sort());
    const names = palette.map((s) => s.name);
    expect(names).toEqual([...names].sort(new Intl.Collator().compare));
    expect(offlineSnippets()).toEqual(palette);
  });

  it.each(OFFLINE_SNIPPETS.map((w) => [w.name, w.id]))('finds %s by its name', (name, id) => {
    expect(filterSnippets(palette, name).map((s) => s.id)).toContain(id);
    expect(filterSnippets(palette, name.toUpperCase()).map((s) => s.id)).toContain(id);
  });
});

describe('built-in behaviour', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('has cases for every entry, and only for entries', () => {
    const covered = new Set(CATALOGUE_CASES.map(([id]) => id));
    expect([...byId.keys()].filter((id) => !covered.has(id))).toEqual([]);
    expect([...covered].filter((id) => !byId.has(id))).toEqual([]);
  });

  it.each(CATALOGUE_CASES)('%s, case %#', async (id, input, expected) => {
    const outcome = await run(id, input);
    if (typeof expected === 'string') {
      expect(outcome).toEqual({ ok: true, text: expected });
    } else {
      expect(outcome.ok).toBe(false);
      if (!outcome.ok) {
        if (typeof expected.error === 'string') expect(outcome.error).toBe(expected.error);
        else expect(outcome.error).toMatch(expected.error);
      }
    }
  });

  it.each([
    ['zest-sha1', hex('sha1', nonAscii)],
    ['zest-sha256', hex('sha256', nonAscii)],
    ['zest-sha512', hex('sha512', nonAscii)],
  ])('%s falls back on the hashes module where WebCrypto is missing', async (id, expected) => {
    vi.stubGlobal('crypto', undefined);
    expect(await run(id, nonAscii)).toEqual({ ok: true, text: expected });
  });
});
