import type { ScriptSettingsRuntime } from './types';

export interface ImportExportTabProps {
  scripts: ScriptSettingsRuntime;
}

/** The Import / Export tab below the dialog's header: its scrolling body (`settings-body`) with the "Add scripts" card. */
export function ImportExportTab(_props: ImportExportTabProps) {
  return null;
}
