/*
 * The connection card's rules, free of any framework: its badge, the key field and the one
 * button under it, from the session's state and the action that runs.
 */
import type { CloudSessionConnectionState } from '../../cloud';
import type { CloudSettingsBusyAction } from './actions';

export type BadgeTone = 'danger' | 'loading' | 'success' | 'neutral';

export interface ConnectionBadge {
  text: string;
  tone: BadgeTone;
}

export function connectionBadge(
  connection: CloudSessionConnectionState,
  busyAction: CloudSettingsBusyAction | null,
): ConnectionBadge {
  if (busyAction === 'connect' || connection.phase === 'connecting') return { text: 'Connecting…', tone: 'loading' };
  if (connection.updateRequired === true) return { text: 'Update required', tone: 'danger' };
  if (connection.invalidApiKey) return { text: 'Invalid API key', tone: 'danger' };
  if (connection.error !== null || connection.phase === 'error') return { text: 'Connection error', tone: 'danger' };
  if (connection.connected) return { text: 'Connected', tone: 'success' };
  if (connection.configured) return { text: 'Offline', tone: 'neutral' };
  return { text: 'Disconnected', tone: 'neutral' };
}

/** How a key of this build looks without being shown: its vendor prefix and an ellipsis. */
export const maskedApiKey = (prefix: string) => `${prefix}…`;

export interface KeyEntry {
  /** A stored key is never shown: the field then holds its masked form and cannot be edited. */
  field: { kind: 'entry'; placeholder: string } | { kind: 'stored'; text: string };
  fieldDisabled: boolean;
  button: { label: string; action: CloudSettingsBusyAction; disabled: boolean };
}

export interface KeyEntryInput {
  connection: CloudSessionConnectionState;
  busyAction: CloudSettingsBusyAction | null;
  typedKey: string;
  restoring: boolean;
  /** The pad offers the actions at all (a build with cloud). */
  actionsAvailable: boolean;
  keyPrefix: string;
}

export function keyEntry(input: KeyEntryInput): KeyEntry {
  const { connection, busyAction, restoring } = input;
  const busy = busyAction !== null;
  const blocked = busy || restoring || !input.actionsAvailable;
  const masked = maskedApiKey(input.keyPrefix);
  const fieldDisabled = busy || restoring || connection.phase === 'connecting';
  const field: KeyEntry['field'] = connection.configured
    ? { kind: 'stored', text: masked }
    : { kind: 'entry', placeholder: masked };
  // A connect stores the key before it verifies it: its button stays until the answer is in.
  const button: KeyEntry['button'] =
    connection.configured && busyAction !== 'connect'
      ? {
          label: busyAction === 'disconnect' ? 'Disconnecting…' : 'Disconnect',
          action: 'disconnect',
          disabled: blocked,
        }
      : {
          label: busyAction === 'connect' ? 'Connecting…' : 'Connect',
          action: 'connect',
          disabled: blocked || input.typedKey.trim() === '',
        };
  return { field, fieldDisabled, button };
}
