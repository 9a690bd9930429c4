import { vi } from 'vitest';
import type { SnippetRuntime, SnippetSnapshot } from '../modules/snippets/runtime';
import type { Snippet } from '../modules/snippets/types';
import type { PreparedBinding, ScriptSettingsRuntime, ScriptSettingsState } from '../modules/settings/scripts/types';
import type { HotkeyMap } from '../model/hotkeyMap';
import { validateScriptSettings } from '../model/scriptSettings';

/**
 * A script settings runtime for the views' tests: its state is whatever the test sets, and every
 * operation is a recorded call that answers success and changes nothing, except the import tab's
 * own state (mode, draft), which it keeps as the real one does.
 */
export function fakeScriptSettingsRuntime(initial: Partial<ScriptSettingsState> = {}) {
  let state: ScriptSettingsState = {
    settings: { disabledIds: [], bindings: [] },
    customScripts: [],
    busyIds: new Set(),
    settingsSaving: false,
    customScriptsBusy: false,
    importing: false,
    restoring: false,
    importMode: 'files',
    importRows: [],
    pasteDraft: { name: '', code: '' },
    ...initial,
  };
  const listeners = new Set<() => void>();
  const set = (patch: Partial<ScriptSettingsState>) => {
    state = { ...state, ...patch };
    for (const listener of [...listeners]) listener();
  };
  const fake = {
    getState: () => state,
    subscribe: (listener: () => void) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    toggle: vi.fn<(id: string, enabled: boolean) => Promise<boolean>>(() => Promise.resolve(true)),
    removeImportedScript: vi.fn<(id: string) => Promise<boolean>>(() => Promise.resolve(true)),
    removeCustomScript: vi.fn<(id: string) => Promise<boolean>>(() => Promise.resolve(true)),
    importFiles: vi.fn<ScriptSettingsRuntime['importFiles']>(() => Promise.resolve()),
    addPastedScript: vi.fn(() => Promise.resolve(true)),
    setImportMode: vi.fn((importMode: ScriptSettingsState['importMode']) => set({ importMode })),
    setPasteDraft: vi.fn((pasteDraft: ScriptSettingsState['pasteDraft']) => set({ pasteDraft })),
    dismissImportRow: vi.fn<(key: string) => void>(),
    // The binding operations change the bindings at once, as a save that succeeds would.
    addBinding: vi.fn((id: string) => {
      if (!state.settings.bindings.some((b) => b.id === id)) {
        set({ settings: { ...state.settings, bindings: [...state.settings.bindings, { id, hotkey: null }] } });
      }
      return Promise.resolve(true);
    }),
    resetBinding: vi.fn((id: string) => {
      const bindings = state.settings.bindings.map((b) => (b.id === id ? { id, hotkey: null } : b));
      set({ settings: { ...state.settings, bindings } });
      return Promise.resolve(true);
    }),
    deleteBinding: vi.fn((id: string) => {
      set({ settings: { ...state.settings, bindings: state.settings.bindings.filter((b) => b.id !== id) } });
      return Promise.resolve(true);
    }),
    prepareBinding: vi.fn((id: string, chord: string, hotkeys: HotkeyMap): PreparedBinding => {
      const bindings = state.settings.bindings.map((b) => (b.id === id ? { id, hotkey: chord } : b));
      const validation = validateScriptSettings({ ...state.settings, bindings }, hotkeys);
      return validation.ok
        ? { ok: true, id, settings: validation.settings }
        : { ok: false, message: validation.issues.map((i) => i.message).join('; '), issues: validation.issues };
    }),
    commitPreparedBinding: vi.fn((prepared: PreparedBinding) => {
      if (!prepared.ok) return Promise.resolve(false);
      set({ settings: prepared.settings });
      return Promise.resolve(true);
    }),
  } satisfies Partial<ScriptSettingsRuntime>;
  return { runtime: fake as Partial<ScriptSettingsRuntime> as ScriptSettingsRuntime, fake, set };
}

/** A snippet runtime that only shows a list. */
export function fakeSnippetRuntime(full: Snippet[]): SnippetRuntime {
  const snapshot = { ready: true, full, enabled: full } as Partial<SnippetSnapshot> as SnippetSnapshot;
  const fake: Partial<SnippetRuntime> = { getSnapshot: () => snapshot, subscribe: () => () => undefined };
  return fake as SnippetRuntime;
}
