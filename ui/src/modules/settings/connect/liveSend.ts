/*
 * The Connect tab's Live Send row, free of any framework: what its status line says and when its
 * switch can be used. Its icons and tones are those of the cloud save rows.
 */
import type { LiveSendSettings } from '../../liveSend/types';
import { CONNECTION_FAILED_DETAIL, connectionBusy, connectionFailure, REVOKED_DETAIL } from '../liveSend/rules';
import type { CloudStatusIcon } from './cloudSave';

export interface LiveSendPhaseDisplay {
  icon: CloudStatusIcon | null;
  text: string | null;
}

export type LiveSendPhaseInput = Pick<
  LiveSendSettings,
  | 'configured'
  | 'enabled'
  | 'loading'
  | 'connectionState'
  | 'error'
  | 'errorSource'
  | 'connected'
  | 'cloudOffline'
  | 'cloudConnected'
>;

const UNAVAILABLE: LiveSendPhaseDisplay = { icon: 'disconnected', text: 'Live Send unavailable while disconnected' };

export function liveSendPhaseDisplay(input: LiveSendPhaseInput): LiveSendPhaseDisplay {
  if (!input.configured) return UNAVAILABLE;
  if (!input.enabled) return { icon: null, text: null };
  if (connectionBusy(input)) {
    return {
      icon: 'saving',
      text: input.connectionState === 'reconnecting' ? 'Reconnecting Live Send' : 'Connecting Live Send',
    };
  }
  const failure = connectionFailure(input);
  if (failure !== null) {
    const text = {
      revoked: 'Live Send access revoked',
      profile: 'Profile unavailable',
      connection: 'Live Send connection failed',
    }[failure];
    return { icon: 'error', text };
  }
  if (input.connected) return { icon: 'saved', text: 'Live Send connected' };
  if (input.cloudOffline) return { icon: 'offline', text: 'Live Send unavailable offline' };
  if (!input.cloudConnected || input.connectionState === 'disconnected') return UNAVAILABLE;
  return { icon: 'empty', text: 'Live Send not connected yet' };
}

/** The error toast behind the row's error icon. */
export function liveSendErrorToast(input: Pick<LiveSendSettings, 'connectionState' | 'error'>, statusText: string) {
  const fallback = input.connectionState === 'revoked' ? REVOKED_DETAIL : CONNECTION_FAILED_DETAIL;
  return { title: statusText, message: input.error !== null && input.error.trim() !== '' ? input.error : fallback };
}

export const liveSendSwitchLabel = (enabled: boolean) => (enabled ? 'Disable Live Send' : 'Enable Live Send');

export const liveSendSwitchDisabled = (input: { busy: boolean; restoring: boolean; configured: boolean }) =>
  input.busy || input.restoring || !input.configured;
