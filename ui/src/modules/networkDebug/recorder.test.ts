import { describe, expect, it, vi } from 'vitest';
import type { NetworkDebugEvent, NetworkDebugEventInput } from '../../platform/networkDebugSlice';
import { deferred } from '../../test/fakeTransport';
import { createNetworkDebugId, fallbackNetworkDebugId } from './ids';
import { snippetsFetchOutcome, snippetsFetchTrace } from './ports';
import { createNetworkDebugRecorder, type NetworkDebugRecorderOptions } from './recorder';
import { storedEventOf } from './testEvents';

/** Rejects with any reason, as the bridge may reject with a bare failure object. */
const rejectWith = async (reason: unknown): Promise<never> => {
  throw reason;
};

const SESSION = '0f8fad5b-d9cb-469f-a165-70867728950e';
const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

/** Lets the append queue run dry: each queued record takes a few promise turns. */
async function flush(): Promise<void> {
  for (let i = 0; i < 50; i += 1) await Promise.resolve();
}

interface PendingAppend {
  event: NetworkDebugEventInput;
  settle(outcome: 'store' | Error): Promise<void>;
}

/**
 * A store that keeps what it is given. Held, each append waits until the test settles it, so the
 * test decides the order the store would answer in.
 */
class FakeStore {
  available = true;
  held = false;
  readonly calls: NetworkDebugEventInput[] = [];
  readonly stored: NetworkDebugEvent[] = [];
  readonly pending: PendingAppend[] = [];
  failures: unknown[] = [];

  private keep(event: NetworkDebugEventInput): NetworkDebugEvent {
    const row = storedEventOf(event, this.stored.length + 1, 1_000 + this.stored.length);
    this.stored.push(row);
    return row;
  }

  append = (event: NetworkDebugEventInput): Promise<NetworkDebugEvent> => {
    this.calls.push(event);
    const failure = this.failures.shift();
    if (failure !== undefined) return rejectWith(failure);
    if (!this.held) return Promise.resolve(this.keep(event));
    const gate = deferred<NetworkDebugEvent>();
    this.pending.push({
      event,
      settle: async (outcome) => {
        if (outcome === 'store') gate.resolve(this.keep(event));
        else gate.reject(outcome);
        await flush();
      },
    });
    return gate.promise;
  };
}

function setup(options: Partial<NetworkDebugRecorderOptions> = {}) {
  const store = new FakeStore();
  let clock = 5_000;
  const errors: unknown[] = [];
  const recorder = createNetworkDebugRecorder({
    enabled: true,
    storage: store,
    now: () => clock,
    createId: () => SESSION,
    onStorageError: (error) => errors.push(error),
    apiKeyPrefix: 'zestkey_',
    ...options,
  });
  return {
    store,
    recorder,
    errors,
    advance: (ms: number) => {
      clock += ms;
    },
  };
}

const byPhase = (store: FakeStore) => store.stored.map((event) => event.phase);

