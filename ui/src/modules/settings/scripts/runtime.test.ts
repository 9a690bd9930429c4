import { describe, expect, it, vi } from 'vitest';
import { parseChord } from '../../../model/chords';
import { defaultHotkeyMap } from '../../../model/hotkeyMap';
import type { ScriptSettings } from '../../../model/scriptSettings';
import { FakeScriptStore } from '../../../test/fakeScriptStore';
import { flush } from '../../../test/fakeTransport';
import { createSnippetRuntime } from '../../snippets/runtime';
import type { Snippet } from '../../snippets/types';
import type { AppToastInput } from '../../toast';
import { createScriptSettingsRuntime, EXAMPLE_SCRIPT_CODE } from './runtime';
import type { ImportFile } from './types';

const script = (id: string, name = id): Snippet => ({
  id,
  name,
  comment: 'Custom script',
  snippetContent: `return '${id}';`,
  isExecutable: true,
  isBookmarked: false,
  mode: 'native',
});

async function setup(scripts: Snippet[] = [], settings: ScriptSettings = { disabledIds: [], bindings: [] }) {
  const store = new FakeScriptStore(scripts, settings);
  const report = vi.fn();
  const snippets = createSnippetRuntime({
    catalogue: [],
    runner: { run: async () => ({ ok: true, text: '' }) },
    target: { runRange: () => null, activeTab: () => null, replace: () => false },
    report,
    store,
    hotkeys: defaultHotkeyMap,
  });
  await flush();
  const toasts: AppToastInput[] = [];
  const runtime = createScriptSettingsRuntime({ snippets, notify: (toast) => toasts.push(toast) });
  const shown = () => toasts.map((t) => [t.kind ?? 'none', t.title, t.message]);
  return { store, report, snippets, runtime, toasts, shown };
}

const ids = (list: readonly { id: string }[]) => list.map((s) => s.id);

