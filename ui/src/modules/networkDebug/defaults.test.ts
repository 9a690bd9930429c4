import { afterEach, describe, expect, it } from 'vitest';
import { BUILD_SETTINGS } from '../../model/buildSettings';
import {
  isDebugEnabled,
  networkDebugRecorder,
  recordNetworkDebugEvent,
  subscribeToNetworkDebugStorageErrors,
  traceNetworkDebugOperation,
} from './defaults';
import { storedEventOf } from './testEvents';

const stored = storedEventOf(
  {
    sessionId: networkDebugRecorder.sessionId,
    correlationId: '7c9e6679-7425-40de-944b-e07fc1f90ae7',
    subsystem: 'live-send',
    transport: 'socket.io',
    phase: 'event',
    operation: 'socket.created',
  },
  3,
  10,
);

/** Puts the page inside a host whose command handler answers each message with `reply`. */
function host(reply: (body: { cmd: string; args: Record<string, unknown> }) => unknown) {
  const sent: { cmd: string; args: Record<string, unknown> }[] = [];
  Object.assign(window, {
    webkit: {
      messageHandlers: {
        zest: {
          postMessage: (message: { body: string }) => {
            const body = JSON.parse(message.body) as { cmd: string; args: Record<string, unknown> };
            sent.push(body);
            return Promise.resolve(JSON.stringify(reply(body)));
          },
        },
      },
    },
  });
  return sent;
}

async function drain(): Promise<void> {
  for (let i = 0; i < 50; i += 1) await Promise.resolve();
}

afterEach(() => {
  delete (window as { webkit?: unknown }).webkit;
});

describe('the page recorder', () => {
  it("follows the build's debug feature", () => {
    expect(isDebugEnabled()).toBe(BUILD_SETTINGS.features.debug);
    expect(networkDebugRecorder.enabled).toBe(isDebugEnabled());
  });

  it.runIf(isDebugEnabled())('stores through the page bridge and answers the stored event', async () => {
    const sent = host(() => ({ ok: true, value: stored }));
    await expect(
      recordNetworkDebugEvent({ subsystem: 'live-send', transport: 'socket.io', operation: 'socket.created' }),
    ).resolves.toEqual(stored);
    expect(sent).toHaveLength(1);
    expect(sent[0]!.cmd).toBe('append_debug_network_event');
    expect(sent[0]!.args.event).toMatchObject({
      sessionId: networkDebugRecorder.sessionId,
      operation: 'socket.created',
    });
  });

  it.runIf(isDebugEnabled())(
    'tells every storage-error listener, past one that throws, until unsubscribed',
    async () => {
      host(() => ({ ok: false, error: 'database is locked' }));
      const heard: unknown[] = [];
      const stopThrowing = subscribeToNetworkDebugStorageErrors(() => {
        throw new Error('listener broke');
      });
      const stop = subscribeToNetworkDebugStorageErrors((error) => heard.push(error));
      await expect(
        traceNetworkDebugOperation({ operation: 'preferences.get' }, () => Promise.resolve('answer')),
      ).resolves.toBe('answer');
      await drain();
      expect(heard).toEqual(['database is locked', 'database is locked']);
      stop();
      stopThrowing();
      await recordNetworkDebugEvent({ operation: 'socket.created' });
      expect(heard).toHaveLength(2);
    },
  );

  it('records nothing outside the host', async () => {
    await expect(recordNetworkDebugEvent({ operation: 'socket.created' })).resolves.toBeNull();
  });
});