describe('recordNetworkDebugEvent', () => {
  it('sanitizes, stores and answers the stored event with the session and a fresh correlation id', async () => {
    let next = 0;
    const ids = ['11111111-1111-4111-8111-111111111111', '22222222-2222-4222-8222-222222222222'];
    const { store, recorder } = setup({ createId: () => ids[next++]! });
    const stored = await recorder.recordNetworkDebugEvent({
      subsystem: 'live-send',
      transport: 'socket.io',
      operation: 'socket.connect',
      metadata: { state: 'connected' },
    });
    expect(recorder.sessionId).toBe(ids[0]);
    expect(store.calls).toEqual([
      {
        sessionId: ids[0],
        correlationId: ids[1],
        subsystem: 'live-send',
        transport: 'socket.io',
        phase: 'event',
        operation: 'socket.connect',
        metadata: { state: 'connected' },
      },
    ]);
    expect(stored).toEqual(store.stored[0]);
  });

  it.each([
    ['disabled', { enabled: false }, true],
    ['without a storage', {}, false],
  ])('answers null and stores nothing when %s', async (_name, options, available) => {
    const { store, recorder } = setup(options);
    store.available = available;
    await expect(recorder.recordNetworkDebugEvent({ operation: 'socket.connect' })).resolves.toBeNull();
    expect(store.calls).toEqual([]);
  });

  it('reports a failed append, answers null, and goes on with the next one', async () => {
    const { store, recorder, errors } = setup();
    store.failures = ['Could not read stored network debug event'];
    await expect(recorder.recordNetworkDebugEvent({ operation: 'socket.created' })).resolves.toBeNull();
    expect(errors).toEqual(['Could not read stored network debug event']);
    await expect(recorder.recordNetworkDebugEvent({ operation: 'socket.connect' })).resolves.toMatchObject({
      operation: 'socket.connect',
    });
  });

  it('never throws, even when the error callback does', async () => {
    const { store, recorder } = setup({
      onStorageError: () => {
        throw new Error('viewer broke');
      },
    });
    store.failures = ['disk full'];
    await expect(recorder.recordNetworkDebugEvent({ operation: 'socket.created' })).resolves.toBeNull();
  });

  it('hands the store one append at a time, in call order, whatever the store takes', async () => {
    const { store, recorder } = setup();
    store.held = true;
    const answers = [
      recorder.recordNetworkDebugEvent({ operation: 'socket.created' }),
      recorder.recordNetworkDebugEvent({ operation: 'socket.connect-request' }),
      recorder.recordNetworkDebugEvent({ operation: 'socket.connect' }),
    ];
    await flush();
    expect(store.calls.map((event) => event.operation)).toEqual(['socket.created']);
    await store.pending[0]!.settle(new Error('busy'));
    expect(store.calls.map((event) => event.operation)).toEqual(['socket.created', 'socket.connect-request']);
    await store.pending[1]!.settle('store');
    await store.pending[2]!.settle('store');
    expect(store.stored.map((event) => event.operation)).toEqual(['socket.connect-request', 'socket.connect']);
    expect((await Promise.all(answers)).map((event) => event?.id ?? null)).toEqual([null, 1, 2]);
  });
});

