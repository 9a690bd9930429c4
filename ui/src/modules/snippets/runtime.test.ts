import { describe, expect, it, vi } from 'vitest';
import { parseChord } from '../../model/chords';
import { defaultHotkeyMap } from '../../model/hotkeyMap';
import type { ScriptSettings } from '../../model/scriptSettings';
import { FakeScriptStore } from '../../test/fakeScriptStore';
import { flush } from '../../test/fakeTransport';
import type { EditorRange } from '../editor/types';
import {
  createSnippetRuntime,
  CUSTOM_SCRIPTS_NOT_SAVED,
  SCRIPT_SETTINGS_NOT_SAVED,
  STALE_RUN_MESSAGE,
  type RunTarget,
} from './runtime';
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
    store: new FakeScriptStore([], { disabledIds: ['disabled'], bindings: [] }),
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
    await flush();
    expect(runtime.getSnapshot().ready).toBe(true);
    expect(runtime.runAssigned('zest-upcase')).toBe(true);
    expect(runtime.runAssigned('missing')).toBe(false);
    expect(runtime.runAssigned('disabled')).toBe(false);
  });
});

const custom = (id: string, name = id): Snippet => ({
  id,
  name,
  comment: 'Custom script',
  snippetContent: 'return input;',
  isExecutable: true,
  isBookmarked: false,
  mode: 'native',
});

function storeSetup(store = new FakeScriptStore(), hotkeys = defaultHotkeyMap) {
  const report = vi.fn();
  const runtime = createSnippetRuntime({
    catalogue: [upcase],
    runner: { run: async () => ({ ok: true, text: '' }) },
    target: { runRange: () => null, activeTab: () => null, replace: () => false },
    report,
    store,
    hotkeys,
  });
  return { runtime, store, report };
}

const ids = (snippets: readonly Snippet[]) => snippets.map((s) => s.id);

