import type { PreferenceRuntime } from '../preferences/runtime';
import type { ScriptSettingsRuntime } from '../scripts/types';
import type { SnippetRuntime } from '../../snippets/runtime';

export interface SettingsDialogProps {
  preferences: PreferenceRuntime;
  snippets: SnippetRuntime;
  scripts: ScriptSettingsRuntime;
  /** Escape, the backdrop or the window shrinking below the minimum; the caller refocuses the editor. */
  onClose(): void;
}

/** The settings dialog: a sidebar of tabs over the pad. */
export function SettingsDialog(_props: SettingsDialogProps) {
  return null;
}
