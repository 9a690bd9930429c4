import { useId } from 'preact/hooks';
import { TitledCard } from '../controls/SettingsControls';
import { useRuntimeState } from '../controls/useRuntimeState';
import type { CloudSettingsActionsRuntime } from './actions';
import { CloudSaveCard } from './CloudSaveCard';
import type { LiveSendSettings } from '../../liveSend/types';
import { LiveSendCard } from './LiveSendCard';
import { RestoreDefaultsCard } from './RestoreDefaultsCard';
import type { CloudSettings } from './cloudSettings';
import { connectionBadge, keyEntry } from './connection';
import './connect.css';

export interface ConnectTabProps {
  cloud: CloudSettings;
  actions: CloudSettingsActionsRuntime;
  keyPrefix: string;
  restoring: boolean;
  /** Live Send's settings, when this build offers its switch. */
  liveSend?: LiveSendSettings | undefined;
  /** The factory reset, when the page offers one. */
  restoreDefaults?: RestoreDefaultsRequest | undefined;
}

export interface RestoreDefaultsRequest {
  /** Something outside this tab that a reset must not run over is in progress. */
  blocked: boolean;
  onRestore(): Promise<void>;
}

/** The Connect tab: the account's API key, the state of the connection and what this device saves. */
export function ConnectTab({ cloud, actions, keyPrefix, restoring, liveSend, restoreDefaults }: ConnectTabProps) {
  const { connection, accountId } = useRuntimeState(cloud);
  const { apiKey, busyAction, saveInFlight, switching } = useRuntimeState(actions);
  const cloudBusy = busyAction !== null || saveInFlight || switching.length > 0;
  const keyLabelId = useId();
  const badge = connectionBadge(connection, busyAction);
  const entry = keyEntry({
    connection,
    busyAction,
    typedKey: apiKey,
    restoring,
    actionsAvailable: cloud.actions !== null,
    keyPrefix,
  });
  const press = () => void (entry.button.action === 'connect' ? actions.connect() : actions.disconnect());

  return (
    <div class="settings-body">
      <TitledCard
        title="Cloud connection"
        description="Connect Zest to your account for cloud features."
        control={
          <span class={`connect-badge connect-badge-${badge.tone}`} role="status">
            {badge.text}
          </span>
        }
      >
        <form
          class="settings-row connect-key"
          onSubmit={(event) => {
            event.preventDefault();
            if (!entry.button.disabled && entry.button.action === 'connect') press();
          }}
        >
          <label class="settings-label connect-key-label" id={keyLabelId} for={`${keyLabelId}-field`}>
            API key
          </label>
          <div class="connect-key-line">
            {entry.field.kind === 'entry' ? (
              <input
                id={`${keyLabelId}-field`}
                class="settings-input connect-key-field"
                type="password"
                autocomplete="off"
                spellcheck={false}
                placeholder={entry.field.placeholder}
                value={apiKey}
                disabled={entry.fieldDisabled}
                onInput={(event) => actions.setApiKey(event.currentTarget.value)}
              />
            ) : (
              <input
                id={`${keyLabelId}-field`}
                class="settings-input connect-key-field"
                type="text"
                readOnly
                value={entry.field.text}
                disabled={entry.fieldDisabled}
              />
            )}
            <button
              type={entry.button.action === 'connect' ? 'submit' : 'button'}
              class={`settings-button${entry.button.action === 'connect' ? ' settings-button-primary' : ''}`}
              disabled={entry.button.disabled}
              onClick={entry.button.action === 'disconnect' ? press : undefined}
            >
              {entry.button.label}
            </button>
          </div>
          {connection.error !== null ? (
            <div class="settings-meta connect-error">{connection.error}</div>
          ) : (
            connection.connected &&
            accountId !== null && <div class="settings-meta connect-account">Zest ID {accountId}</div>
          )}
        </form>
      </TitledCard>
      <CloudSaveCard cloud={cloud} actions={actions} restoring={restoring} />
      {liveSend && <LiveSendCard settings={liveSend} busy={busyAction !== null} restoring={restoring} />}
      {restoreDefaults && (
        <RestoreDefaultsCard
          restoring={restoring}
          blocked={restoreDefaults.blocked || cloudBusy}
          onRestore={restoreDefaults.onRestore}
        />
      )}
    </div>
  );
}