describe('stored scripts and settings', () => {
  it.each<[string, FakeScriptStore['readFailure'], string[], string[]]>([
    ['both reads succeed', {}, ['custom-a', 'zest-upcase'], ['custom-a']],
    ['the settings read fails', { settings: new Error('disk') }, ['custom-a', 'zest-upcase'], []],
    ['the scripts read fails', { scripts: new Error('disk') }, ['zest-upcase'], ['custom-a']],
  ])('is ready with what could be read when %s', async (_name, failure, full, disabled) => {
    const store = new FakeScriptStore([custom('custom-a')], { disabledIds: ['custom-a'], bindings: [] });
    store.readFailure = failure;
    const { runtime } = storeSetup(store);
    expect(runtime.getSnapshot().ready).toBe(false);
    await flush();
    const snapshot = runtime.getSnapshot();
    expect(snapshot.ready).toBe(true);
    expect(ids(snapshot.full)).toEqual(full);
    expect(snapshot.settings.disabledIds).toEqual(disabled);
    expect(ids(snapshot.enabled)).toEqual(full.filter((id) => !disabled.includes(id)));
  });

  it('keeps a save made before the stored values came in', async () => {
    const store = new FakeScriptStore([custom('custom-a')], { disabledIds: ['custom-a'], bindings: [] });
    const { runtime } = storeSetup(store);
    const releaseSettings = store.hold('setScriptSettings');
    const releaseScripts = store.hold('setCustomScripts');
    const savedSettings = runtime.saveScriptSettings({ disabledIds: [], bindings: [] });
    const savedScripts = runtime.saveCustomScripts([custom('custom-b')]);
    await flush();
    await releaseSettings();
    await releaseScripts();
    await expect(Promise.all([savedSettings, savedScripts])).resolves.toEqual([true, true]);
    expect(runtime.getSnapshot()).toMatchObject({ ready: true, settings: { disabledIds: [] } });
    expect(ids(runtime.getSnapshot().customScripts)).toEqual(['custom-b']);
  });

  it('falls back to the stored values when a save made before they came in fails', async () => {
    const store = new FakeScriptStore([custom('custom-a')], { disabledIds: ['custom-a'], bindings: [] });
    const { runtime } = storeSetup(store);
    store.answer('setScriptSettings', false).answer('setCustomScripts', false);
    const releaseSettings = store.hold('setScriptSettings');
    const releaseScripts = store.hold('setCustomScripts');
    const saved = Promise.all([
      runtime.saveScriptSettings({ disabledIds: [], bindings: [] }),
      runtime.saveCustomScripts([custom('custom-b')]),
    ]);
    await flush();
    await releaseSettings();
    await releaseScripts();
    await expect(saved).resolves.toEqual([false, false]);
    expect(runtime.getSnapshot()).toMatchObject({ ready: true, settings: { disabledIds: ['custom-a'] } });
    expect(ids(runtime.getSnapshot().customScripts)).toEqual(['custom-a']);
  });

  it('shows a settings save at once and keeps it when stored', async () => {
    const { runtime, store } = storeSetup();
    await flush();
    const release = store.hold('setScriptSettings');
    const saved = runtime.saveScriptSettings({ disabledIds: ['zest-upcase'], bindings: [] });
    expect(runtime.getSnapshot().enabled).toEqual([]);
    await release();
    await expect(saved).resolves.toBe(true);
    expect(store.settings.disabledIds).toEqual(['zest-upcase']);
    expect(runtime.getSnapshot().enabled).toEqual([]);
  });

  it.each([
    ['refused', false, SCRIPT_SETTINGS_NOT_SAVED],
    ['failed', new Error('missing field `bindings`'), 'missing field `bindings`'],
  ])('rolls a settings save back when the store %s it', async (_name, answer, message) => {
    const { runtime, store, report } = storeSetup();
    await flush();
    store.answer('setScriptSettings', answer);
    const saved = runtime.saveScriptSettings({ disabledIds: ['zest-upcase'], bindings: [] });
    if (answer instanceof Error) await expect(saved).rejects.toBe(answer);
    else await expect(saved).resolves.toBe(false);
    expect(report).toHaveBeenCalledWith(message);
    expect(runtime.getSnapshot().settings).toEqual({ disabledIds: [], bindings: [] });
    expect(ids(runtime.getSnapshot().enabled)).toEqual(['zest-upcase']);
  });

  it('refuses settings whose shortcut collides with the hotkey map in force, without storing them', async () => {
    const moved = defaultHotkeyMap();
    moved.palette = parseChord('CmdOrCtrl+Alt+KeyU');
    const { runtime, store, report } = storeSetup(new FakeScriptStore(), () => moved);
    await flush();
    const next: ScriptSettings = {
      disabledIds: [],
      bindings: [
        { id: 'zest-upcase', hotkey: 'CmdOrCtrl+Alt+KeyU' },
        { id: 'other', hotkey: 'CmdOrCtrl+Shift+KeyQ' },
      ],
    };
    await expect(runtime.saveScriptSettings(next)).resolves.toBe(false);
    expect(report).toHaveBeenCalledWith('zest-upcase conflicts with palette; other conflicts with Quit');
    expect(store.writes).toEqual([]);
    expect(runtime.getSnapshot().settings.bindings).toEqual([]);
  });

  it.each([
    ['refused', false, CUSTOM_SCRIPTS_NOT_SAVED],
    ['failed', new Error('disk full'), 'disk full'],
  ])('rolls a custom-script save back when the store %s it', async (_name, answer, message) => {
    const store = new FakeScriptStore([custom('custom-a')]);
    const { runtime, report } = storeSetup(store);
    await flush();
    store.answer('setCustomScripts', answer);
    const release = store.hold('setCustomScripts');
    const saved = runtime.saveCustomScripts([custom('custom-a'), custom('custom-b')]);
    expect(ids(runtime.getSnapshot().customScripts)).toEqual(['custom-a', 'custom-b']);
    await release();
    await expect(saved).resolves.toBe(false);
    expect(report).toHaveBeenCalledWith(message);
    expect(ids(runtime.getSnapshot().customScripts)).toEqual(['custom-a']);
    expect(ids(runtime.getSnapshot().full)).toEqual(['custom-a', 'zest-upcase']);
  });
});
