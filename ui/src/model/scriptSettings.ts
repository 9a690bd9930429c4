/*
 * Script settings: the snippet ids the user switched off and the shortcuts bound to scripts.
 * Stored natively under the app-state key "scriptSettings" as
 *
 *   { "disabledIds": ["id", ...], "bindings": [{ "id": "snippet id", "hotkey": "CmdOrCtrl+Alt+KeyU" | null }, ...] }
 *
 * with hotkeys in the UI canonical chord form; a binding without a hotkey exists but has no
 * shortcut yet.
 */

export interface ScriptShortcutBinding {
  id: string;
  hotkey: string | null;
}

export interface ScriptSettings {
  disabledIds: string[];
  bindings: ScriptShortcutBinding[];
}

export function emptyScriptSettings(): ScriptSettings {
  return { disabledIds: [], bindings: [] };
}
