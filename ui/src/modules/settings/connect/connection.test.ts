import { describe, expect, it } from 'vitest';
import { type CloudSessionConnectionState, EMPTY_CLOUD_CONNECTION } from '../../cloud';
import { connectionBadge } from './connection';

const state = (patch: Partial<CloudSessionConnectionState>): CloudSessionConnectionState => ({
  ...EMPTY_CLOUD_CONNECTION,
  ...patch,
});

describe('the connection badge shows the first state that applies', () => {
  it.each<[string, CloudSessionConnectionState, 'connect' | 'disconnect' | null, string, string]>([
    ['a connect running, over an old error', state({ error: 'x' }), 'connect', 'Connecting…', 'loading'],
    ['a verification running', state({ configured: true, phase: 'connecting' }), null, 'Connecting…', 'loading'],
    [
      'an update required, over a rejected key',
      state({ configured: true, phase: 'error', invalidApiKey: true, updateRequired: true }),
      null,
      'Update required',
      'danger',
    ],
    [
      'a rejected key',
      state({ configured: true, phase: 'error', invalidApiKey: true }),
      null,
      'Invalid API key',
      'danger',
    ],
    ['an error message', state({ configured: true, phase: 'offline', error: 'x' }), null, 'Connection error', 'danger'],
    ['the error phase alone', state({ phase: 'error' }), null, 'Connection error', 'danger'],
    ['connected', state({ configured: true, connected: true, phase: 'connected' }), null, 'Connected', 'success'],
    ['a stored key, offline', state({ configured: true, phase: 'offline' }), null, 'Offline', 'neutral'],
    ['nothing stored', EMPTY_CLOUD_CONNECTION, null, 'Disconnected', 'neutral'],
    [
      'a disconnect running',
      state({ configured: true, connected: true, phase: 'connected' }),
      'disconnect',
      'Connected',
      'success',
    ],
  ])('%s', (_name, connection, busyAction, text, tone) => {
    expect(connectionBadge(connection, busyAction)).toEqual({ text, tone });
  });
});
