import { describe, expect, it, vi } from 'vitest';
import { FakeTransport, flush } from '../test/fakeTransport';
import { createZestBridge } from './bridge';
import {
  NETWORK_DEBUG_EVENT,
  type NetworkDebugEvent,
  readNetworkDebugEvent,
  readNetworkDebugPage,
} from './networkDebugSlice';

const SESSION = '0f8fad5b-d9cb-469f-a165-70867728950e';
const CORRELATION = '7c9e6679-7425-40de-944b-e07fc1f90ae7';

const stored: NetworkDebugEvent = {
  id: 7,
  timestampMs: 1_700_000_000_000,
  sessionId: SESSION,
  correlationId: CORRELATION,
  subsystem: 'snippets',
  transport: 'http',
  phase: 'finish',
  operation: 'snippets.fetch',
  method: 'GET',
  route: '/api/v1/zest/snippets',
  status: 200,
  code: 'ok',
  durationMs: 12,
  message: 'Request completed.',
  metadata: { force: true, count: 3, reason: 'x', state: null },
};

const bare: NetworkDebugEvent = {
  ...stored,
  method: null,
  route: null,
  status: null,
  code: null,
  durationMs: null,
  message: null,
  metadata: {},
};

const input = {
  sessionId: SESSION,
  correlationId: CORRELATION,
  subsystem: 'snippets',
  transport: 'http',
  phase: 'start',
  operation: 'snippets.fetch',
};

const setup = () => {
  const transport = new FakeTransport();
  return { transport, slice: createZestBridge(transport).networkDebug };
};

describe('readNetworkDebugEvent', () => {
  it.each([
    ['a full event', stored],
    ['nulls where the core may give them', bare],
  ])('reads %s as it came', (_name, value) => {
    expect(readNetworkDebugEvent(value)).toEqual(value);
  });

  it('keeps exactly the stored members, in their order', () => {
    const read = readNetworkDebugEvent({ extra: 'dropped', ...stored });
    expect(Object.keys(read ?? {})).toEqual(Object.keys(stored));
  });

  it.each<[string, Record<string, unknown>]>([
    ['id zero', { id: 0 }],
    ['a fractional id', { id: 1.5 }],
    ['an id in a string', { id: '7' }],
    ['a negative timestamp', { timestampMs: -1 }],
    ['an unsafe timestamp', { timestampMs: 2 ** 53 }],
    ['an upper-case session id', { sessionId: SESSION.toUpperCase() }],
    ['a session id that is no UUID', { sessionId: 'session' }],
    ['a correlation id with dashes moved', { correlationId: '7c9e66797-425-40de-944b-e07fc1f90ae7' }],
    ['an empty subsystem', { subsystem: '' }],
    ['a transport that is no string', { transport: 1 }],
    ['a missing phase', { phase: undefined }],
    ['a missing operation', { operation: undefined }],
    ['a missing method', { method: undefined }],
    ['a numeric route', { route: 5 }],
    ['status 99', { status: 99 }],
    ['status 600', { status: 600 }],
    ['a status in a string', { status: '200' }],
    ['an empty code', { code: '' }],
    ['a negative duration', { durationMs: -5 }],
    ['a fractional duration', { durationMs: 1.5 }],
    ['a message that is no string', { message: {} }],
    ['metadata null', { metadata: null }],
    ['metadata as an array', { metadata: [1] }],
    ['a nested metadata value', { metadata: { count: { n: 1 } } }],
    ['an infinite metadata number', { metadata: { count: Infinity } }],
  ])('refuses %s', (_name, change) => {
    expect(readNetworkDebugEvent({ ...stored, ...change })).toBeNull();
  });

  it.each([null, 'event', [stored]])('refuses %j', (value) => {
    expect(readNetworkDebugEvent(value)).toBeNull();
  });
});

describe('readNetworkDebugPage', () => {
  it.each([
    ['a page with a cursor', { entries: [stored, bare], nextCursor: { timestampMs: 5, id: 2 } }],
    ['the last page', { entries: [stored], nextCursor: null }],
    ['an empty page', { entries: [], nextCursor: null }],
  ])('reads %s', (_name, value) => {
    expect(readNetworkDebugPage(value)).toEqual(value);
  });

  it.each([
    ['one bad entry among good ones', { entries: [stored, { ...stored, id: 'x' }], nextCursor: null }],
    ['entries that are no array', { entries: {}, nextCursor: null }],
    ['a missing cursor', { entries: [] }],
    ['a cursor without an id', { entries: [], nextCursor: { timestampMs: 5 } }],
    ['a cursor with a fractional timestamp', { entries: [], nextCursor: { timestampMs: 5.5, id: 1 } }],
    ['null', null],
  ])('refuses %s', (_name, value) => {
    expect(readNetworkDebugPage(value)).toBeNull();
  });
});

