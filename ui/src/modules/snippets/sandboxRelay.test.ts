// The sandbox page's relay with a fake pad window and in-process Workers that run the real
// script runtime.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BYTES_FROM_LENGTH, TIMEOUT_MESSAGE, chunkBuffers, decodeUtf8, encodeUtf8 } from '../../../sandbox/protocol';
import { originAccepted, startRelay, type RelayMessageEvent, type RelayWorker } from '../../../sandbox/relay';
import { createZestRuntime, executeRun, readRunMessage, wireReply } from '../../../sandbox/runtime';

const runtime = createZestRuntime(globalThis);

class FakeWorker implements RelayWorker {
  terminated = false;
  received: unknown[] = [];
  transferred: Transferable[][] = [];
  private listeners: Record<string, ((event: never) => void)[]> = { message: [], error: [] };
  addEventListener(type: 'message' | 'error', listener: (event: never) => void): void {
    this.listeners[type]!.push(listener);
  }
  // What worker.ts does with a message, minus the thread.
  postMessage(message: unknown, transfer: Transferable[] = []): void {
    this.received.push(message);
    this.transferred.push(transfer);
    const run = readRunMessage(message);
    if (!run) return;
    void executeRun(run, runtime).then((reply) => {
      if (!this.terminated) this.emit('message', { data: wireReply(reply).message });
    });
  }
  terminate(): void {
    this.terminated = true;
  }
  emit(type: 'message' | 'error', event: unknown): void {
    for (const listener of this.listeners[type]!) listener(event as never);
  }
}

