import { useId } from 'preact/hooks';
import type { LiveSendSettings } from '../../liveSend/types';
import { notifyAppToast } from '../../toast';
import { Switch } from '../controls/SettingsControls';
import { CloudStatusBadge } from './CloudSaveCard';
import { liveSendErrorToast, liveSendPhaseDisplay, liveSendSwitchDisabled, liveSendSwitchLabel } from './liveSend';
import './connect.css';

export interface LiveSendCardProps {
  settings: LiveSendSettings;
  /** A connect or disconnect of the account runs. */
  busy: boolean;
  restoring: boolean;
  /** A pad without the cloud tab's other cards: the row says what its switch does not do. */
  alone?: boolean;
}

/** The device's Live Send switch and what the realtime link is doing. */
export function LiveSendCard({ settings, busy, restoring, alone = false }: LiveSendCardProps) {
  const labelId = useId();
  const descriptionId = useId();
  const display = liveSendPhaseDisplay(settings);
  const text = display.text ?? '';

  const icon = (
    <CloudStatusBadge
      icon={display.icon}
      text={text}
      onError={() => {
        const toast = liveSendErrorToast(settings, text);
        notifyAppToast({ kind: 'error', surface: 'settings', ...toast });
      }}
    />
  );

  return (
    <section class="settings-card live-send-card" aria-labelledby={labelId}>
      <div class="settings-row">
        <div class="settings-row-main">
          <div class="settings-row-text">
            <div class="settings-label" id={labelId}>
              Live Send
            </div>
            <div class="settings-description" id={descriptionId}>
              Enable Live Send realtime messaging on this device.
            </div>
            {alone && (
              <div class="settings-description">
                This preference only controls this device; it does not change backend availability.
              </div>
            )}
            {display.text !== null && (
              <div class="settings-meta cloud-category-status">
                <span class="cloud-category-text">{display.text}</span>
              </div>
            )}
          </div>
          <div class="settings-row-control">
            {icon}
            <Switch
              checked={settings.enabled}
              label={liveSendSwitchLabel(settings.enabled)}
              describedBy={descriptionId}
              disabled={liveSendSwitchDisabled({ busy, restoring, configured: settings.configured })}
              onChange={(next) => settings.onEnabledChange(next)}
            />
          </div>
        </div>
      </div>
    </section>
  );
}
