/*
 * The settings dialog's script runtime: switching snippets off, script shortcuts, and adding and
 * removing custom scripts. Persistence goes through the snippet runtime, which owns what the
 * palette and the shortcuts use; this runtime adds what the dialog needs around it: optimistic
 * display while saves are in flight, busy marks, toasts, undo, and the import list.
 */
import { canonicalizeChord } from '../../../model/chords';
import { createCustomScript } from '../../../model/customScripts';
import type { HotkeyMap } from '../../../model/hotkeyMap';
import {
  cloneScriptSettings,
  INVALID_SHORTCUT_SUFFIX,
  type ScriptSettings,
  type ScriptSettingsIssue,
  type ScriptShortcutBinding,
  validateScriptSettings,
} from '../../../model/scriptSettings';
import { OFFLINE_SNIPPETS } from '../../snippets/catalogue';
import type { SnippetRuntime } from '../../snippets/runtime';
import type { Snippet } from '../../snippets/types';
import { type AppToastInput, notifyAppToast } from '../../toast';
import {
  addedToast,
  importRowKey,
  isScriptFileName,
  notAddedMessage,
  quoted,
  readScriptFile,
  SCRIPT_TOO_LARGE,
  scriptNameFromFileName,
  scriptTooLarge,
} from './importRules';
import type {
  ImportFile,
  ImportMode,
  ImportRow,
  PreparedBinding,
  ScriptSettingsRuntime,
  ScriptSettingsState,
} from './types';
import { createListeners } from '../../../model/listeners';

export const SETTINGS_NOT_SAVED_TITLE = 'Script settings could not be saved';
export const CHANGE_REVERTED = 'Your change was reverted.';
export const SCRIPT_ID_REQUIRED = 'A script ID is required';
export const INVALID_SCRIPT_SHORTCUT = 'Invalid script shortcut';
export const REMOVAL_FAILED_TITLE = 'Script removal failed';
export const RESTORE_FAILED_TITLE = 'Script restore failed';
export const REMOVED_TITLE = 'Script removed';
export const UNKNOWN_SCRIPT_NOT_REMOVED = 'The script could not be removed.';
export const IMPORT_FAILED_TITLE = 'Script import failed';
export const CHOOSE_JS_FILES = 'Choose JavaScript (.js) files.';
export const EMPTY_FILE = 'The file is empty.';
export const NAME_REQUIRED = 'Give the script a name before adding it.';

/** The paste editor's starting text: a small script that shows the shape of one. */
export const EXAMPLE_SCRIPT_CODE = OFFLINE_SNIPPETS.find((s) => s.name === 'Base64 Encode')?.snippet_content ?? '';

export interface ScriptSettingsRuntimeOptions {
  snippets: Pick<SnippetRuntime, 'getSnapshot' | 'subscribe' | 'saveScriptSettings' | 'saveCustomScripts'>;
  /** The app's toaster by default. */
  notify?: (toast: AppToastInput) => void;
  /** Reads an imported file; strict UTF-8 within the size limit by default. */
  readFileText?: (file: ImportFile) => Promise<string>;
}

const errorMessage = (error: unknown) => (error instanceof Error ? error.message : String(error));

const withoutBinding = (settings: ScriptSettings, id: string): ScriptShortcutBinding[] =>
  settings.bindings.filter((b) => b.id !== id);

