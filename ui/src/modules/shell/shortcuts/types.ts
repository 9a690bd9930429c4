import type { HotkeyMap } from '../../../model/hotkeyMap';
import type { AppearanceSettings } from '../../settings/appearance/settings';

/** What the shortcuts need to know about the pad, read afresh on every key press. */
export interface ShortcutInputs {
  /** The stored appearance and hotkey map have been loaded. */
  ready: boolean;
  appearance: AppearanceSettings;
  hotkeys: HotkeyMap;
  settingsOpen: boolean;
  /** The snippet palette is open. */
  pickerOpen: boolean;
  liveSendPickerOpen: boolean;
  liveSendEnabled: boolean;
  hasWorkspace: boolean;
  activeTabId: string | null;
  /** The editor, not the library or the Live Send pane, fills the main area. */
  editorPane: boolean;
}

/** What a handled shortcut does; the view owns each effect. */
export interface ShortcutActions {
  /** Closes the settings dialog and gives the editor the focus back. */
  closeSettings(): void;
  closeLiveSendPicker(): void;
  openLiveSendPicker(): void;
  /** Writes the active tab now rather than when its save timer fires. */
  saveActiveTab(): void;
  newTab(): void;
  closeTab(id: string): void;
  cycleTab(direction: -1 | 1): void;
  openPalette(): void;
  closePalette(): void;
  showEditor(): void;
  highlight(): void;
  updateAppearance(settings: AppearanceSettings): void;
}

/** The script shortcuts: which script a key press is bound to, and running it. */
export interface ScriptShortcutHooks {
  /** The id of the script the event's chord is bound to, or null. */
  match(event: KeyboardEvent): string | null;
  canRun(id: string): boolean;
  /** False when the script could not run, so the key press stays unhandled. */
  run(id: string): boolean;
}

export interface ShortcutEnvironment {
  inputs(): ShortcutInputs;
  actions: ShortcutActions;
  scripts: ScriptShortcutHooks;
}
