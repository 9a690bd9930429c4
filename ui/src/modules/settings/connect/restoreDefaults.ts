/*
 * "Restore app defaults" as the settings show it: its texts, when the button must wait, and how
 * the outcome of the application reset reaches the user. The reset itself belongs to the page
 * (it stops the pad's writers and reloads); the settings only ask for it.
 */
import type { AppToastInput } from '../../toast';

export const RESTORE_DEFAULTS_LABEL = 'Restore app defaults';
export const RESTORE_DEFAULTS_DESCRIPTION =
  'Clear this device’s workspace, Library, shortcuts, appearance, and Cloud save state.';
export const RESTORING_LABEL = 'Restoring…';
export const RESTORE_CONFIRM_NAME = 'Restore app defaults';
export const RESTORE_CONFIRM_CLOSE = 'Close restore confirmation';
export const RESTORE_CONFIRM_LABEL = 'Restore app defaults';
export const RESTORE_CONFIRM_HEADING = 'Factory reset';
export const RESTORE_CONFIRM_TEXT =
  'This clears your local workspace, Library, shortcuts, appearance, and Cloud save state. Your account stays untouched.';
export const RESTORE_CONFIRM_BUTTON = 'Restore';
export const RESTORE_DEFAULTS_FAILED_TITLE = 'Restore failed';
export const RESET_NOT_COMPLETED = 'The local reset could not be completed';
export const restoreDefaultsFailedMessage = (message: string) => `Couldn’t restore app defaults: ${message}`;

/** What else in the dialog a factory reset must not run over. */
export interface RestoreBlockers {
  /** A connect or disconnect, a category switch or a cloud save runs. */
  cloudBusy: boolean;
  /** The shortcut settings apply a map or load a snapshot. */
  shortcutsBusy: boolean;
  /** A shortcut is being recorded, or its recording is still being applied. */
  capturing: boolean;
  /** A script-settings save runs. */
  scriptSettingsSaving: boolean;
  /** A script import runs. */
  importing: boolean;
  /** A restore already runs. */
  restoring: boolean;
}

export const isRestoreBlocked = (blockers: RestoreBlockers): boolean => Object.values(blockers).some(Boolean);

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));

/**
 * Runs the application reset and tells the user when it did not happen. A successful reset
 * reloads the page, so it needs no word of its own.
 */
export async function restoreAppDefaults(
  reset: () => Promise<boolean>,
  notify: (toast: AppToastInput) => void,
): Promise<void> {
  let failure: string | null = null;
  try {
    if (!(await reset())) failure = RESET_NOT_COMPLETED;
  } catch (error) {
    failure = messageOf(error);
  }
  if (failure === null) return;
  notify({ kind: 'error', title: RESTORE_DEFAULTS_FAILED_TITLE, message: restoreDefaultsFailedMessage(failure) });
}
