import { describe, expect, it, vi } from 'vitest';
import { createNetworkDebugSlice, NETWORK_DEBUG_EVENT } from '../../platform/networkDebugSlice';
import { FakeTransport } from '../../test/fakeTransport';
import {
  createNetworkDebugStorage,
  isInsideDesktopHost,
  NETWORK_DEBUG_STORAGE_UNAVAILABLE,
  networkDebugStorage,
} from './storage';
import { storedEventOf } from './testEvents';

const input = {
  sessionId: '0f8fad5b-d9cb-469f-a165-70867728950e',
  correlationId: '7c9e6679-7425-40de-944b-e07fc1f90ae7',
  subsystem: 'cloud',
  transport: 'http',
  phase: 'start',
  operation: 'preferences.get',
  method: 'GET',
};

const stored = storedEventOf(input, 1, 10);

describe('outside the desktop host', () => {
  const setup = () => {
    const slice = vi.fn(() => createNetworkDebugSlice(new FakeTransport()));
    return { slice, storage: createNetworkDebugStorage({ slice, available: () => false }) };
  };

  it('is unavailable and is ready to listen at once, without building a slice', () => {
    const { slice, storage } = setup();
    const onReady = vi.fn();
    const onError = vi.fn();
    const unsubscribe = storage.subscribe(() => undefined, { onReady, onError });
    expect(storage.available).toBe(false);
    expect(onReady).toHaveBeenCalledTimes(1);
    expect(onError).not.toHaveBeenCalled();
    expect(() => unsubscribe()).not.toThrow();
    expect(slice).not.toHaveBeenCalled();
  });

  it.each([
    ['append', (s: ReturnType<typeof setup>['storage']) => s.append(input)],
    ['list', (s: ReturnType<typeof setup>['storage']) => s.list({})],
    ['clear', (s: ReturnType<typeof setup>['storage']) => s.clear()],
  ])('%s rejects', async (_name, call) => {
    const { slice, storage } = setup();
    await expect(call(storage)).rejects.toThrow(NETWORK_DEBUG_STORAGE_UNAVAILABLE);
    expect(slice).not.toHaveBeenCalled();
  });

  it('is where this test runs, for the page default', () => {
    expect(networkDebugStorage.available).toBe(false);
  });
});

describe('inside the desktop host', () => {
  const setup = () => {
    const transport = new FakeTransport();
    const storage = createNetworkDebugStorage({
      slice: () => createNetworkDebugSlice(transport),
      available: () => true,
    });
    return { transport, storage };
  };

  it('goes through the three commands', async () => {
    const { transport, storage } = setup();
    transport.answer('append_debug_network_event', stored);
    transport.answer('list_debug_network_events', { entries: [stored], nextCursor: null });
    transport.answer('clear_debug_network_events', 1);
    expect(storage.available).toBe(true);
    await expect(storage.append(input)).resolves.toEqual(stored);
    await expect(storage.list({ limit: 100 })).resolves.toEqual({ entries: [stored], nextCursor: null });
    await expect(storage.clear()).resolves.toBe(1);
    expect(transport.invokes.map((call) => call.cmd)).toEqual([
      'append_debug_network_event',
      'list_debug_network_events',
      'clear_debug_network_events',
    ]);
  });

  it('passes stored events on once listening, and becomes ready on the confirmation', async () => {
    const { transport, storage } = setup();
    const received: unknown[] = [];
    const onReady = vi.fn();
    const unsubscribe = storage.subscribe((event) => received.push(event), { onReady });
    expect(onReady).not.toHaveBeenCalled();
    const listening = transport.listening(NETWORK_DEBUG_EVENT);
    await listening.confirm();
    expect(onReady).toHaveBeenCalledTimes(1);
    transport.emit(NETWORK_DEBUG_EVENT, stored);
    unsubscribe();
    transport.emit(NETWORK_DEBUG_EVENT, { ...stored, id: 2 });
    expect(received).toEqual([stored]);
    expect(listening.stopCalls).toBe(1);
  });
});

describe('isInsideDesktopHost', () => {
  it.each([
    [
      'the command handler',
      { webkit: { messageHandlers: { zest: { postMessage: () => Promise.resolve('') } } } },
      true,
    ],
    [
      'only the host handler',
      { webkit: { messageHandlers: { zestHost: { postMessage: () => Promise.resolve('') } } } },
      false,
    ],
    ['a handler without postMessage', { webkit: { messageHandlers: { zest: {} } } }, false],
    ['no webkit', {}, false],
    ['no scope', undefined, false],
  ])('%s: %s', (_name, scope, expected) => {
    expect(isInsideDesktopHost(scope as never)).toBe(expected);
  });
});