describe('script settings saves', () => {
  it('shows what the snippet runtime loaded once it is in', async () => {
    const store = new FakeScriptStore([script('custom-a')], { disabledIds: ['custom-a'], bindings: [] });
    const snippets = createSnippetRuntime({
      catalogue: [],
      runner: { run: async () => ({ ok: true, text: '' }) },
      target: { runRange: () => null, activeTab: () => null, replace: () => false },
      report: () => undefined,
      store,
    });
    const runtime = createScriptSettingsRuntime({ snippets, notify: () => undefined });
    expect(runtime.getState().customScripts).toEqual([]);
    await flush();
    expect(runtime.getState().settings.disabledIds).toEqual(['custom-a']);
    expect(ids(runtime.getState().customScripts)).toEqual(['custom-a']);
  });

  it('shows a change at once, marks its id busy until saved, and refuses other changes meanwhile', async () => {
    const { runtime, store, shown } = await setup([script('custom-a')]);
    const release = store.hold('setScriptSettings');
    const saved = runtime.toggle('custom-a', false);
    expect(runtime.getState().settings.disabledIds).toEqual(['custom-a']);
    expect([...runtime.getState().busyIds]).toEqual(['custom-a']);
    await expect(runtime.addBinding('custom-a')).resolves.toBe(false);
    await release();
    await expect(saved).resolves.toBe(true);
    expect(runtime.getState()).toMatchObject({ settingsSaving: false, settings: { disabledIds: ['custom-a'] } });
    expect(runtime.getState().busyIds.size).toBe(0);
    expect(store.settings.disabledIds).toEqual(['custom-a']);
    expect(shown()).toEqual([]);
  });

  it.each([
    ['refuses it', false, 'Your change was reverted.'],
    ['fails with a message', new Error('disk I/O error'), 'Your change was reverted. disk I/O error'],
  ])('rolls back and says so when the store %s', async (_name, answer, message) => {
    const { runtime, store, shown } = await setup([script('custom-a')]);
    store.answer('setScriptSettings', answer);
    await expect(runtime.toggle('custom-a', false)).resolves.toBe(false);
    expect(runtime.getState().settings.disabledIds).toEqual([]);
    expect(shown()).toEqual([['error', 'Script settings could not be saved', message]]);
    expect(runtime.getState().busyIds.size).toBe(0);
  });

  it('sends saves to the store in request order, and only the latest save may roll back', async () => {
    const { runtime, store, shown } = await setup();
    const map = defaultHotkeyMap();
    const first = runtime.prepareBinding('a', 'ctrl+alt+u', map);
    const releaseFirst = store.hold('setScriptSettings');
    const firstSaved = runtime.commitPreparedBinding(first);
    const second = runtime.prepareBinding('b', 'CmdOrCtrl+Alt+KeyI', map);
    store.answer('setScriptSettings', false, true);
    const secondSaved = runtime.commitPreparedBinding(second);
    expect(runtime.getState().settings.bindings).toEqual([
      { id: 'a', hotkey: 'CmdOrCtrl+Alt+KeyU' },
      { id: 'b', hotkey: 'CmdOrCtrl+Alt+KeyI' },
    ]);
    await flush();
    expect(store.writesOf('setScriptSettings')).toHaveLength(1);
    await releaseFirst();
    await expect(firstSaved).resolves.toBe(false);
    await expect(secondSaved).resolves.toBe(true);
    expect(store.writesOf('setScriptSettings')).toEqual([
      { disabledIds: [], bindings: [{ id: 'a', hotkey: 'CmdOrCtrl+Alt+KeyU' }] },
      {
        disabledIds: [],
        bindings: [
          { id: 'a', hotkey: 'CmdOrCtrl+Alt+KeyU' },
          { id: 'b', hotkey: 'CmdOrCtrl+Alt+KeyI' },
        ],
      },
    ]);
    expect(runtime.getState().settings.bindings).toHaveLength(2);
    expect(shown()).toEqual([]);
  });

  it('rolls the latest failed save back to what is stored, with one toast', async () => {
    const { runtime, store, shown } = await setup();
    const map = defaultHotkeyMap();
    const releaseFirst = store.hold('setScriptSettings');
    const firstSaved = runtime.commitPreparedBinding(runtime.prepareBinding('a', 'CmdOrCtrl+Alt+KeyU', map));
    const secondSaved = runtime.commitPreparedBinding(runtime.prepareBinding('b', 'CmdOrCtrl+Alt+KeyI', map));
    store.answer('setScriptSettings', true, false);
    await releaseFirst();
    await expect(Promise.all([firstSaved, secondSaved])).resolves.toEqual([true, false]);
    expect(runtime.getState().settings.bindings).toEqual([{ id: 'a', hotkey: 'CmdOrCtrl+Alt+KeyU' }]);
    expect(shown()).toEqual([['error', 'Script settings could not be saved', 'Your change was reverted.']]);
  });

  it.each<[string, string, string, string?]>([
    ["the palette's chord", 'CmdOrCtrl+KeyK', 'a conflicts with palette'],
    ['a chord without a key', 'CmdOrCtrl+Shift', 'a has an invalid shortcut'],
    ["another script's chord", 'CmdOrCtrl+Alt+KeyB', 'a conflicts with b'],
    ['a blank script id', 'CmdOrCtrl+Alt+KeyU', 'A script ID is required', ' '],
  ])('prepares no binding for %s', async (_name, chord, message, id = 'a') => {
    const { runtime, store } = await setup([], {
      disabledIds: [],
      bindings: [{ id: 'b', hotkey: 'CmdOrCtrl+Alt+KeyB' }],
    });
    const prepared = runtime.prepareBinding(id, chord, defaultHotkeyMap());
    expect(prepared).toMatchObject({ ok: false, message });
    await expect(runtime.commitPreparedBinding(prepared)).resolves.toBe(false);
    expect(store.writes).toEqual([]);
  });

  it('checks a prepared binding against the map it is given', async () => {
    const { runtime } = await setup();
    const map = defaultHotkeyMap();
    map.palette = parseChord('CmdOrCtrl+KeyP');
    expect(runtime.prepareBinding('a', 'CmdOrCtrl+KeyK', map)).toEqual({
      ok: true,
      id: 'a',
      settings: { disabledIds: [], bindings: [{ id: 'a', hotkey: 'CmdOrCtrl+KeyK' }] },
    });
  });

  it('adds, resets and deletes a binding, refusing a blank id', async () => {
    const { runtime, store, shown } = await setup();
    await expect(runtime.addBinding('  ')).resolves.toBe(false);
    expect(shown()).toEqual([['error', 'Script settings could not be saved', 'A script ID is required']]);
    await runtime.addBinding('a');
    await runtime.commitPreparedBinding(runtime.prepareBinding('a', 'CmdOrCtrl+Alt+KeyU', defaultHotkeyMap()));
    await runtime.resetBinding('a');
    expect(store.settings.bindings).toEqual([{ id: 'a', hotkey: null }]);
    await runtime.deleteBinding('a');
    expect(store.settings.bindings).toEqual([]);
  });

  it('refuses every change while a restore runs', async () => {
    const { runtime, store } = await setup([script('custom-a')]);
    runtime.setRestoring(true);
    await expect(runtime.toggle('custom-a', false)).resolves.toBe(false);
    await expect(runtime.removeImportedScript('custom-a')).resolves.toBe(false);
    runtime.setPasteDraft({ name: 'x', code: 'return 1;' });
    await expect(runtime.addPastedScript()).resolves.toBe(false);
    expect(store.writes).toEqual([]);
  });
});

