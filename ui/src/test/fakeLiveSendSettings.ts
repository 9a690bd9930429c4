/*
 * Live Send settings for the settings views' tests: a connected runtime with a small directory,
 * whose every action, copy and refresh waits until the test answers it.
 */
import type {
  LiveSendActionOutcome,
  LiveSendDirectory,
  LiveSendDirectoryEntry,
  LiveSendSettings,
} from '../modules/liveSend/types';
import { deferred } from './fakeTransport';

export const liveSendEntry = (zestId: string, username: string): LiveSendDirectoryEntry => ({
  zestId,
  username,
  avatar: { hasAvatar: false, contentType: null },
  status: 'accepted',
});

export const IVY = liveSendEntry('a00001', 'Ivy');
export const OLGA = liveSendEntry('b00001', 'Olga');
export const BOB = liveSendEntry('c00001', 'Bob');
export const ZOE = liveSendEntry('c00002', 'Zoe');

/** Ivy asks, Olga was asked, Bob (online) and Zoe are contacts. */
export const DIRECTORY: LiveSendDirectory = {
  contacts: [ZOE, BOB],
  incomingRequests: [IVY],
  outgoingRequests: [OLGA],
};

export function fakeLiveSendSettings(changed: Partial<LiveSendSettings> = {}) {
  /** "accept:a00001", "copy", "refresh", "enabled:false", in the order they came. */
  const calls: string[] = [];
  const answers: ReturnType<typeof deferred<LiveSendActionOutcome>>[] = [];
  const copies: ReturnType<typeof deferred<undefined>>[] = [];
  const refreshes: ReturnType<typeof deferred<undefined>>[] = [];
  const action = (name: string) => (zestId: string) => {
    calls.push(`${name}:${zestId}`);
    const answer = deferred<LiveSendActionOutcome>();
    answers.push(answer);
    return answer.promise;
  };
  const waitFor = (name: string, list: ReturnType<typeof deferred<undefined>>[]) => () => {
    calls.push(name);
    const answer = deferred<undefined>();
    list.push(answer);
    return answer.promise;
  };
  const settings: LiveSendSettings = {
    profile: { zestId: 'f00d42', username: 'Me Myself', avatar: { hasAvatar: false, contentType: null } },
    directory: DIRECTORY,
    presence: new Set([BOB.zestId]),
    onRequestContact: action('request'),
    onAcceptContact: action('accept'),
    onDeclineContact: action('decline'),
    onCancelContact: action('cancel'),
    onRemoveContact: action('remove'),
    onCopyZestId: waitFor('copy', copies),
    enabled: true,
    onEnabledChange: (enabled) => void calls.push(`enabled:${String(enabled)}`),
    runtimeEnabled: true,
    runtimeEpoch: 1,
    avatarSource: () => null,
    loading: false,
    busy: false,
    connected: true,
    connectionState: 'connected',
    error: null,
    errorSource: null,
    directoryError: null,
    actionError: null,
    configured: true,
    cloudOffline: false,
    cloudConnected: true,
    onRefreshDirectory: waitFor('refresh', refreshes),
    ...changed,
  };
  return { settings, calls, answers, copies, refreshes };
}
