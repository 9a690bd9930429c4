import type { HotkeyMap } from '../../model/hotkeyMap';
import { normalizeCustomScripts } from '../../model/customScripts';
import {
  emptyScriptSettings,
  normalizeScriptSettings,
  type ScriptSettings,
  validateScriptSettings,
} from '../../model/scriptSettings';
import type { ScriptsSlice } from '../../platform/scriptsSlice';
import type { EditorRange } from '../editor/types';
import { composeSnippetList, filterEnabledSnippets } from './model';
import type { Snippet } from './types';
import { createListeners } from '../../model/listeners';

/** Where a run reads its text and puts its answer: the workspace runtime in the pad. */
export interface RunTarget {
  /** The editor's run range now, or null when no editor is attached. */
  runRange(): EditorRange | null;
  /** The id of the active tab and its latest text, or null before the workspace loaded. */
  activeTab(): { id: string; document: string } | null;
  /** False when no editor could take the text. */
  replace(range: EditorRange, text: string): boolean;
}

export interface SnippetRunner {
  run(
    code: string,
    input: string,
    mode: Snippet['mode'],
  ): Promise<{ ok: true; text: string } | { ok: false; error: string }>;
}

export interface SnippetSnapshot {
  ready: boolean;
  /** Catalogue, bookmarked cloud snippets and custom scripts, merged and sorted. */
  full: Snippet[];
  /** What the palette offers: the full list without the disabled ids. */
  enabled: Snippet[];
  /** The script settings in force: disabled ids and script shortcuts. */
  settings: ScriptSettings;
  /** The user's own scripts, in their stored order. */
  customScripts: Snippet[];
}

/** A run range together with the tab it was taken from. */
export interface CapturedRange {
  tabId: string;
  range: EditorRange;
}

export const STALE_RUN_MESSAGE = 'The text changed while the snippet ran, so it was left as it is.';
export const NO_EDITOR_MESSAGE = 'Open a tab to run a snippet.';
export const SCRIPT_SETTINGS_NOT_SAVED = 'The local script settings could not be saved';
export const CUSTOM_SCRIPTS_NOT_SAVED = 'Custom scripts could not be saved';

export type ScriptStore = Pick<
  ScriptsSlice,
  'getCustomScripts' | 'setCustomScripts' | 'getScriptSettings' | 'setScriptSettings'
>;

export interface SnippetRuntimeOptions {
  catalogue: readonly Snippet[];
  runner: SnippetRunner;
  target: RunTarget;
  /** Shows a failure in the status line. */
  report: (message: string) => void;
  /** Where the custom scripts and script settings are kept; without one they live in memory. */
  store?: ScriptStore;
  /** The hotkey map in force, which script shortcuts must not collide with; the defaults without one. */
  hotkeys?: () => HotkeyMap;
  /** False while a local data reset runs: script settings and custom scripts are not saved then. */
  canMutateLocalData?: () => boolean;
}

export interface SnippetRuntime {
  subscribe(listener: () => void): () => void;
  getSnapshot(): SnippetSnapshot;
  setRemoteBookmarks(snippets: readonly Snippet[]): void;
  clearRemoteBookmarks(): void;
  /** The range a palette run will use, taken when the palette opens; null when there is none. */
  capture(): CapturedRange | null;
  /** Runs a snippet over a captured range; settles when its answer was applied or reported. */
  run(snippet: Snippet, captured: CapturedRange): Promise<void>;
  /** Runs a bound script over the editor's current run range; false when it cannot run. */
  runAssigned(id: string): boolean;
  /**
   * Validates the settings against the hotkey map, shows them and stores them. False when they
   * collide or the store refused them (both reported in the status line, the latter rolled
   * back); rejects, after rolling back, when the store call itself failed. Refused (false, nothing
   * shown) while a local data reset runs.
   */
  saveScriptSettings(next: ScriptSettings): Promise<boolean>;
  /**
   * Shows the list and stores it; false when it could not be stored (reported, rolled back) or
   * while a local data reset runs (nothing shown).
   */
  saveCustomScripts(list: readonly Snippet[]): Promise<boolean>;
}