export function createScriptSettingsRuntime(options: ScriptSettingsRuntimeOptions): ScriptSettingsRuntime {
  const { snippets } = options;
  const notify = options.notify ?? ((toast: AppToastInput) => void notifyAppToast(toast));
  const readFileText = options.readFileText ?? readScriptFile;
  const listeners = createListeners();

  const initial = snippets.getSnapshot();
  let state: ScriptSettingsState = {
    settings: initial.settings,
    customScripts: initial.customScripts,
    busyIds: new Set(),
    settingsSaving: false,
    customScriptsBusy: false,
    importing: false,
    restoring: false,
    importMode: 'files',
    importRows: [],
    pasteDraft: { name: '', code: EXAMPLE_SCRIPT_CODE },
  };

  const publish = (patch: Partial<ScriptSettingsState>) => {
    state = { ...state, ...patch };
    listeners.notify();
  };

  // The snippet runtime's lists are the confirmed ones; while a settings save is in flight the
  // dialog keeps showing what the user asked for instead.
  snippets.subscribe(() => {
    const snapshot = snippets.getSnapshot();
    const patch: Partial<ScriptSettingsState> = {};
    if (snapshot.customScripts !== state.customScripts) patch.customScripts = snapshot.customScripts;
    if (!state.settingsSaving && snapshot.settings !== state.settings) patch.settings = snapshot.settings;
    if (Object.keys(patch).length > 0) publish(patch);
  });

  const toast = (input: AppToastInput) => {
    notify({ ...input, surface: 'settings' });
  };
  const errorToast = (title: string, message: string) => {
    toast({ kind: 'error', title, message });
  };

  // ---- script settings ----

  let queue: Promise<unknown> = Promise.resolve();
  let latestSave = 0;

  /** Shows `next` at once and saves it after every earlier save; only the latest save rolls back. */
  async function saveSettings(next: ScriptSettings, id: string): Promise<boolean> {
    const ticket = (latestSave += 1);
    publish({ settings: next, busyIds: new Set([...state.busyIds, id]), settingsSaving: true });
    const run = queue.then(
      () => snippets.saveScriptSettings(next),
      () => snippets.saveScriptSettings(next),
    );
    queue = run.catch(() => undefined);
    let saved = false;
    let failure: string | null = null;
    try {
      saved = await run;
    } catch (error) {
      failure = errorMessage(error);
    }
    if (ticket !== latestSave) return saved;
    // The snippet runtime took back what it could not store, so its settings are the ones in force.
    publish({ settings: snippets.getSnapshot().settings, busyIds: new Set(), settingsSaving: false });
    if (!saved) errorToast(SETTINGS_NOT_SAVED_TITLE, failure ? `${CHANGE_REVERTED} ${failure}` : CHANGE_REVERTED);
    return saved;
  }

  /** A change of one entry, refused during a restore or while another save is in flight. */
  function change(id: string, edit: (settings: ScriptSettings) => ScriptSettings | null): Promise<boolean> {
    if (state.restoring || state.settingsSaving) return Promise.resolve(false);
    const next = edit(cloneScriptSettings(state.settings));
    return next ? saveSettings(next, id) : Promise.resolve(true);
  }

  function prepareBinding(rawId: string, chord: string, hotkeys: HotkeyMap): PreparedBinding {
    const id = rawId.trim();
    if (id === '') return { ok: false, message: SCRIPT_ID_REQUIRED, issues: [] };
    const invalid = (): PreparedBinding => {
      const issue: ScriptSettingsIssue = {
        kind: 'invalid',
        scriptId: id,
        hotkey: chord,
        message: `${id}${INVALID_SHORTCUT_SUFFIX}`,
      };
      return { ok: false, message: issue.message, issues: [issue] };
    };
    let hotkey: string | null;
    try {
      hotkey = canonicalizeChord(chord);
    } catch {
      return invalid();
    }
    if (hotkey === null) return invalid();
    const settings = cloneScriptSettings(state.settings);
    const index = settings.bindings.findIndex((b) => b.id === id);
    if (index >= 0) settings.bindings[index] = { id, hotkey };
    else settings.bindings.push({ id, hotkey });
    const validation = validateScriptSettings(settings, hotkeys);
    if (!validation.ok) {
      const message = validation.issues.map((i) => i.message).join('; ') || INVALID_SCRIPT_SHORTCUT;
      return { ok: false, message, issues: validation.issues };
    }
    return { ok: true, id, settings: validation.settings };
  }

  function commitPreparedBinding(prepared: PreparedBinding): Promise<boolean> {
    if (!prepared.ok || state.restoring) return Promise.resolve(false);
    return saveSettings(prepared.settings, prepared.id);
  }

  // ---- custom scripts ----

  /** Runs one custom-script change at a time, none during a restore. */
  async function exclusive<T>(
    refused: T,
    work: () => Promise<T>,
    patch: Partial<ScriptSettingsState> = {},
  ): Promise<T> {
    if (state.restoring || state.customScriptsBusy) return refused;
    publish({ ...patch, customScriptsBusy: true });
    try {
      return await work();
    } finally {
      publish({ customScriptsBusy: false, ...(patch.importing ? { importing: false } : {}) });
    }
  }

  const scriptList = () => snippets.getSnapshot().customScripts;
  const takenIds = () => {
    const snapshot = snippets.getSnapshot();
    return new Set([...snapshot.full, ...snapshot.customScripts].map((s) => s.id));
  };

  function removeImportedScript(id: string): Promise<boolean> {
    return exclusive(false, async () => {
      const list = scriptList();
      const index = list.findIndex((s) => s.id === id);
      const script = list[index];
      if (!script) return false;
      const before = state.settings;
      const wasDisabled = before.disabledIds.includes(id);
      const bindingIndex = before.bindings.findIndex((b) => b.id === id);
      const found = before.bindings[bindingIndex];
      const formerBinding = found ? { ...found } : null;

      if (!(await snippets.saveCustomScripts(list.filter((s) => s.id !== id)))) {
        errorToast(REMOVAL_FAILED_TITLE, `${quoted(script.name)} could not be removed.`);
        return false;
      }
      if (wasDisabled || formerBinding) {
        const next = cloneScriptSettings(state.settings);
        next.disabledIds = next.disabledIds.filter((d) => d !== id);
        next.bindings = withoutBinding(next, id);
        if (!(await saveSettings(next, id))) {
          await snippets.saveCustomScripts(list);
          return false;
        }
      }
      toast({
        kind: 'undo',
        title: REMOVED_TITLE,
        message: `${quoted(script.name)} was removed.`,
        action: {
          label: 'Undo',
          onInvoke: () => void undoRemoval(script, index, wasDisabled, formerBinding, bindingIndex),
        },
      });
      return true;
    });
  }

  function undoRemoval(
    script: Snippet,
    index: number,
    wasDisabled: boolean,
    formerBinding: ScriptShortcutBinding | null,
    bindingIndex: number,
  ): Promise<boolean> {
    return exclusive(false, async () => {
      const list = scriptList();
      if (!list.some((s) => s.id === script.id)) {
        const restored = [...list];
        restored.splice(Math.min(index, restored.length), 0, script);
        if (!(await snippets.saveCustomScripts(restored))) {
          errorToast(RESTORE_FAILED_TITLE, `${quoted(script.name)} could not be restored.`);
          return false;
        }
      }
      const current = state.settings;
      const isDisabled = current.disabledIds.includes(script.id);
      const currentBinding = current.bindings.find((b) => b.id === script.id) ?? null;
      const sameBinding = currentBinding?.hotkey === formerBinding?.hotkey && !currentBinding === !formerBinding;
      if (isDisabled === wasDisabled && sameBinding) return true;
      const next = cloneScriptSettings(current);
      if (isDisabled !== wasDisabled) {
        next.disabledIds = wasDisabled
          ? [...next.disabledIds, script.id]
          : next.disabledIds.filter((d) => d !== script.id);
      }
      if (!sameBinding) {
        next.bindings = withoutBinding(next, script.id);
        if (formerBinding) next.bindings.splice(Math.min(bindingIndex, next.bindings.length), 0, { ...formerBinding });
      }
      if (state.restoring) return false;
      return saveSettings(next, script.id);
    });
  }

  function removeCustomScript(id: string): Promise<boolean> {
    return exclusive(false, async () => {
      const list = scriptList();
      const script = list.find((s) => s.id === id);
      if (!script) {
        errorToast(REMOVAL_FAILED_TITLE, UNKNOWN_SCRIPT_NOT_REMOVED);
        return false;
      }
      if (!(await snippets.saveCustomScripts(list.filter((s) => s.id !== id)))) {
        errorToast(REMOVAL_FAILED_TITLE, `${quoted(script.name)} could not be removed.`);
        return false;
      }
      publish({ importRows: state.importRows.filter((row) => row.scriptId !== id) });
      return true;
    });
  }

  async function importFiles(files: readonly ImportFile[]): Promise<void> {
    if (state.restoring || state.customScriptsBusy) return;
    const scriptFiles = files.filter((file) => isScriptFileName(file.name));
    if (scriptFiles.length === 0) {
      errorToast(IMPORT_FAILED_TITLE, CHOOSE_JS_FILES);
      return;
    }
    await exclusive(
      undefined,
      async () => {
        const taken = takenIds();
        const now = Date.now();
        const rows: ImportRow[] = [];
        const created: Snippet[] = [];
        for (const [index, file] of scriptFiles.entries()) {
          const row: ImportRow = {
            key: importRowKey(file, now, index),
            name: scriptNameFromFileName(file.name),
            size: file.size,
            scriptId: null,
            error: null,
          };
          rows.push(row);
          let text: string;
          try {
            text = await readFileText(file);
          } catch (error) {
            row.error = errorMessage(error);
            continue;
          }
          if (text.trim() === '') {
            row.error = EMPTY_FILE;
            continue;
          }
          const script = createCustomScript(row.name, text, taken);
          taken.add(script.id);
          created.push(script);
          row.scriptId = script.id;
        }

        let listed = rows.filter((row) => row.error !== null);
        if (created.length > 0) {
          const names = created.map((s) => s.name);
          if (await snippets.saveCustomScripts([...scriptList(), ...created])) {
            listed = rows;
            const added = addedToast(names);
            toast({ title: added.title, message: added.message });
          } else {
            errorToast(IMPORT_FAILED_TITLE, notAddedMessage(names));
          }
        }
        const failed = rows.filter((row) => row.error !== null);
        if (failed.length > 0) {
          errorToast(IMPORT_FAILED_TITLE, notAddedMessage(failed.map((row) => row.name)));
        }
        publish({ importRows: [...state.importRows, ...listed] });
      },
      { importing: true },
    );
  }

  function addPastedScript(): Promise<boolean> {
    return exclusive(false, async () => {
      const name = state.pasteDraft.name.trim();
      if (name === '') {
        errorToast(IMPORT_FAILED_TITLE, NAME_REQUIRED);
        return false;
      }
      const code = state.pasteDraft.code.trim();
      if (code === '') {
        errorToast(IMPORT_FAILED_TITLE, `${notAddedMessage([name])} ${EMPTY_FILE}`);
        return false;
      }
      if (scriptTooLarge(code)) {
        errorToast(IMPORT_FAILED_TITLE, `${notAddedMessage([name])} ${SCRIPT_TOO_LARGE}`);
        return false;
      }
      const script = createCustomScript(name, code, takenIds());
      if (!(await snippets.saveCustomScripts([...scriptList(), script]))) {
        errorToast(IMPORT_FAILED_TITLE, notAddedMessage([name]));
        return false;
      }
      const added = addedToast([name]);
      toast({ title: added.title, message: added.message });
      publish({ pasteDraft: { name: '', code: EXAMPLE_SCRIPT_CODE } });
      return true;
    });
  }

  return {
    getState: () => state,
    subscribe: (listener) => listeners.add(listener),

    toggle: (id, enabled) =>
      change(id, (settings) => {
        const disabled = settings.disabledIds.includes(id);
        if (disabled === !enabled) return null;
        settings.disabledIds = enabled ? settings.disabledIds.filter((d) => d !== id) : [...settings.disabledIds, id];
        return settings;
      }),
    addBinding(id) {
      const trimmed = id.trim();
      if (trimmed === '') {
        errorToast(SETTINGS_NOT_SAVED_TITLE, SCRIPT_ID_REQUIRED);
        return Promise.resolve(false);
      }
      return change(trimmed, (settings) => {
        if (settings.bindings.some((b) => b.id === trimmed)) return null;
        settings.bindings.push({ id: trimmed, hotkey: null });
        return settings;
      });
    },
    resetBinding: (id) =>
      change(id, (settings) => {
        const binding = settings.bindings.find((b) => b.id === id);
        if (!binding || binding.hotkey === null) return null;
        binding.hotkey = null;
        return settings;
      }),
    deleteBinding: (id) =>
      change(id, (settings) => {
        if (!settings.bindings.some((b) => b.id === id)) return null;
        settings.bindings = withoutBinding(settings, id);
        return settings;
      }),
    prepareBinding,
    commitPreparedBinding,

    removeImportedScript,
    removeCustomScript,
    importFiles,
    addPastedScript,

    setImportMode(mode: ImportMode) {
      if (mode !== state.importMode) publish({ importMode: mode });
    },
    setPasteDraft(draft) {
      publish({ pasteDraft: { name: draft.name, code: draft.code } });
    },
    dismissImportRow(key) {
      publish({ importRows: state.importRows.filter((row) => row.key !== key) });
    },
    setRestoring(restoring) {
      if (restoring !== state.restoring) publish({ restoring });
    },
  };
}