describe('traceNetworkDebugOperation', () => {
  const input = snippetsFetchTrace(true);

  it('records a start and a finish with one correlation id, the duration and "ok"', async () => {
    const { store, recorder, advance } = setup();
    const result = await recorder.traceNetworkDebugOperation(input, async () => {
      advance(42);
      return { snippets: [] };
    });
    await flush();
    expect(result).toEqual({ snippets: [] });
    const [start, finish] = store.calls;
    expect(start).toEqual({
      sessionId: SESSION,
      correlationId: SESSION,
      subsystem: 'snippets',
      transport: 'http',
      phase: 'start',
      operation: 'snippets.fetch',
      method: 'GET',
      route: '/api/v1/zest/snippets',
      metadata: { force: true },
    });
    expect(finish).toEqual({
      ...start,
      phase: 'finish',
      code: 'ok',
      durationMs: 42,
      message: 'Request completed.',
    });
  });

  it('uses a new correlation id per trace', async () => {
    const { store, recorder } = setup({ createId: createNetworkDebugId });
    await recorder.traceNetworkDebugOperation(input, async () => 1);
    await recorder.traceNetworkDebugOperation(input, async () => 2);
    await flush();
    const ids = store.calls.map((event) => event.correlationId);
    expect(ids[0]).toBe(ids[1]);
    expect(ids[2]).toBe(ids[3]);
    expect(ids[0]).not.toBe(ids[2]);
    expect(ids[0]).not.toBe(recorder.sessionId);
  });

  it('records the snippet fetch that answers "needs key" as failed, while the call succeeds', async () => {
    const { store, recorder } = setup();
    const answer = { ok: true, snippets: [], source: 'cache', needsKey: true };
    await expect(recorder.traceNetworkDebugOperation(input, async () => answer, snippetsFetchOutcome)).resolves.toBe(
      answer,
    );
    await flush();
    expect(store.calls[1]).toMatchObject({ phase: 'finish', code: 'auth', message: 'Authentication failed.' });
    expect(store.calls[1]).not.toHaveProperty('status');
  });

  it('takes the outcome status when the classifier gives one', async () => {
    const { store, recorder } = setup();
    await recorder.traceNetworkDebugOperation(
      input,
      async () => ({ code: 'app_update_required' }),
      snippetsFetchOutcome,
    );
    await flush();
    expect(store.calls[1]).toMatchObject({ phase: 'finish', status: 403, code: 'request_failed' });
  });

  it('answers what the call did when the classifier throws', async () => {
    const { store, recorder } = setup();
    const classify = () => {
      throw new Error('classifier bug');
    };
    await expect(recorder.traceNetworkDebugOperation(input, async () => 'fine', classify)).resolves.toBe('fine');
    await flush();
    expect(store.calls[1]).toMatchObject({ phase: 'finish', code: 'ok' });
  });

  it('records an abort as cancelled and rethrows the same error', async () => {
    const { store, recorder, advance } = setup();
    const abort = new DOMException('The cloud request was aborted', 'AbortError');
    const traced = recorder.traceNetworkDebugOperation(input, async () => {
      advance(7);
      throw abort;
    });
    await expect(traced).rejects.toBe(abort);
    await flush();
    expect(store.calls[1]).toMatchObject({
      phase: 'finish',
      code: 'cancelled',
      message: 'Request cancelled.',
      durationMs: 7,
    });
    expect(store.calls[1]).not.toHaveProperty('status');
  });

  it('records the status and code of a failure', async () => {
    const { store, recorder } = setup();
    const failure = { status: 429, code: 'rate_limited', message: 'slow down' };
    await expect(recorder.traceNetworkDebugOperation(input, () => rejectWith(failure))).rejects.toBe(failure);
    await flush();
    expect(store.calls[1]).toMatchObject({
      phase: 'finish',
      status: 429,
      code: 'rate_limited',
      message: 'Network request failed.',
    });
  });

  it('stores the finish after the start even when the store answers the start late', async () => {
    const { store, recorder } = setup();
    store.held = true;
    await recorder.traceNetworkDebugOperation(input, async () => 'done');
    await flush();
    expect(byPhase(store)).toEqual([]);
    expect(store.calls.map((event) => event.phase)).toEqual(['start']);
    await store.pending[0]!.settle('store');
    await store.pending[1]!.settle('store');
    expect(byPhase(store)).toEqual(['start', 'finish']);
  });

  it('does not wait for its records: a store that never answers delays nothing', async () => {
    const { store, recorder } = setup();
    store.held = true;
    await expect(recorder.traceNetworkDebugOperation(input, async () => 'answered')).resolves.toBe('answered');
    await expect(recorder.traceNetworkDebugOperation(input, () => Promise.reject(new Error('x')))).rejects.toThrow('x');
  });

  it.each([
    ['disabled', false, true],
    ['enabled without a storage', true, false],
  ])('when %s, still runs the operation and records nothing', async (_name, enabled, available) => {
    const { store, recorder } = setup({ enabled });
    store.available = available;
    const operation = vi.fn(async () => 'ran');
    await expect(recorder.traceNetworkDebugOperation(input, operation)).resolves.toBe('ran');
    const failure = new Error('failed');
    await expect(recorder.traceNetworkDebugOperation(input, () => rejectWith(failure))).rejects.toBe(failure);
    await flush();
    expect(operation).toHaveBeenCalledTimes(1);
    expect(store.calls).toEqual([]);
  });
});

describe('ids', () => {
  it.each([
    [() => 0, '00000000-0000-4000-8000-000000000000'],
    [() => 15, 'ffffffff-ffff-4fff-bfff-ffffffffffff'],
  ])('the fallback keeps the version-4 form (%#)', (nibble, expected) => {
    expect(fallbackNetworkDebugId(nibble)).toBe(expected);
  });

  it('the fallback with real randomness has the version-4 form', () => {
    expect(fallbackNetworkDebugId()).toMatch(UUID_V4);
  });

  it('uses the fallback where randomUUID is missing', () => {
    vi.stubGlobal('crypto', { getRandomValues: (array: Uint8Array) => array.fill(0xa7) });
    try {
      expect(createNetworkDebugId()).toBe('77777777-7777-4777-b777-777777777777');
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it.each([
    [
      'throws',
      () => {
        throw new Error('no entropy');
      },
    ],
    ['answers no UUID', () => 'session-1'],
  ])('a recorder whose id maker %s still gets ids of the right form', async (_name, createId) => {
    const { store, recorder } = setup({ createId });
    expect(recorder.sessionId).toMatch(UUID_V4);
    expect(recorder.createNetworkDebugCorrelationId()).toMatch(UUID_V4);
    await recorder.recordNetworkDebugEvent({ operation: 'socket.created' });
    expect(store.calls[0]!.sessionId).toBe(recorder.sessionId);
  });
});
