import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultHotkeyMap } from '../../model/hotkeyMap';
import type { Snippet } from '../../model/snippet';
import { createZestBridge } from '../../platform/bridge';
import { FakeScriptStore } from '../../test/fakeScriptStore';
import { FakeSlice } from '../../test/fakeSlice';
import { deferred, FakeTransport } from '../../test/fakeTransport';
import { createPreferenceRuntime, type PreferenceRuntime } from '../settings/preferences/runtime';
import { createSnippetRuntime, type SnippetRuntime } from '../snippets/runtime';
import { createWorkspaceRuntime, type WorkspaceRuntime } from '../workspace/runtime';
import { createPadReset, type PadReset, RESET_NOT_BOUND } from './appReset';

class MemoryStorage {
  readonly items = new Map<string, string>();
  writes = 0;
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.writes += 1;
    this.items.set(key, value);
  }
}

const custom: Snippet = {
  id: 'custom-1',
  name: 'Mine',
  comment: '',
  snippetContent: 'return input',
  isExecutable: true,
  isBookmarked: false,
  mode: 'native',
};

/** Lets every settled promise chain run, and every timer that is due by then. */
const settle = async (ms = 0) => {
  await vi.advanceTimersByTimeAsync(ms);
  for (let i = 0; i < 50; i += 1) await Promise.resolve();
};

interface Pad {
  reset: PadReset;
  workspace: WorkspaceRuntime;
  slice: FakeSlice;
  snippets: SnippetRuntime;
  scriptStore: FakeScriptStore;
  preferences: PreferenceRuntime;
  appearanceStorage: MemoryStorage;
  localChanges: number;
  reloads: number;
  /** Answers the native reset the test is holding. */
  answerReset(result: boolean): Promise<void>;
}

