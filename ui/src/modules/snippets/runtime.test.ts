import { describe, expect, it, vi } from 'vitest';
import type { EditorRange } from '../editor/types';
import { createSnippetRuntime, STALE_RUN_MESSAGE, type RunTarget } from './runtime';
import type { Snippet } from './types';

const upcase: Snippet = {
  id: 'zest-upcase',
  name: 'Upcase',
  comment: '',
  snippetContent: 'return input.toUpperCase();',
  isExecutable: true,
  isBookmarked: false,
  mode: 'native',
};

function setup(outcome = { ok: true as const, text: 'HELLO' }) {
  const tab = { id: 't1', document: 'say hello' };
  const replaced: [EditorRange, string][] = [];
  let resolveRun: (value: typeof outcome | { ok: false; error: string }) => void = () => undefined;
  const target: RunTarget = {
    runRange: () => ({ start: 4, end: 9, input: 'hello' }),
    activeTab: () => tab,
    replace: (range, text) => {
      replaced.push([range, text]);
      return true;
    },
  };
  const report = vi.fn();
  const runtime = createSnippetRuntime({
    catalogue: [upcase],
    runner: { run: () => new Promise((resolve) => (resolveRun = resolve)) },
    target,
    report,
    loadLocal: async () => ({ disabledIds: ['disabled'], customScripts: [] }),
  });
  return { runtime, tab, replaced, report, finish: () => resolveRun(outcome) };
}

describe('snippet runs', () => {
  it.each([
    ['the text is unchanged', () => undefined, true],
    ['the range now holds other text', (tab: { document: string }) => (tab.document = 'say HELLx'), false],
    ['another tab became active', (tab: { id: string }) => (tab.id = 't2'), false],
    ['text was typed before the range', (tab: { document: string }) => (tab.document = 'I say hello'), false],
  ])('applies the answer only when %s', async (_name, change, applies) => {
    const { runtime, tab, replaced, report, finish } = setup();
    const captured = runtime.capture()!;
    const done = runtime.run(upcase, captured);
    change(tab);
    finish();
    await done;
    expect(replaced).toEqual(applies ? [[{ start: 4, end: 9, input: 'hello' }, 'HELLO']] : []);
    expect(report).toHaveBeenCalledTimes(applies ? 0 : 1);
    if (!applies) expect(report).toHaveBeenCalledWith(STALE_RUN_MESSAGE);
  });

  it('a failure reports its message and leaves the text alone', async () => {
    const { runtime, replaced, report } = setup();
    const failing = createSnippetRuntime({
      catalogue: [upcase],
      runner: { run: async () => ({ ok: false, error: 'Invalid JWT' }) },
      target: {
        runRange: () => ({ start: 0, end: 1, input: 'x' }),
        activeTab: () => ({ id: 't', document: 'x' }),
        replace: () => true,
      },
      report,
    });
    await failing.run(upcase, failing.capture()!);
    expect(report).toHaveBeenCalledWith('Invalid JWT');
    expect(replaced).toEqual([]);
    expect(runtime.getSnapshot().full.map((s) => s.id)).toEqual(['zest-upcase']);
  });

  it('a bound script runs only when it exists, is executable and is not disabled', async () => {
    const { runtime } = setup();
    await Promise.resolve();
    await Promise.resolve();
    expect(runtime.getSnapshot().ready).toBe(true);
    expect(runtime.runAssigned('zest-upcase')).toBe(true);
    expect(runtime.runAssigned('missing')).toBe(false);
    expect(runtime.runAssigned('disabled')).toBe(false);
  });
});
