import { useRef, useState } from 'preact/hooks';
import { ConfirmDialog } from '../../dialogs/ConfirmDialog';
import { TitledCard } from '../controls/SettingsControls';
import {
  RESTORE_CONFIRM_BUTTON,
  RESTORE_CONFIRM_CLOSE,
  RESTORE_CONFIRM_HEADING,
  RESTORE_CONFIRM_LABEL,
  RESTORE_CONFIRM_NAME,
  RESTORE_CONFIRM_TEXT,
  RESTORE_DEFAULTS_DESCRIPTION,
  RESTORE_DEFAULTS_LABEL,
  RESTORING_LABEL,
} from './restoreDefaults';

export interface RestoreDefaultsCardProps {
  /** An application reset runs, whoever started it. */
  restoring: boolean;
  /** Something else in the dialog must end first. */
  blocked: boolean;
  /** Runs the reset and reports its failure; settles when it is over (a success reloads the page). */
  onRestore(): Promise<void>;
}

/** The factory reset of this device, behind a confirmation. */
export function RestoreDefaultsCard({ restoring, blocked, onRestore }: RestoreDefaultsCardProps) {
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);
  const buttonRef = useRef<HTMLButtonElement>(null);
  // Read at the press, not from the render: a second press in the same frame must see the first.
  const live = useRef({ busy: false, restoring, blocked });
  live.current.restoring = restoring;
  live.current.blocked = blocked;
  const running = restoring || busy;
  const allowed = () => !live.current.busy && !live.current.restoring && !live.current.blocked;

  const restore = () => {
    setConfirming(false);
    if (!allowed()) return;
    live.current.busy = true;
    setBusy(true);
    void onRestore().finally(() => {
      live.current.busy = false;
      setBusy(false);
    });
  };

  return (
    <>
      <TitledCard
        title={RESTORE_DEFAULTS_LABEL}
        description={RESTORE_DEFAULTS_DESCRIPTION}
        control={
          <button
            ref={buttonRef}
            type="button"
            class="settings-button connect-restore"
            disabled={blocked || running}
            onClick={() => {
              if (allowed()) setConfirming(true);
            }}
          >
            {running ? RESTORING_LABEL : RESTORE_DEFAULTS_LABEL}
          </button>
        }
      />
      {confirming && (
        <ConfirmDialog
          name={RESTORE_CONFIRM_NAME}
          label={RESTORE_CONFIRM_LABEL}
          heading={RESTORE_CONFIRM_HEADING}
          description={RESTORE_CONFIRM_TEXT}
          confirmLabel={RESTORE_CONFIRM_BUTTON}
          closeLabel={RESTORE_CONFIRM_CLOSE}
          confirmDisabled={running}
          focusCancel
          onCancel={() => {
            setConfirming(false);
            // Escape again then closes the settings, as it would have before the confirmation.
            buttonRef.current?.focus();
          }}
          onConfirm={restore}
        />
      )}
    </>
  );
}