describe('removing an imported script', () => {
  const scripts = [script('custom-a', 'A'), script('custom-b', 'B'), script('custom-c', 'C')];
  const settings: ScriptSettings = {
    disabledIds: ['custom-b', 'zest-upcase'],
    bindings: [
      { id: 'custom-b', hotkey: 'CmdOrCtrl+Alt+KeyB' },
      { id: 'custom-c', hotkey: 'CmdOrCtrl+Alt+KeyC' },
    ],
  };

  it('drops its settings and offers an undo that brings back position, disabled state and shortcut', async () => {
    const { runtime, store, toasts, shown } = await setup(scripts, settings);
    await expect(runtime.removeImportedScript('custom-b')).resolves.toBe(true);
    expect(ids(store.scripts)).toEqual(['custom-a', 'custom-c']);
    expect(store.settings).toEqual({
      disabledIds: ['zest-upcase'],
      bindings: [{ id: 'custom-c', hotkey: 'CmdOrCtrl+Alt+KeyC' }],
    });
    expect(shown()).toEqual([['undo', 'Script removed', '"B" was removed.']]);
    expect(toasts[0]?.surface).toBe('settings');

    toasts[0]?.action?.onInvoke();
    await flush();
    await flush();
    expect(ids(store.scripts)).toEqual(['custom-a', 'custom-b', 'custom-c']);
    expect(store.settings.disabledIds).toEqual(['zest-upcase', 'custom-b']);
    expect(store.settings.bindings).toEqual(settings.bindings);
    expect(runtime.getState().settings).toEqual(store.settings);
    expect(ids(runtime.getState().customScripts)).toEqual(['custom-a', 'custom-b', 'custom-c']);
  });

  it('puts the list back when its settings cannot be saved', async () => {
    const { runtime, store } = await setup(scripts, settings);
    store.answer('setScriptSettings', false);
    await expect(runtime.removeImportedScript('custom-b')).resolves.toBe(false);
    expect(ids(store.scripts)).toEqual(['custom-a', 'custom-b', 'custom-c']);
    expect(store.settings).toEqual(settings);
  });

  it.each([
    ['removal', 'Script removal failed', '"B" could not be removed.'],
    ['restore', 'Script restore failed', '"B" could not be restored.'],
  ])('says so when the %s cannot be saved', async (step, title, message) => {
    const { runtime, store, toasts, shown } = await setup(scripts);
    if (step === 'removal') store.answer('setCustomScripts', false);
    await runtime.removeImportedScript('custom-b');
    if (step === 'restore') {
      store.answer('setCustomScripts', false);
      toasts[0]?.action?.onInvoke();
      await flush();
    }
    expect(shown().at(-1)).toEqual(['error', title, message]);
    expect(ids(store.scripts)).toEqual(
      step === 'removal' ? ['custom-a', 'custom-b', 'custom-c'] : ['custom-a', 'custom-c'],
    );
  });

  it('refuses a second custom-script change while one runs', async () => {
    const { runtime, store } = await setup(scripts);
    const release = store.hold('setCustomScripts');
    const first = runtime.removeImportedScript('custom-a');
    expect(runtime.getState().customScriptsBusy).toBe(true);
    await expect(runtime.removeImportedScript('custom-b')).resolves.toBe(false);
    await release();
    await expect(first).resolves.toBe(true);
    expect(runtime.getState().customScriptsBusy).toBe(false);
    expect(ids(store.scripts)).toEqual(['custom-b', 'custom-c']);
  });

  it.each([
    ['a known script', 'custom-b', true, []],
    ['an unknown id', 'custom-x', false, [['error', 'Script removal failed', 'The script could not be removed.']]],
  ])('removes a custom script from the import list: %s', async (_name, id, expected, toastsShown) => {
    const { runtime, store, shown } = await setup(scripts, settings);
    await expect(runtime.removeCustomScript(id)).resolves.toBe(expected);
    expect(ids(store.scripts)).toEqual(expected ? ['custom-a', 'custom-c'] : ids(scripts));
    expect(store.settings).toEqual(settings);
    expect(shown()).toEqual(toastsShown);
  });
});

