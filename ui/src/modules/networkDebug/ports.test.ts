import { describe, expect, it } from 'vitest';
import type { ZestCloud } from '../../model/preferenceShape';
import type { CloudSessionBridge } from '../../platform/cloudSlice';
import type { LiveSendSlice } from '../../platform/liveSendSlice';
import type { NetworkDebugEvent, NetworkDebugEventInput } from '../../platform/networkDebugSlice';
import { createLiveSendClient } from '../liveSend/client';
import {
  liveSendDebugRecorder,
  snippetsFetchOutcome,
  tracedCloudSessionBridge,
  tracedSnippetsBridge,
  tracedZestCloud,
} from './ports';
import { createNetworkDebugRecorder } from './recorder';

/** Rejects with any reason, as the bridge may reject with a bare failure object. */
const rejectWith = async (reason: unknown): Promise<never> => {
  throw reason;
};

const CORRELATION = '7c9e6679-7425-40de-944b-e07fc1f90ae7';

async function drain(): Promise<void> {
  for (let i = 0; i < 50; i += 1) await Promise.resolve();
}

function setup() {
  const events: NetworkDebugEventInput[] = [];
  const recorder = createNetworkDebugRecorder({
    enabled: true,
    now: () => 0,
    storage: {
      available: true,
      append: (event) => {
        events.push(event);
        return Promise.resolve({ id: events.length, timestampMs: 0, ...event } as NetworkDebugEvent);
      },
    },
  });
  /** The members that say what happened, without the ids. */
  const seen = async () => {
    await drain();
    return events.map((event) => {
      const rest: Partial<NetworkDebugEventInput> = { ...event };
      delete rest.sessionId;
      delete rest.correlationId;
      return rest;
    });
  };
  return { events, recorder, seen };
}

const unused = () => Promise.reject(new Error('not called'));

describe('liveSendDebugRecorder', () => {
  it('records Live Send events under its own subsystem, an unknown operation as "diagnostic.unknown"', async () => {
    const { recorder, seen } = setup();
    const port = liveSendDebugRecorder(recorder);
    port.record({
      transport: 'socket.io',
      phase: 'event',
      operation: 'socket.payload-rejected',
      metadata: { event: 'liveSend:received' },
    });
    port.record({
      transport: 'socket.io',
      phase: 'event',
      operation: 'socket.state',
      metadata: { state: 'connected' },
    });
    expect(await seen()).toEqual([
      { subsystem: 'live-send', transport: 'socket.io', phase: 'event', operation: 'diagnostic.unknown', metadata: {} },
      {
        subsystem: 'live-send',
        transport: 'socket.io',
        phase: 'event',
        operation: 'socket.state',
        metadata: { state: 'connected' },
      },
    ]);
  });

  it("keeps the caller's correlation id for a send it records itself", async () => {
    const { events, recorder } = setup();
    const port = liveSendDebugRecorder(recorder);
    const correlationId = port.correlationId();
    const send = { transport: 'socket.io', operation: 'message.send', correlationId, method: 'EMIT' } as const;
    port.record({ ...send, phase: 'start' });
    port.record({ ...send, phase: 'finish', code: 'offline', message: 'Network unavailable.', durationMs: 0 });
    await drain();
    expect(events.map((event) => [event.phase, event.correlationId])).toEqual([
      ['start', correlationId],
      ['finish', correlationId],
    ]);
    expect(events[1]).toMatchObject({ method: 'EMIT', code: 'offline', message: 'Network unavailable.' });
  });

  it('traces the Live Send client commands through the recorder', async () => {
    const { recorder, seen } = setup();
    const bridge = {
      getProfile: () => Promise.resolve({ zestId: 'abcdef', username: 'ann' }),
      getDirectory: () => rejectWith({ status: 401, code: 'invalid_api_key', message: 'Key zestkey_x refused' }),
    } as unknown as LiveSendSlice;
    const client = createLiveSendClient({ bridge, connectRealtime: unused, debug: liveSendDebugRecorder(recorder) });
    await client.getProfile();
    await expect(client.getDirectory()).rejects.toMatchObject({ code: 'invalid_api_key' });
    const http = { subsystem: 'live-send', transport: 'http', metadata: {} };
    expect(await seen()).toEqual([
      { ...http, phase: 'start', operation: 'profile.get', method: 'GET', route: '/api/v1/zest/profile' },
      {
        ...http,
        phase: 'finish',
        operation: 'profile.get',
        method: 'GET',
        route: '/api/v1/zest/profile',
        code: 'ok',
        durationMs: 0,
        message: 'Request completed.',
      },
      { ...http, phase: 'start', operation: 'directory.get', method: 'GET', route: '/api/v1/zest/directory' },
      {
        ...http,
        phase: 'finish',
        operation: 'directory.get',
        method: 'GET',
        route: '/api/v1/zest/directory',
        status: 401,
        code: 'invalid_api_key',
        durationMs: 0,
        message: 'Authentication failed.',
      },
    ]);
  });

  it('answers what the traced call answers', async () => {
    const { recorder } = setup();
    const port = liveSendDebugRecorder(recorder);
    await expect(port.trace({ transport: 'http', operation: 'ticket.issue' }, async () => 'ticket')).resolves.toBe(
      'ticket',
    );
    expect(port.correlationId()).not.toBe(CORRELATION);
  });
});