function setup(options: { failWorkers?: boolean } = {}) {
  const parent = {
    posted: [] as unknown[],
    transferred: [] as Transferable[][],
    postMessage(message: unknown, target: string, transfer: Transferable[] = []) {
      expect(target).toBe('*');
      this.posted.push(message);
      this.transferred.push(transfer);
    },
  };
  let listener: ((event: RelayMessageEvent) => void) | null = null;
  const workers: FakeWorker[] = [];
  const relay = startRelay({
    window: {
      addEventListener: (_type, l) => (listener = l),
      removeEventListener: () => (listener = null),
    },
    parent,
    ownOrigin: 'null',
    createWorker: () => {
      if (options.failWorkers) throw new DOMException('blocked by CSP', 'SecurityError');
      const worker = new FakeWorker();
      workers.push(worker);
      return worker;
    },
    setTimeout: (callback, ms) => setTimeout(callback, ms),
    clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  });
  const send = (data: unknown, source: unknown = parent, origin = 'zest://app') => listener?.({ source, origin, data });
  return { parent, relay, workers, send };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('sandbox relay', () => {
  it('announces itself, answers pings and starts a spare Worker', () => {
    const { parent, send, workers } = setup();
    expect(parent.posted).toEqual([{ type: 'corvane-sandbox-pong', zest: true }]);
    send({ type: 'corvane-sandbox-ping' });
    expect(parent.posted).toHaveLength(2);
    expect(workers).toHaveLength(1);
  });

  it('starts the next spare only once a run has answered, so it never competes with the run', async () => {
    const { parent, send, workers } = setup();
    send({ id: 'run-a', code: 'return 1', input: '', mode: 'native' });
    expect(workers).toHaveLength(1);
    await vi.waitFor(() => expect(parent.posted).toHaveLength(2));
    await vi.advanceTimersByTimeAsync(0);
    expect(workers).toHaveLength(2);
    expect(workers[1]!.terminated).toBe(false);
  });

  it('runs each script in a fresh Worker and ends that Worker after the reply', async () => {
    const { parent, send, workers } = setup();
    parent.posted.length = 0;
    send({ id: 'run-a', code: 'return input.toUpperCase()', input: 'hé', mode: 'native' });
    send({ id: 'run-b', code: 'function main(s) { s.text += "!"; }', input: 'x', mode: 'zest' });
    await vi.waitFor(() => expect(parent.posted).toHaveLength(2));
    expect(parent.posted).toEqual(
      expect.arrayContaining([
        { id: 'run-a', success: true, result: 'HÉ' },
        { id: 'run-b', success: true, result: 'x!' },
      ]),
    );
    const used = workers.filter((w) => w.received.length > 0);
    expect(used).toHaveLength(2);
    expect(used.every((w) => w.terminated && w.received.length === 1)).toBe(true);
    expect(workers.filter((w) => !w.terminated)).toHaveLength(1);
  });

  it('passes long texts on as chunks and transfers their buffers both ways', async () => {
    const { parent, send, workers } = setup();
    parent.posted.length = 0;
    parent.transferred.length = 0;
    const text = 'Thé 😀 '.repeat(BYTES_FROM_LENGTH / 4);
    const inputUtf8 = encodeUtf8(text);
    send({ id: 'run-long', code: 'return input.toUpperCase()', inputUtf8, mode: 'native' });
    await vi.waitFor(() => expect(parent.posted).toHaveLength(1));

    const worker = workers.find((w) => w.received.length > 0)!;
    expect(worker.received).toEqual([
      { id: 'run-long', code: 'return input.toUpperCase()', inputUtf8, mode: 'native' },
    ]);
    expect(worker.transferred).toEqual([chunkBuffers(inputUtf8)]);
    const reply = parent.posted[0] as { id: string; success: boolean; resultUtf8: Uint8Array[] };
    expect(reply).toEqual({ id: 'run-long', success: true, resultUtf8: expect.any(Array) as unknown });
    expect(decodeUtf8(reply.resultUtf8)).toBe(text.toUpperCase());
    expect(parent.transferred).toEqual([chunkBuffers(reply.resultUtf8)]);
  });

  it.each([
    ['a text', { inputUtf8: 'abc', input: 'x' }, { input: 'x' }],
    ['a list of plain buffers', { inputUtf8: [new ArrayBuffer(2)] }, { input: '' }],
  ])('takes bytes given as %s for no bytes', (_label, fields, expected) => {
    const { send, workers } = setup();
    send({ id: 'run-a', code: 'return input', mode: 'native', ...fields });
    expect(workers[0]!.received).toEqual([{ id: 'run-a', code: 'return input', mode: 'native', ...expected }]);
    expect(workers[0]!.transferred).toEqual([[]]);
  });

  it('passes on a reply whose bytes are not a chunk list as its plain result', async () => {
    const { parent, send, workers } = setup();
    parent.posted.length = 0;
    const worker = workers[0]!;
    worker.postMessage = () => undefined;
    send({ id: 'run-a', code: 'return 1', input: '', mode: 'native' });
    worker.emit('message', { data: { id: 'run-a', success: true, resultUtf8: 'forged', result: 'plain' } });
    expect(parent.posted).toEqual([{ id: 'run-a', success: true, result: 'plain' }]);
    expect(parent.transferred.at(-1)).toEqual([]);
  });

  it.each([
    ['from another window', { id: 'r', code: 'return 1' }, {}, 'zest://app'],
    ['from a foreign origin', { id: 'r', code: 'return 1' }, undefined, 'https://evil.example'],
    ['without id', { code: 'return 1' }, undefined, 'zest://app'],
    ['with a null code', { id: 'r', code: null }, undefined, 'zest://app'],
    ['without code', { id: 'r' }, undefined, 'zest://app'],
    ['that is not an object', 'run', undefined, 'zest://app'],
  ])('ignores a message %s', async (_label, data, source, origin) => {
    const { parent, send, workers } = setup();
    parent.posted.length = 0;
    send(data, source ?? parent, origin);
    await vi.advanceTimersByTimeAsync(10);
    expect(parent.posted).toEqual([]);
    expect(workers.every((w) => w.received.length === 0)).toBe(true);
  });

  it.each([
    ['', true],
    ['null', true],
    ['zest://app', true],
    ['file://', true],
    ['https://zest.example', false],
    ['http://127.0.0.1', false],
  ])('accepts the origin %j: %s', (origin, accepted) => {
    expect(originAccepted(origin, 'null')).toBe(accepted);
  });

  it('terminates a Worker at the limit, answers the time-out and serves the next run', async () => {
    const { parent, send, workers } = setup();
    parent.posted.length = 0;
    // The fake Worker never answers this one, as a Worker stuck in a loop would not.
    const stuck = workers[0]!;
    stuck.postMessage = (message) => stuck.received.push(message);
    send({ id: 'run-loop', code: 'while (true) {}', input: '', mode: 'native' });
    await vi.advanceTimersByTimeAsync(4999);
    expect(parent.posted).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(parent.posted).toEqual([{ id: 'run-loop', success: false, error: TIMEOUT_MESSAGE }]);
    expect(stuck.terminated).toBe(true);

    send({ id: 'run-next', code: 'return "ok"', input: '', mode: 'native' });
    await vi.waitFor(() => expect(parent.posted).toContainEqual({ id: 'run-next', success: true, result: 'ok' }));
  });

  it('fails a run whose Worker reports an error, instead of waiting for the limit', async () => {
    const { parent, send, workers } = setup();
    parent.posted.length = 0;
    const worker = workers[0]!;
    worker.postMessage = () => undefined;
    send({ id: 'run-x', code: 'return 1', input: '', mode: 'native' });
    worker.emit('error', { message: 'Uncaught Error: late', preventDefault: () => undefined });
    expect(parent.posted).toEqual([{ id: 'run-x', success: false, error: 'Uncaught Error: late' }]);
  });

  it('without Workers reports no runtime and fails runs at once', () => {
    const { parent, send } = setup({ failWorkers: true });
    expect(parent.posted).toEqual([{ type: 'corvane-sandbox-pong', zest: false }]);
    send({ id: 'n', code: 'return 1', input: '', mode: 'native' });
    send({ id: 'z', code: 'function main() {}', input: '', mode: 'zest' });
    expect(parent.posted.slice(1)).toEqual([
      { id: 'n', success: false, error: 'SecurityError: blocked by CSP' },
      { id: 'z', success: false, error: 'Zest runtime is not loaded' },
    ]);
  });

  it('drops replies it is not waiting for and keeps the first run of a repeated id', async () => {
    const { parent, send, workers } = setup();
    parent.posted.length = 0;
    send({ id: 'run-a', code: 'return 1', input: '', mode: 'native' });
    send({ id: 'run-a', code: 'return 2', input: '', mode: 'native' });
    const used = workers.filter((w) => w.received.length > 0);
    used[0]!.emit('message', { data: { id: 'run-other', success: true, result: 'forged' } });
    await vi.waitFor(() => expect(parent.posted).toHaveLength(1));
    expect(parent.posted).toEqual([{ id: 'run-a', success: true, result: 1 }]);
    expect(used).toHaveLength(1);
  });

  it('terminates every Worker when disposed', () => {
    const { relay, send, workers } = setup();
    workers[0]!.postMessage = () => undefined;
    send({ id: 'run-a', code: 'return 1', input: '', mode: 'native' });
    relay.dispose();
    expect(workers.every((w) => w.terminated)).toBe(true);
  });
});
