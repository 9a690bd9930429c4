import { describe, expect, it } from 'vitest';
import {
  liveSendErrorToast,
  liveSendPhaseDisplay,
  liveSendSwitchDisabled,
  liveSendSwitchLabel,
  type LiveSendPhaseInput,
} from './liveSend';

const running: LiveSendPhaseInput = {
  configured: true,
  enabled: true,
  loading: false,
  connectionState: 'connected',
  error: null,
  errorSource: null,
  connected: true,
  cloudOffline: false,
  cloudConnected: true,
};

describe('the Live Send row status', () => {
  it.each<[string, Partial<LiveSendPhaseInput>, string | null, string | null]>([
    ['connected', {}, 'saved', 'Live Send connected'],
    [
      'no key, even when switched off',
      { configured: false, enabled: false, connected: false },
      'disconnected',
      'Live Send unavailable while disconnected',
    ],
    ['switched off', { enabled: false, error: 'x', connectionState: 'revoked' }, null, null],
    ['loading', { loading: true, connected: false }, 'saving', 'Connecting Live Send'],
    ['connecting, over an old error', { connectionState: 'connecting', error: 'x' }, 'saving', 'Connecting Live Send'],
    ['reconnecting', { connectionState: 'reconnecting', connected: false }, 'saving', 'Reconnecting Live Send'],
    ['revoked', { connectionState: 'revoked', connected: false }, 'error', 'Live Send access revoked'],
    ['a profile failure', { error: 'x', errorSource: 'profile', connected: false }, 'error', 'Profile unavailable'],
    [
      'a connection failure',
      { error: 'x', errorSource: 'connection', connected: false },
      'error',
      'Live Send connection failed',
    ],
    [
      'the cloud offline',
      { connected: false, connectionState: 'disconnected', cloudOffline: true, cloudConnected: false },
      'offline',
      'Live Send unavailable offline',
    ],
    [
      'the cloud not connected',
      { connected: false, connectionState: 'idle', cloudConnected: false },
      'disconnected',
      'Live Send unavailable while disconnected',
    ],
    [
      'Live Send disconnected',
      { connected: false, connectionState: 'disconnected' },
      'disconnected',
      'Live Send unavailable while disconnected',
    ],
    ['not started yet', { connected: false, connectionState: 'idle' }, 'empty', 'Live Send not connected yet'],
  ])('%s: %s %j', (_name, changed, icon, text) => {
    expect(liveSendPhaseDisplay({ ...running, ...changed })).toEqual({ icon, text });
  });
});

describe('the Live Send row error toast', () => {
  it.each<[string, Parameters<typeof liveSendErrorToast>[0], string]>([
    ['the error itself', { connectionState: 'disconnected', error: 'Ticket refused.' }, 'Ticket refused.'],
    ['revoked without words', { connectionState: 'revoked', error: null }, 'Live Send access was revoked.'],
    ['a blank error', { connectionState: 'disconnected', error: ' ' }, 'Live Send could not connect.'],
  ])('%s', (_name, input, message) => {
    expect(liveSendErrorToast(input, 'Status')).toEqual({ title: 'Status', message });
  });
});

describe('the Live Send switch', () => {
  it('names what a press would do', () => {
    expect(liveSendSwitchLabel(false)).toBe('Enable Live Send');
    expect(liveSendSwitchLabel(true)).toBe('Disable Live Send');
  });

  it.each([
    [{ busy: false, restoring: false, configured: true }, false],
    [{ busy: true, restoring: false, configured: true }, true],
    [{ busy: false, restoring: true, configured: true }, true],
    [{ busy: false, restoring: false, configured: false }, true],
  ])('%o: disabled %s', (input, disabled) => {
    expect(liveSendSwitchDisabled(input)).toBe(disabled);
  });
});