describe('cloud trace wrappers', () => {
  it('traces the preference read and write, and keeps the abort support as it is', async () => {
    const { recorder, seen } = setup();
    const signals: (AbortSignal | undefined)[] = [];
    const cloud: ZestCloud = {
      supportsAbortSignal: true,
      getPreferenceRecord: (signal) => {
        signals.push(signal);
        return Promise.resolve(null);
      },
      putPreference: () => Promise.reject(new DOMException('The cloud request was aborted', 'AbortError')),
    };
    const traced = tracedZestCloud(cloud, recorder);
    const controller = new AbortController();
    expect(traced.supportsAbortSignal).toBe(true);
    await expect(traced.getPreferenceRecord(controller.signal)).resolves.toBeNull();
    expect(signals).toEqual([controller.signal]);
    await expect(traced.putPreference({} as never)).rejects.toMatchObject({ name: 'AbortError' });
    const finishes = (await seen()).filter((event) => event.phase === 'finish');
    expect(finishes).toEqual([
      expect.objectContaining({ subsystem: 'cloud', operation: 'preferences.get', method: 'GET', code: 'ok' }),
      expect.objectContaining({
        subsystem: 'cloud',
        operation: 'preferences.put',
        method: 'PUT',
        route: '/api/v1/zest/preferences',
        code: 'cancelled',
        message: 'Request cancelled.',
        metadata: { category: 'preferences' },
      }),
    ]);
  });

  it('traces storing a key as the key check, without the unlisted identity route', async () => {
    const { recorder, seen } = setup();
    const bridge: CloudSessionBridge = {
      getCloudCredentialStatus: () => Promise.resolve({ configured: false, error: null }),
      setApiKey: () => rejectWith({ status: 401, code: 'auth', message: 'refused' }),
      clearApiKey: () => Promise.resolve(),
      getCloudIdentity: () => Promise.resolve('abcdef'),
    };
    const traced = tracedCloudSessionBridge(bridge, recorder);
    await expect(traced.getCloudIdentity()).resolves.toBe('abcdef');
    await expect(traced.setApiKey('zestkey_secret123')).rejects.toMatchObject({ status: 401 });
    expect(await seen()).toEqual([
      {
        subsystem: 'connection',
        transport: 'http',
        phase: 'start',
        operation: 'api-key.validate',
        method: 'GET',
        metadata: { category: 'identity' },
      },
      {
        subsystem: 'connection',
        transport: 'http',
        phase: 'finish',
        operation: 'api-key.validate',
        method: 'GET',
        status: 401,
        code: 'auth',
        durationMs: 0,
        message: 'Authentication failed.',
        metadata: { category: 'identity' },
      },
    ]);
  });

  it('traces only the snippet fetch, with its force flag and its answer as the outcome', async () => {
    const { recorder, seen } = setup();
    const answer = { ok: true, snippets: [], source: 'offline' as const, needsKey: true };
    const traced = tracedSnippetsBridge(
      {
        getSyncStatus: () => Promise.resolve({ configured: true, lastSyncedAt: null, error: '' }),
        getCachedSnippets: () => Promise.resolve({ ...answer, needsKey: false }),
        fetchSnippets: () => Promise.resolve(answer),
      },
      recorder,
    );
    await traced.getSyncStatus();
    await traced.getCachedSnippets('account');
    await expect(traced.fetchSnippets(false, 'account')).resolves.toBe(answer);
    expect(await seen()).toEqual([
      expect.objectContaining({ phase: 'start', operation: 'snippets.fetch', metadata: { force: false } }),
      expect.objectContaining({
        phase: 'finish',
        subsystem: 'snippets',
        route: '/api/v1/zest/snippets',
        code: 'auth',
        message: 'Authentication failed.',
      }),
    ]);
  });
});

describe('snippetsFetchOutcome', () => {
  it.each([
    [
      'an update-required answer',
      { ok: false, code: 'app_update_required' },
      { status: 403, code: 'app_update_required' },
    ],
    ['a refused key', { ok: true, needsKey: true, error: 'x' }, { code: 'auth', message: 'Authentication failed.' }],
    [
      'an error',
      { ok: true, needsKey: false, error: 'timeout' },
      { code: 'request_failed', message: 'Network request failed.' },
    ],
    ['a fresh answer', { ok: true, needsKey: false, snippets: [] }, null],
    ['no answer', null, null],
  ])('%s', (_name, answer, expected) => {
    expect(snippetsFetchOutcome(answer)).toEqual(expected);
  });
});