async function makePad(): Promise<Pad> {
  const env = {
    markLocalAppReset: () => true,
    clearLocalAppReset: () => undefined,
    reloadApp: () => void (pad.reloads += 1),
  };
  const reset = createPadReset(env);
  const { canMutateLocalData } = reset;
  const slice = new FakeSlice({
    tabs: [{ id: 'a', title: 'Alpha', document: 'alpha', highlights: [] }],
    activeTabId: 'a',
  });
  const workspace = createWorkspaceRuntime({
    bridge: { workspace: slice },
    requestFrame: (callback) => callback(),
    canMutateLocalData,
  });
  const scriptStore = new FakeScriptStore();
  const snippets = createSnippetRuntime({
    catalogue: [],
    runner: { run: () => Promise.resolve({ ok: false, error: 'no sandbox here' }) },
    report: () => undefined,
    target: { runRange: () => null, activeTab: () => null, replace: () => false },
    store: scriptStore,
    canMutateLocalData,
  });
  const appearanceStorage = new MemoryStorage();
  const bridge = createZestBridge(new FakeTransport());
  const preferences = createPreferenceRuntime({
    hotkeys: bridge.hotkeys,
    window: bridge.window,
    storage: appearanceStorage,
    canMutateLocalData,
  });
  let answer = deferred<boolean>();
  const pad: Pad = {
    reset,
    workspace,
    slice,
    snippets,
    scriptStore,
    preferences,
    appearanceStorage,
    localChanges: 0,
    reloads: 0,
    async answerReset(result) {
      answer.resolve(result);
      answer = deferred<boolean>();
      await settle();
    },
  };
  preferences.onLocalChange(() => (pad.localChanges += 1));
  reset.bind({
    quiesceWorkspace: () => workspace.quiesce(),
    quiescePreferenceCloud: () => undefined,
    recoverPreferenceCloudAfterFailure: () => undefined,
    resetLocalData: () => answer.promise,
  });
  await settle();
  return pad;
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

/** Every writer of local data the pad has, with what it leaves behind when it writes. */
const writers: { name: string; write(pad: Pad): void; written(pad: Pad): number }[] = [
  {
    name: 'a new tab',
    write: (pad) => pad.workspace.create(),
    written: (pad) => pad.slice.workspaceWrites.length,
  },
  {
    name: 'a renamed tab',
    write: (pad) => pad.workspace.rename('a', 'Renamed'),
    written: (pad) => pad.slice.workspaceWrites.length,
  },
  {
    name: 'typing in the editor',
    write: (pad) => pad.workspace.editorChange('a', () => ({ text: 'typed', highlights: [] })),
    written: (pad) => pad.slice.workspaceWrites.length,
  },
  {
    name: 'closing a tab into the Library',
    write: (pad) => void pad.workspace.close('a'),
    written: (pad) => pad.slice.noteWrites.length + pad.slice.workspaceWrites.length,
  },
  {
    name: 'a script-settings save',
    write: (pad) => void pad.snippets.saveScriptSettings({ disabledIds: ['upper'], bindings: [] }),
    written: (pad) => pad.scriptStore.writes.length,
  },
  {
    name: 'a custom-script save',
    write: (pad) => void pad.snippets.saveCustomScripts([custom]),
    written: (pad) => pad.scriptStore.writes.length,
  },
  {
    name: 'an appearance change',
    write: (pad) => pad.preferences.updateAppearance({ ...pad.preferences.appearance, fontColor: '#abcdef' }),
    written: (pad) => pad.appearanceStorage.writes + pad.localChanges,
  },
  {
    name: 'a font size shortcut',
    write: (pad) => pad.preferences.increaseFontSize(),
    written: (pad) => pad.appearanceStorage.writes + pad.localChanges,
  },
  {
    name: 'a hotkey map change',
    write: (pad) => pad.preferences.updateHotkeys(defaultHotkeyMap()),
    written: (pad) => pad.localChanges,
  },
];

describe('local writers while the app reset runs', () => {
  it.each(writers)('$name is refused until a reset that changed nothing is over', async ({ write, written }) => {
    const pad = await makePad();
    const before = written(pad);

    const outcome = pad.reset.restoreAppDefaults();
    await settle();
    expect(pad.reset.canMutateLocalData()).toBe(false);
    expect(pad.reset.isRunning()).toBe(true);
    write(pad);
    await settle(2_000);
    expect(written(pad)).toBe(before);

    await pad.answerReset(false);
    await expect(outcome).resolves.toBe(false);
    expect(pad.reset.isRunning()).toBe(false);
    write(pad);
    await settle(2_000);
    expect(written(pad)).toBeGreaterThan(before);
  });

  it('writes what was typed before the reset once, during its quiesce, and nothing after a success', async () => {
    const pad = await makePad();
    pad.workspace.editorChange('a', () => ({ text: 'typed before', highlights: [] }));

    const outcome = pad.reset.restoreAppDefaults();
    await settle();
    expect(pad.slice.workspaceWrites.map((w) => w.tabs[0]?.document)).toEqual(['typed before']);

    await pad.answerReset(true);
    await expect(outcome).resolves.toBe(true);
    expect(pad.reloads).toBe(1);
    // Reloading: the page stays closed to writes until it is gone.
    pad.workspace.editorChange('a', () => ({ text: 'typed after', highlights: [] }));
    void pad.workspace.flushFromEditor();
    await settle(2_000);
    expect(pad.slice.workspaceWrites).toHaveLength(1);
    expect(pad.reset.canMutateLocalData()).toBe(false);
  });

  it('tells its listeners when it starts and when it is recovered from', async () => {
    const pad = await makePad();
    const seen: boolean[] = [];
    pad.reset.subscribe(() => seen.push(pad.reset.isRunning()));
    const outcome = pad.reset.restoreAppDefaults();
    await settle();
    await pad.answerReset(false);
    await outcome;
    expect(seen).toEqual([true, false]);
  });

  it('answers a second request while one runs with false, without a second native reset', async () => {
    const pad = await makePad();
    const first = pad.reset.restoreAppDefaults();
    await settle();
    await expect(pad.reset.restoreAppDefaults()).resolves.toBe(false);
    await pad.answerReset(true);
    await expect(first).resolves.toBe(true);
    expect(pad.reloads).toBe(1);
  });

  it('refuses to run before the page bound its parts', async () => {
    const reset = createPadReset({
      markLocalAppReset: () => true,
      clearLocalAppReset: () => undefined,
      reloadApp: () => undefined,
    });
    await expect(reset.restoreAppDefaults()).rejects.toThrow(RESET_NOT_BOUND);
    expect(reset.canMutateLocalData()).toBe(true);
  });
});
