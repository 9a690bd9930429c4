// The pad's side of the sandbox: transport and client against a fake frame.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BYTES_FROM_LENGTH, chunkBuffers, decodeUtf8, encodeUtf8 } from '../../../sandbox/protocol';
import { SandboxClient, resultText } from './sandboxClient';
import { createSandboxFrame, mountSandboxFrame, type SandboxFrameLike, type SandboxFrameSource } from './sandboxFrame';
import {
  IframeSandboxTransport,
  PING_INTERVAL_MS,
  createRunId,
  type HostMessageEvent,
  type HostWindow,
} from './sandboxTransport';
import type { SliceOptions } from './textTransfer';

interface Posted {
  message: Record<string, unknown>;
  target: string;
  transfer?: Transferable[];
}

class FakeHost implements HostWindow {
  private listeners = new Set<(event: HostMessageEvent) => void>();
  addEventListener(_type: 'message', listener: (event: HostMessageEvent) => void) {
    this.listeners.add(listener);
  }
  removeEventListener(_type: 'message', listener: (event: HostMessageEvent) => void) {
    this.listeners.delete(listener);
  }
  get listenerCount() {
    return this.listeners.size;
  }
  deliver(source: unknown, data: unknown) {
    for (const listener of [...this.listeners]) listener({ source, data });
  }
}

class FakeFrame implements SandboxFrameLike {
  posted: Posted[] = [];
  private loadListeners = new Set<() => void>();
  readonly contentWindow = {
    postMessage: (message: unknown, target: string, transfer?: Transferable[]) =>
      this.posted.push({
        message: message as Record<string, unknown>,
        target,
        ...(transfer?.length ? { transfer } : {}),
      }),
  };
  constructor(private readonly host: FakeHost) {}
  addEventListener(_type: 'load', listener: () => void) {
    this.loadListeners.add(listener);
  }
  removeEventListener(_type: 'load', listener: () => void) {
    this.loadListeners.delete(listener);
  }
  load() {
    for (const listener of [...this.loadListeners]) listener();
  }
  pong() {
    this.host.deliver(this.contentWindow, { type: 'corvane-sandbox-pong', zest: true });
  }
  reply(data: Record<string, unknown>) {
    this.host.deliver(this.contentWindow, data);
  }
  runs() {
    return this.posted.filter((p) => 'id' in p.message).map((p) => p.message);
  }
  pings() {
    return this.posted.filter((p) => p.message.type === 'corvane-sandbox-ping').length;
  }
}