const errorMessage = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function createSnippetRuntime(options: SnippetRuntimeOptions): SnippetRuntime {
  const { catalogue, runner, target, report } = options;
  const { store } = options;
  const listeners = createListeners();
  let remote: readonly Snippet[] | null = null;
  let settings: ScriptSettings = emptyScriptSettings();
  let customScripts: Snippet[] = [];
  // A save made before the stored values came in is newer than what the reads answer; if it
  // fails, it falls back to what they answered.
  let settingsSaved = false;
  let scriptsSaved = false;
  let loaded: { settings: ScriptSettings; customScripts: Snippet[] } | null = null;
  let snapshot = build(false);

  function build(ready: boolean): SnippetSnapshot {
    const full = composeSnippetList(catalogue, remote, customScripts);
    return {
      ready,
      full,
      enabled: filterEnabledSnippets(full, settings.disabledIds),
      settings,
      customScripts,
    };
  }
  const publish = (ready = snapshot.ready) => {
    snapshot = build(ready);
    listeners.notify();
  };

  if (store) {
    // Each read stands alone: unreadable settings must not hide the user's scripts, nor the
    // reverse.
    void Promise.all([
      store.getScriptSettings().catch(() => emptyScriptSettings()),
      store.getCustomScripts().catch(() => []),
    ]).then(([storedSettings, storedScripts]) => {
      loaded = {
        settings: normalizeScriptSettings(storedSettings),
        customScripts: normalizeCustomScripts(storedScripts),
      };
      if (!settingsSaved) settings = loaded.settings;
      if (!scriptsSaved) customScripts = loaded.customScripts;
      publish(true);
    });
  } else {
    snapshot = build(true);
  }

  const canMutateLocalData = options.canMutateLocalData ?? (() => true);

  async function saveScriptSettings(next: ScriptSettings): Promise<boolean> {
    if (!canMutateLocalData()) return false;
    const validation = validateScriptSettings(next, options.hotkeys?.());
    if (!validation.ok) {
      report(validation.issues.map((issue) => issue.message).join('; '));
      return false;
    }
    const wasLoaded = loaded !== null;
    const previous = settings;
    const shown = validation.settings;
    settings = shown;
    settingsSaved = true;
    publish();
    if (!store) return true;
    // A later save may have been shown meanwhile; only the one still shown is taken back.
    const rollBack = (message: string) => {
      report(message);
      if (settings !== shown) return;
      settings = loaded && !wasLoaded ? loaded.settings : previous;
      if (!loaded) settingsSaved = false;
      publish();
    };
    let stored: boolean;
    try {
      stored = await store.setScriptSettings(shown);
    } catch (error) {
      rollBack(errorMessage(error));
      throw error;
    }
    if (!stored) rollBack(SCRIPT_SETTINGS_NOT_SAVED);
    return stored;
  }

  async function saveCustomScripts(list: readonly Snippet[]): Promise<boolean> {
    if (!canMutateLocalData()) return false;
    const wasLoaded = loaded !== null;
    const previous = customScripts;
    const shown = normalizeCustomScripts(list);
    customScripts = shown;
    scriptsSaved = true;
    publish();
    if (!store) return true;
    let stored: boolean;
    let failure = CUSTOM_SCRIPTS_NOT_SAVED;
    try {
      stored = await store.setCustomScripts(shown);
    } catch (error) {
      stored = false;
      failure = errorMessage(error) || CUSTOM_SCRIPTS_NOT_SAVED;
    }
    if (!stored) {
      report(failure);
      if (customScripts === shown) {
        customScripts = loaded && !wasLoaded ? loaded.customScripts : previous;
        if (!loaded) scriptsSaved = false;
        publish();
      }
    }
    return stored;
  }

  const capture = (): CapturedRange | null => {
    const tab = target.activeTab();
    const range = target.runRange();
    return tab && range ? { tabId: tab.id, range: { ...range } } : null;
  };

  async function run(snippet: Snippet, captured: CapturedRange): Promise<void> {
    const outcome = await runner.run(snippet.snippetContent, captured.range.input, snippet.mode);
    if (!outcome.ok) {
      report(outcome.error);
      return;
    }
    // The run took time: apply the answer only where the text it was computed from still is,
    // never at offsets that now mean something else.
    const tab = target.activeTab();
    const { start, end, input } = captured.range;
    if (tab?.id !== captured.tabId || tab.document.slice(start, end) !== input) {
      report(STALE_RUN_MESSAGE);
      return;
    }
    if (!target.replace(captured.range, outcome.text)) report(NO_EDITOR_MESSAGE);
  }

  return {
    subscribe: (listener) => listeners.add(listener),
    getSnapshot: () => snapshot,
    setRemoteBookmarks(snippets) {
      remote = [...snippets];
      publish();
    },
    clearRemoteBookmarks() {
      remote = null;
      publish();
    },
    capture,
    run,
    runAssigned(id) {
      const snippet = snapshot.full.find((s) => s.id === id);
      if (!snippet || !snippet.isExecutable || settings.disabledIds.includes(id)) return false;
      const captured = capture();
      if (!captured) return false;
      void run(snippet, captured);
      return true;
    },
    saveScriptSettings,
    saveCustomScripts,
  };
}