const bytesOf = (content: string | Uint8Array) =>
  typeof content === 'string' ? new TextEncoder().encode(content) : content;

const file = (
  name: string,
  content: string | Uint8Array | Error,
  size = content instanceof Error ? 0 : bytesOf(content).length,
): ImportFile => ({
  name,
  size,
  lastModified: 1,
  arrayBuffer: () =>
    content instanceof Error ? Promise.reject(content) : Promise.resolve(bytesOf(content).slice().buffer),
});

describe('importing files', () => {
  it.each<[string, ImportFile[], boolean, [string, string, string][], [string, string | null][]]>([
    [
      'a .txt and a .md only',
      [file('notes.txt', 'x'), file('readme.md', 'y')],
      true,
      [['error', 'Script import failed', 'Choose JavaScript (.js) files.']],
      [],
    ],
    [
      'a.js with text and an empty b.js',
      [file('a.js', 'return 1;'), file('b.js', '  \n')],
      true,
      [
        ['none', 'Script added', '"a" was successfully added.'],
        ['error', 'Script import failed', '"b" could not be added.'],
      ],
      [
        ['a', null],
        ['b', 'The file is empty.'],
      ],
    ],
    [
      'names from file names in any case, and an unreadable file',
      [
        file('Tools.JS', 'return 1;'),
        file('.js', 'return 2;'),
        file('x.txt', 'x'),
        file('bad.js', new Error('NotReadableError')),
      ],
      true,
      [
        ['none', 'Scripts added', '2 scripts were successfully added.'],
        ['error', 'Script import failed', '"bad" could not be added.'],
      ],
      [
        ['Tools', null],
        ['Custom script', null],
        ['bad', 'NotReadableError'],
      ],
    ],
    [
      'a file in another encoding and a file over the size limit are refused, the rest added',
      [
        file('latin.js', new Uint8Array([0x72, 0x65, 0x74, 0x75, 0x72, 0x6e, 0x20, 0x27, 0xe9, 0x27])),
        file('huge.js', 'return 1;', 5 * 1024 * 1024),
        file('ok.js', 'return "✓";'),
      ],
      true,
      [
        ['none', 'Script added', '"ok" was successfully added.'],
        ['error', 'Script import failed', '2 scripts could not be added.'],
      ],
      [
        ['latin', 'The file is not UTF-8 text.'],
        ['huge', 'The file is larger than 2 MB.'],
        ['ok', null],
      ],
    ],
    [
      'scripts the store refuses',
      [file('a.js', 'return 1;'), file('b.js', 'return 2;'), file('c.js', ''), file('d.js', '')],
      false,
      [
        ['error', 'Script import failed', '2 scripts could not be added.'],
        ['error', 'Script import failed', '2 scripts could not be added.'],
      ],
      [
        ['c', 'The file is empty.'],
        ['d', 'The file is empty.'],
      ],
    ],
  ])('%s', async (_name, files, stored, toastsShown, rows) => {
    const { runtime, store, shown } = await setup([script('custom-old')]);
    if (!stored) store.answer('setCustomScripts', false);
    await runtime.importFiles(files);
    expect(shown()).toEqual(toastsShown);
    expect(runtime.getState().importRows.map((row) => [row.name, row.error])).toEqual(rows);
    const added = runtime.getState().importRows.filter((row) => row.error === null);
    expect(ids(store.scripts)).toEqual(['custom-old', ...added.map((row) => row.scriptId)]);
    expect(runtime.getState()).toMatchObject({ importing: false, customScriptsBusy: false });
  });

  it('stores a file as read, appends later rows, and drops a row whose script is deleted', async () => {
    const { runtime, store } = await setup();
    await runtime.importFiles([file('one.js', '\n\nreturn 1;\n')]);
    await runtime.importFiles([file('one.js', 'return 2;'), file('two.js', '')]);
    expect(store.scripts.map((s) => [s.name, s.snippetContent])).toEqual([
      ['one', '\n\nreturn 1;\n'],
      ['one', 'return 2;'],
    ]);
    const rows = runtime.getState().importRows;
    expect(rows.map((row) => row.name)).toEqual(['one', 'one', 'two']);
    expect(new Set(rows.map((row) => row.key)).size).toBe(3);
    expect(new Set(store.scripts.map((s) => s.id)).size).toBe(2);

    const [first] = rows;
    await expect(runtime.removeCustomScript(first?.scriptId ?? '')).resolves.toBe(true);
    expect(runtime.getState().importRows.map((row) => row.name)).toEqual(['one', 'two']);
    runtime.dismissImportRow(rows[2]?.key ?? '');
    expect(runtime.getState().importRows.map((row) => row.name)).toEqual(['one']);
  });
});

