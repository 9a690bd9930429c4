import type { SnippetRuntime } from '../../snippets/runtime';
import type { ScriptSettingsRuntime } from './types';

export interface ScriptsTabProps {
  scripts: ScriptSettingsRuntime;
  snippets: SnippetRuntime;
}

/**
 * The Scripts tab below the dialog's header: its toolbar (`settings-toolbar`, the search) and
 * its scrolling body (`settings-body`). The dialog mounts it afresh on every opening.
 */
export function ScriptsTab(_props: ScriptsTabProps) {
  return null;
}