function setup(options: { frame?: boolean; slices?: SliceOptions } = {}) {
  const host = new FakeHost();
  const frames: FakeFrame[] = options.frame === false ? [] : [new FakeFrame(host)];
  const source: SandboxFrameSource = {
    current: () => frames.at(-1) ?? null,
    replace: () => frames.push(new FakeFrame(host)),
  };
  let n = 0;
  // Long texts are encoded and decoded between turns of the event loop; here a turn is a microtask.
  const transport = new IframeSandboxTransport(source, {
    host,
    newRunId: () => `run-${++n}`,
    slices: options.slices ?? { nextTask: () => Promise.resolve() },
  });
  const client = new SandboxClient(transport);
  return { host, frames, transport, client, frame: () => frames.at(-1)! };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('IframeSandboxTransport readiness', () => {
  it('pings at once, every 50 ms and on load, and stops at the first pong', async () => {
    const { transport, frame, host } = setup();
    const ready = transport.ready();
    expect(frame().pings()).toBe(1);
    expect(frame().posted[0]!.target).toBe('*');
    await vi.advanceTimersByTimeAsync(PING_INTERVAL_MS * 3);
    expect(frame().pings()).toBe(4);
    frame().load();
    expect(frame().pings()).toBe(5);
    frame().pong();
    await ready;
    await vi.advanceTimersByTimeAsync(PING_INTERVAL_MS * 3);
    frame().load();
    expect(frame().pings()).toBe(5);
    expect(host.listenerCount).toBe(0);
  });

  it('shares one wait per frame and ignores pongs from other windows', async () => {
    const { transport, frame, host } = setup();
    const first = transport.ready();
    expect(transport.ready()).toBe(first);
    let settled = false;
    void first.then(() => (settled = true));
    host.deliver({}, { type: 'corvane-sandbox-pong', zest: true });
    host.deliver(null, { type: 'corvane-sandbox-pong', zest: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    frame().pong();
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(true);
  });

  it('is ready at once without a frame, and then fails runs', async () => {
    const { transport, client } = setup({ frame: false });
    await expect(transport.ready()).resolves.toBeUndefined();
    await expect(client.execute('return 1', '', 'native')).rejects.toThrow('Snippet sandbox is unavailable');
  });
});

describe('SandboxClient over the transport', () => {
  async function started(code = 'return input', input = 'in', mode: 'native' | 'zest' = 'native') {
    const env = setup();
    const result = env.client.run(code, input, mode);
    env.frame().pong();
    await vi.advanceTimersByTimeAsync(0);
    return { ...env, result };
  }

  it('posts the run after readiness, with target "*"', async () => {
    const { frame } = await started('return input', 'hé', 'zest');
    expect(frame().posted.at(-1)).toEqual({
      message: { id: 'run-1', code: 'return input', input: 'hé', mode: 'zest' },
      target: '*',
    });
  });

  it.each([
    ['a text', { success: true, result: 'x' }, { ok: true, text: 'x' }],
    ['an object', { success: true, result: { a: 1 } }, { ok: true, text: '{\n  "a": 1\n}' }],
    ['a list', { success: true, result: [1, 'b'] }, { ok: true, text: '[\n  1,\n  "b"\n]' }],
    ['a number', { success: true, result: 1.5 }, { ok: true, text: '1.5' }],
    ['a boolean', { success: true, result: false }, { ok: true, text: 'false' }],
    ['null', { success: true, result: null }, { ok: true, text: 'null' }],
    ['no result', { success: true }, { ok: true, text: 'undefined' }],
    ['a snippet-error object', { success: true, result: { __snippetError: 'bad' } }, { ok: false, error: 'bad' }],
    [
      'a list carrying __snippetError',
      { success: true, result: Object.assign([1], { __snippetError: 'no' }) },
      { ok: true, text: '[\n  1\n]' },
    ],
    ['a failure', { success: false, error: 'Error: boom' }, { ok: false, error: 'Error: boom' }],
    ['a failure without text', { success: false, error: '' }, { ok: false, error: 'Snippet failed' }],
    ['a failure with a non-text error', { success: false, error: 3 }, { ok: false, error: 'Snippet failed' }],
  ])('turns %s into the run outcome', async (_label, reply, expected) => {
    const { frame, result } = await started();
    frame().reply({ id: 'run-1', ...reply });
    await expect(result).resolves.toEqual(expected);
  });

  describe('long texts', () => {
    const longText = 'Thé 😀 '.repeat(BYTES_FROM_LENGTH / 4);

    it('sends a long input as UTF-8 chunks and transfers their buffers', async () => {
      const { frame } = await started('return input', longText);
      const { message, transfer } = frame().posted.at(-1)!;
      expect(message).toEqual({
        id: 'run-1',
        code: 'return input',
        inputUtf8: expect.any(Array) as unknown,
        mode: 'native',
      });
      const chunks = message.inputUtf8 as Uint8Array[];
      expect(decodeUtf8(chunks)).toBe(longText);
      expect(transfer).toEqual(chunkBuffers(chunks));
    });

    it.each([
      ['a short input', 'short'],
      ['an empty input', ''],
      ['a long input with a lone surrogate', '\uDC00' + longText],
    ])('sends %s as text', async (_label, input) => {
      const { frame } = await started('return input', input);
      expect(frame().posted.at(-1)).toEqual({
        message: { id: 'run-1', code: 'return input', input, mode: 'native' },
        target: '*',
      });
    });

    it('reads a result sent as chunks back into text', async () => {
      const { frame, result } = await started();
      frame().reply({ id: 'run-1', success: true, resultUtf8: encodeUtf8(longText) });
      await expect(result).resolves.toEqual({ ok: true, text: longText });
    });

    it('reads a reply whose bytes are not chunks by its plain result', async () => {
      const { frame, result } = await started();
      frame().reply({ id: 'run-1', success: true, resultUtf8: new ArrayBuffer(4), result: 'plain' });
      await expect(result).resolves.toEqual({ ok: true, text: 'plain' });
    });

    it('posts to the frame that is current once the input is encoded', async () => {
      // Every window uses up its slice; the encoding halts at its first turn until released.
      let clock = 0;
      let release!: () => void;
      const turn = new Promise<void>((resolve) => (release = resolve));
      const { client, frames, frame, transport } = setup({
        slices: { now: () => (clock += 100), nextTask: () => turn },
      });
      const ready = transport.ready();
      frame().pong();
      await ready;
      const result = client.run('return input', longText, 'native');
      await vi.advanceTimersByTimeAsync(0);
      transport.reset();
      frame().pong();
      release();
      await vi.advanceTimersByTimeAsync(0);
      expect(frames[0]!.runs()).toEqual([]);
      expect(frame().runs()).toHaveLength(1);
      frame().reply({ id: 'run-1', success: true, result: 'done' });
      await expect(result).resolves.toEqual({ ok: true, text: 'done' });
    });
  });

  it('ignores replies from other windows and for other ids', async () => {
    const { frame, host, result } = await started();
    host.deliver({}, { id: 'run-1', success: true, result: 'forged' });
    frame().reply({ id: 'run-9', success: true, result: 'other' });
    frame().reply({ id: 'run-1', success: true, result: 'mine' });
    await expect(result).resolves.toEqual({ ok: true, text: 'mine' });
  });

  it('keeps several runs in flight and matches replies by id', async () => {
    const { client, frame } = setup();
    const a = client.execute('a', '1', 'native');
    const b = client.execute('b', '2', 'zest');
    frame().pong();
    await vi.advanceTimersByTimeAsync(0);
    expect(
      frame()
        .runs()
        .map((r) => r.id),
    ).toEqual(['run-1', 'run-2']);
    frame().reply({ id: 'run-2', success: true, result: 'B' });
    frame().reply({ id: 'run-1', success: false, error: 'A failed' });
    await expect(b).resolves.toBe('B');
    await expect(a).rejects.toThrow('A failed');
  });

  it('times out after 5 s, replaces the frame, and ignores the late reply', async () => {
    const { frame, frames, result, host } = await started('while (true) {}');
    const old = frame();
    await vi.advanceTimersByTimeAsync(4999);
    expect(frames).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    await expect(result).resolves.toEqual({
      ok: false,
      error: 'Execution timed out (Max 5s). Sandbox has been rebooted.',
    });
    expect(frames).toHaveLength(2);
    expect(host.listenerCount).toBe(0);
    old.reply({ id: 'run-1', success: true, result: 'late' });
    await vi.advanceTimersByTimeAsync(0);
    expect(host.listenerCount).toBe(0);
  });

  it('runs the next script in the new frame once it is ready', async () => {
    const { client, frames, result, frame } = await started('while (true) {}');
    await vi.advanceTimersByTimeAsync(5000);
    await result;
    const next = client.execute('return 1', '', 'native');
    expect(frame().pings()).toBe(1);
    expect(frame().runs()).toEqual([]);
    frame().pong();
    await vi.advanceTimersByTimeAsync(0);
    expect(frame().runs()).toEqual([{ id: 'run-2', code: 'return 1', input: '', mode: 'native' }]);
    expect(frames[0]!.runs()).toHaveLength(1);
    frame().reply({ id: 'run-2', success: true, result: 1 });
    await expect(next).resolves.toBe('1');
  });

  it('lets a time-out end the other runs in flight only by their own limits', async () => {
    const { client, frame } = setup();
    const first = client.run('loop', '', 'native');
    frame().pong();
    await vi.advanceTimersByTimeAsync(2000);
    const second = client.run('slow', '', 'native');
    await vi.advanceTimersByTimeAsync(3000);
    await expect(first).resolves.toEqual({
      ok: false,
      error: 'Execution timed out (Max 5s). Sandbox has been rebooted.',
    });
    let secondDone = false;
    void second.then(() => (secondDone = true));
    await vi.advanceTimersByTimeAsync(1999);
    expect(secondDone).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(second).resolves.toEqual({
      ok: false,
      error: 'Execution timed out (Max 5s). Sandbox has been rebooted.',
    });
  });

  it('times out while the frame never becomes ready', async () => {
    const { client, frames } = setup();
    const result = client.run('return 1', '', 'native');
    await vi.advanceTimersByTimeAsync(5000);
    await expect(result).resolves.toEqual({
      ok: false,
      error: 'Execution timed out (Max 5s). Sandbox has been rebooted.',
    });
    expect(frames).toHaveLength(2);
  });
});

describe('resultText', () => {
  it('fails on a snippet-error object and writes other values as the engine does', () => {
    expect(() => resultText({ __snippetError: 'x' })).toThrow('x');
    expect(resultText({ __snippetError: 1 })).toBe('{\n  "__snippetError": 1\n}');
    expect(resultText(undefined)).toBe('undefined');
    expect(resultText(10n ** 20n)).toBe('100000000000000000000');
  });
});

describe('run ids', () => {
  it('uses a UUID, or a base-36 string where there is none', () => {
    expect(createRunId()).toMatch(/^run-[0-9a-f-]{36}$/);
    vi.stubGlobal('crypto', undefined);
    try {
      expect(createRunId()).toMatch(/^run-[0-9a-z]+$/);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe('sandbox frame element', () => {
  it('is a scripts-only sandbox with stable id, title and generation URL', () => {
    const frame = createSandboxFrame(document, 3);
    expect(frame.id).toBe('sandbox');
    expect(frame.title).toBe('Snippet sandbox');
    expect(frame.getAttribute('sandbox')).toBe('allow-scripts');
    expect(frame.getAttribute('src')).toBe('./sandbox.html?r=3');
  });

  it('is replaced by the next generation in place', () => {
    const container = document.createElement('div');
    const mounted = mountSandboxFrame(container);
    const first = mounted.current();
    mounted.replace();
    expect(mounted.generation).toBe(1);
    expect(container.querySelectorAll('iframe')).toHaveLength(1);
    expect(mounted.current()).not.toBe(first);
    expect(mounted.current()!.getAttribute('src')).toBe('./sandbox.html?r=1');
    mounted.dispose();
    expect(container.querySelectorAll('iframe')).toHaveLength(0);
  });
});