describe('network debug commands', () => {
  it('appends the event as the argument `event` and answers the stored event', async () => {
    const { transport, slice } = setup();
    transport.answer('append_debug_network_event', stored);
    await expect(slice.append(input)).resolves.toEqual(stored);
    expect(transport.invokes).toEqual([{ cmd: 'append_debug_network_event', args: { event: input } }]);
  });

  it.each([
    ['list_debug_network_events', { entries: [{ ...stored, phase: 7 }], nextCursor: null }],
    ['append_debug_network_event', { ...stored, metadata: 'x' }],
    ['clear_debug_network_events', -1],
    ['clear_debug_network_events', '3'],
    ['clear_debug_network_events', null],
  ])('%s rejects an answer of the wrong shape (%j)', async (cmd, answer) => {
    const { transport, slice } = setup();
    transport.answer(cmd, answer);
    const calls: Record<string, () => Promise<unknown>> = {
      list_debug_network_events: () => slice.list({}),
      append_debug_network_event: () => slice.append(input),
      clear_debug_network_events: () => slice.clear(),
    };
    await expect(calls[cmd]!()).rejects.toThrow(`Malformed answer to ${cmd}`);
  });

  it('passes a core rejection on unchanged', async () => {
    const { transport, slice } = setup();
    transport.fail('append_debug_network_event', 'Invalid network debug operation');
    await expect(slice.append(input)).rejects.toBe('Invalid network debug operation');
  });

  it.each([
    ['no filter', {}, {}],
    [
      'every member',
      {
        subsystem: 'cloud',
        transport: 'http',
        phase: 'finish',
        operation: 'preferences.get',
        cursor: { timestampMs: 10, id: 4 },
        limit: 100,
      },
      {
        subsystem: 'cloud',
        transport: 'http',
        phase: 'finish',
        operation: 'preferences.get',
        cursor: { timestampMs: 10, id: 4 },
        limit: 100,
      },
    ],
    ['undefined members left out', { subsystem: undefined, limit: 5 }, { limit: 5 }],
  ])('lists with %s as the argument `query`', async (_name, query, sent) => {
    const { transport, slice } = setup();
    transport.answer('list_debug_network_events', { entries: [stored], nextCursor: null });
    await expect(slice.list(query)).resolves.toEqual({ entries: [stored], nextCursor: null });
    expect(transport.invokes).toEqual([{ cmd: 'list_debug_network_events', args: { query: sent } }]);
  });

  it('clears and answers the number removed', async () => {
    const { transport, slice } = setup();
    transport.answer('clear_debug_network_events', 0);
    await expect(slice.clear()).resolves.toBe(0);
    expect(transport.invokes).toEqual([{ cmd: 'clear_debug_network_events', args: undefined }]);
  });
});

describe('listening to stored events', () => {
  it('passes each readable payload on, drops the others, and is ready once confirmed', async () => {
    const { transport, slice } = setup();
    const received: NetworkDebugEvent[] = [];
    const onReady = vi.fn();
    const onError = vi.fn();
    slice.listen((event) => received.push(event), { onReady, onError });
    expect(onReady).not.toHaveBeenCalled();
    await transport.listening(NETWORK_DEBUG_EVENT).confirm();
    expect(onReady).toHaveBeenCalledTimes(1);
    transport.emit(NETWORK_DEBUG_EVENT, stored);
    transport.emit(NETWORK_DEBUG_EVENT, { ...stored, id: -1 });
    transport.emit(NETWORK_DEBUG_EVENT, 'stored');
    expect(received).toEqual([stored]);
    expect(onError).not.toHaveBeenCalled();
  });

  it('reports a failed listening, then is ready all the same', async () => {
    const { transport, slice } = setup();
    const calls: string[] = [];
    slice.listen(() => undefined, {
      onReady: () => calls.push('ready'),
      onError: (reason) => calls.push(`error ${String(reason)}`),
    });
    await transport.listening(NETWORK_DEBUG_EVENT).refuse('no events');
    expect(calls).toEqual(['error no events', 'ready']);
  });

  it('stops at once when unsubscribed before the confirmation, without becoming ready', async () => {
    const { transport, slice } = setup();
    const received: unknown[] = [];
    const onReady = vi.fn();
    const unsubscribe = slice.listen((event) => received.push(event), { onReady });
    const listening = transport.listening(NETWORK_DEBUG_EVENT);
    unsubscribe();
    transport.emit(NETWORK_DEBUG_EVENT, stored);
    await listening.confirm();
    expect(listening.stopCalls).toBe(1);
    expect(onReady).not.toHaveBeenCalled();
    expect(received).toEqual([]);
  });

  it('stops once when unsubscribed after the confirmation', async () => {
    const { transport, slice } = setup();
    const unsubscribe = slice.listen(() => undefined);
    const listening = transport.listening(NETWORK_DEBUG_EVENT);
    await listening.confirm();
    unsubscribe();
    unsubscribe();
    expect(listening.stopCalls).toBe(1);
  });

  it('makes the bridge wait for the confirmation before telling the core it is ready', async () => {
    const transport = new FakeTransport();
    const bridge = createZestBridge(transport);
    bridge.networkDebug.listen(() => undefined);
    const ready = bridge.ready();
    await flush();
    expect(transport.hostCalls).toEqual([]);
    await transport.listening(NETWORK_DEBUG_EVENT).confirm();
    await ready;
    expect(transport.hostCalls).toEqual([{ op: 'ready', args: undefined }]);
  });
});