describe('adding a pasted script', () => {
  it.each<[string, { name: string; code: string }, boolean, [string, string, string]]>([
    [
      'a blank name',
      { name: '  ', code: 'return 1;' },
      true,
      ['error', 'Script import failed', 'Give the script a name before adding it.'],
    ],
    [
      'blank code',
      { name: ' Mine ', code: ' \n ' },
      true,
      ['error', 'Script import failed', '"Mine" could not be added. The file is empty.'],
    ],
    [
      'code over the size limit',
      { name: 'Big', code: `return 1; // ${'é'.repeat(1024 * 1024)}` },
      true,
      ['error', 'Script import failed', '"Big" could not be added. The script is larger than 2 MB.'],
    ],
    [
      'a refused save',
      { name: 'Mine', code: 'return 1;' },
      false,
      ['error', 'Script import failed', '"Mine" could not be added.'],
    ],
  ])('keeps the draft after %s', async (_name, draft, stored, toast) => {
    const { runtime, store, shown } = await setup();
    if (!stored) store.answer('setCustomScripts', false);
    runtime.setPasteDraft(draft);
    await expect(runtime.addPastedScript()).resolves.toBe(false);
    expect(shown()).toEqual([toast]);
    expect(runtime.getState().pasteDraft).toEqual(draft);
    expect(store.scripts).toEqual([]);
  });

  it('stores the trimmed code under the trimmed name and resets the draft to the example', async () => {
    const { runtime, store, shown } = await setup();
    expect(runtime.getState().pasteDraft).toEqual({ name: '', code: EXAMPLE_SCRIPT_CODE });
    expect(EXAMPLE_SCRIPT_CODE).toContain('btoa');
    runtime.setPasteDraft({ name: ' Mine ', code: '\n\n  return input;\n' });
    await expect(runtime.addPastedScript()).resolves.toBe(true);
    expect(store.scripts.map((s) => [s.name, s.snippetContent])).toEqual([['Mine', 'return input;']]);
    expect(shown()).toEqual([['none', 'Script added', '"Mine" was successfully added.']]);
    expect(runtime.getState().pasteDraft).toEqual({ name: '', code: EXAMPLE_SCRIPT_CODE });
  });
});
