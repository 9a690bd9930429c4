import type { HotkeyMap } from '../../../model/hotkeyMap';
import type { ScriptSettings, ScriptSettingsIssue } from '../../../model/scriptSettings';
import type { Snippet } from '../../snippets/types';

/** A file handed to the import, as the file chooser or a drop gives it. */
export interface ImportFile {
  name: string;
  size: number;
  lastModified: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

/** One line of the import list: a script that was added, or a file that could not be. */
export interface ImportRow {
  key: string;
  name: string;
  size: number;
  /** The custom script's id for an added row; null for a failed one. */
  scriptId: string | null;
  /** Why the file could not be added; null for an added row. */
  error: string | null;
}

export type ImportMode = 'files' | 'paste';

export interface ScriptSettingsState {
  settings: ScriptSettings;
  customScripts: Snippet[];
  /** Snippet ids whose script-settings save is in flight. */
  busyIds: ReadonlySet<string>;
  /** A script-settings save is in flight. */
  settingsSaving: boolean;
  /** A custom-script change (import, paste, removal, undo) is in flight. */
  customScriptsBusy: boolean;
  /** A file import is running. */
  importing: boolean;
  /** A restore of defaults runs; every change is refused meanwhile. */
  restoring: boolean;
  /** The Import / Export tab's state, kept while the page lives. */
  importMode: ImportMode;
  importRows: ImportRow[];
  pasteDraft: { name: string; code: string };
}

/** A script shortcut checked and ready to save, or why it cannot be. */
export type PreparedBinding =
  { ok: true; id: string; settings: ScriptSettings } | { ok: false; message: string; issues: ScriptSettingsIssue[] };

/** The settings dialog's script runtime; persistence goes through the snippet runtime. */
export interface ScriptSettingsRuntime {
  getState(): ScriptSettingsState;
  subscribe(listener: () => void): () => void;

  /** Each answers false when refused or when the save failed (after rolling back). */
  toggle(id: string, enabled: boolean): Promise<boolean>;
  addBinding(id: string): Promise<boolean>;
  resetBinding(id: string): Promise<boolean>;
  deleteBinding(id: string): Promise<boolean>;
  /**
   * For the shortcut capture: the current settings with the id bound to the chord, checked
   * against the hotkey map. Saves nothing.
   */
  prepareBinding(id: string, chord: string, hotkeys: HotkeyMap): PreparedBinding;
  /** Saves what prepareBinding answered; false for a failed preparation, a refusal or a failed save. */
  commitPreparedBinding(prepared: PreparedBinding): Promise<boolean>;

  removeImportedScript(id: string): Promise<boolean>;
  removeCustomScript(id: string): Promise<boolean>;
  importFiles(files: readonly ImportFile[]): Promise<void>;
  addPastedScript(): Promise<boolean>;

  setImportMode(mode: ImportMode): void;
  setPasteDraft(draft: { name: string; code: string }): void;
  dismissImportRow(key: string): void;
  /** While a restore of defaults runs, every change is refused. */
  setRestoring(restoring: boolean): void;
}
