import { describe, expect, it, vi } from 'vitest';
import { FakeTransport, deferred, flush } from '../test/fakeTransport';
import type { ZestNote } from '../model/notes';
import type { ZestWorkspace } from '../model/workspace';
import { createZestBridge, type ZestBridge } from './bridge';

const workspace: ZestWorkspace = {
  tabs: [{ id: 't1', title: 'one', document: 'abc', highlights: [{ from: 0, to: 1, className: 'cm-hljs-keyword' }] }],
  activeTabId: 't1',
};
const notes: ZestNote[] = [
  { id: 'n1', title: 'n', document: 'd', highlights: [], updatedAt: '', deletedAt: null, purgeAt: null },
];

function setup() {
  const transport = new FakeTransport();
  return { transport, bridge: createZestBridge(transport) };
}

describe('boolean answers', () => {
  const operations: [string, string, (b: ZestBridge) => Promise<boolean>, Record<string, unknown>][] = [
    ['setWorkspace', 'set_workspace', (b) => b.workspace.setWorkspace(workspace), { workspace }],
    ['setNotes', 'set_notes', (b) => b.workspace.setNotes(notes), { notes }],
    ['copyText', 'copy_text', (b) => b.window.copyText('héllo'), { text: 'héllo' }],
  ];
  const answers: [string, unknown, boolean][] = [
    ['ok true', { ok: true }, true],
    ['ok false with an error', { ok: false, error: 'Invalid notes' }, false],
    ['ok missing', {}, false],
    ['ok as the string "true"', { ok: 'true' }, false],
    ['ok as 1', { ok: 1 }, false],
    ['a null answer', null, false],
    ['a bare true', true, false],
  ];

  describe.each(operations)('%s', (_name, cmd, call, args) => {
    it.each(answers)('answers %s as %s', async (_label, answer, expected) => {
      const { transport, bridge } = setup();
      transport.answer(cmd, answer);
      await expect(call(bridge)).resolves.toBe(expected);
      expect(transport.invokes).toEqual([{ cmd, args }]);
    });

    it('passes a rejection on unchanged', async () => {
      const { transport, bridge } = setup();
      transport.fail(cmd, 'invalid args `workspace` for command `set_workspace`');
      await expect(call(bridge)).rejects.toBe('invalid args `workspace` for command `set_workspace`');
    });
  });
});

describe('getWorkspace', () => {
  it.each([
    ['workspace null', { ok: true, workspace: null }],
    ['workspace missing', { ok: true }],
    ['a null answer', null],
    ['a workspace without tabs', { ok: true, workspace: { activeTabId: 'x' } }],
  ])('answers a fresh one-tab workspace for %s', async (_name, answer) => {
    const { transport, bridge } = setup();
    transport.answer('get_workspace', answer);
    const result = await bridge.workspace.getWorkspace();
    expect(result.tabs).toHaveLength(1);
    expect(result.tabs[0]).toMatchObject({ title: 'untitled', document: '', highlights: [] });
    expect(result.activeTabId).toBe(result.tabs[0]!.id);
  });

  it('normalizes the stored workspace', async () => {
    const { transport, bridge } = setup();
    transport.answer('get_workspace', {
      ok: true,
      workspace: {
        activeTabId: 'gone',
        tabs: [{ id: 't1', title: '  one ', document: 'abc', highlights: [{ from: 0, to: 1.5, className: 'x' }] }],
      },
    });
    await expect(bridge.workspace.getWorkspace()).resolves.toEqual({
      tabs: [{ id: 't1', title: 'one', document: 'abc', highlights: [] }],
      activeTabId: 't1',
    });
    expect(transport.invokes).toEqual([{ cmd: 'get_workspace', args: undefined }]);
  });

  it('passes a read failure on as the store message', async () => {
    const { transport, bridge } = setup();
    transport.fail('get_workspace', 'Invalid workspace highlights for tab t1: syntax error');
    await expect(bridge.workspace.getWorkspace()).rejects.toBe('Invalid workspace highlights for tab t1: syntax error');
  });
});

describe('getNotes', () => {
  it.each([
    ['notes missing', { ok: true }, []],
    ['notes not a list', { ok: true, notes: 3 }, []],
    ['a null answer', null, []],
    [
      'a malformed note among good ones',
      { ok: true, notes: [{ id: '' }, { id: 'a', title: 't', document: 'd', updatedAt: 5 }] },
      [{ id: 'a', title: 't', document: 'd', highlights: [], updatedAt: '', deletedAt: null, purgeAt: null }],
    ],
  ])('normalizes %s', async (_name, answer, expected) => {
    const { transport, bridge } = setup();
    transport.answer('get_notes', answer);
    await expect(bridge.workspace.getNotes()).resolves.toEqual(expected);
  });
});

describe('window operations', () => {
  it('hide waits for hide_pad to answer', async () => {
    const { transport, bridge } = setup();
    const answer = deferred<unknown>();
    transport.answers.set('hide_pad', () => answer.promise);
    let done = false;
    const hidden = bridge.window.hide().then(() => {
      done = true;
    });

    await flush();
    expect(transport.invokes).toEqual([{ cmd: 'hide_pad', args: undefined }]);
    expect(done).toBe(false);
    answer.resolve(null);
    await hidden;
    expect(done).toBe(true);
  });

  it('hide passes a failure on', async () => {
    const { transport, bridge } = setup();
    transport.fail('hide_pad', 'not a window web view');
    await expect(bridge.window.hide()).rejects.toBe('not a window web view');
  });

  it.each([
    ['setAlwaysOnTop(true)', (b: ZestBridge) => b.window.setAlwaysOnTop(true), 'setAlwaysOnTop', { value: true }],
    ['setAlwaysOnTop(false)', (b: ZestBridge) => b.window.setAlwaysOnTop(false), 'setAlwaysOnTop', { value: false }],
    ['minimize', (b: ZestBridge) => b.window.minimize(), 'minimize', undefined],
    ['toggleMaximize', (b: ZestBridge) => b.window.toggleMaximize(), 'toggleMaximize', undefined],
    ['close', (b: ZestBridge) => b.window.close(), 'close', undefined],
    [
      'startDrag',
      (b: ZestBridge) => b.window.startDrag({ button: 0, screenX: 10, screenY: 20 }),
      'startDrag',
      { button: 0, screenX: 10, screenY: 20 },
    ],
    [
      'startResize',
      (b: ZestBridge) => b.window.startResize('se', { button: 0, screenX: 10, screenY: 20 }),
      'startResize',
      { edge: 'se', button: 0, screenX: 10, screenY: 20 },
    ],
  ])('%s is a host operation, not a command', async (_name, call, op, args) => {
    const { transport, bridge } = setup();
    await call(bridge);
    expect(transport.hostCalls).toEqual([{ op, args }]);
    expect(transport.invokes).toEqual([]);
  });

  it('passes a host failure on', async () => {
    const { transport, bridge } = setup();
    transport.hostAnswer = async () => {
      // eslint-disable-next-line @typescript-eslint/only-throw-error -- the host rejects with a bare string, which is what this case checks
      throw 'no such window';
    };
    await expect(bridge.window.minimize()).rejects.toBe('no such window');
  });
});

const subscriptions: [string, string, (b: ZestBridge, cb: () => void) => () => void][] = [
  ['onOpened', 'pad-opened', (b, cb) => b.window.onOpened(cb)],
  ['onToggleTransparent', 'toggle-transparent', (b, cb) => b.window.onToggleTransparent(cb)],
  ['onTogglePinned', 'toggle-pinned', (b, cb) => b.window.onTogglePinned(cb)],
];

describe.each(subscriptions)('%s', (_name, event, subscribe) => {
  it(`subscribes to "${event}" and calls back with no arguments`, async () => {
    const { transport, bridge } = setup();
    const cb = vi.fn();
    subscribe(bridge, cb);
    await transport.listening(event).confirm();

    transport.emit(event, { unexpected: 'payload' });
    transport.emit('some-other-event');

    expect(cb).toHaveBeenCalledTimes(1);
    expect(cb.mock.calls[0]).toEqual([]);
  });

  it('returns the unsubscribe function before the host confirms', () => {
    const { bridge } = setup();
    const unsubscribe = subscribe(bridge, () => undefined);
    expect(typeof unsubscribe).toBe('function');
  });

  it('unsubscribed before the confirmation: never calls back, and the confirmation ends it', async () => {
    const { transport, bridge } = setup();
    const cb = vi.fn();
    const unsubscribe = subscribe(bridge, cb);
    const listening = transport.listening(event);

    unsubscribe();
    transport.emit(event);
    expect(listening.stopCalls).toBe(0);

    await listening.confirm();
    expect(listening.stopCalls).toBe(1);
    transport.emit(event);
    expect(cb).not.toHaveBeenCalled();

    unsubscribe();
    expect(listening.stopCalls).toBe(1);
  });

  it('unsubscribed after the confirmation: ends it at once, exactly once', async () => {
    const { transport, bridge } = setup();
    const cb = vi.fn();
    const unsubscribe = subscribe(bridge, cb);
    const listening = transport.listening(event);
    await listening.confirm();
    transport.emit(event);

    unsubscribe();
    expect(listening.stopCalls).toBe(1);
    unsubscribe();
    expect(listening.stopCalls).toBe(1);

    transport.emit(event);
    expect(cb).toHaveBeenCalledTimes(1);
  });

  it('a refused subscription neither calls back nor leaves a rejection behind', async () => {
    const { transport, bridge } = setup();
    const cb = vi.fn();
    const unsubscribe = subscribe(bridge, cb);
    const listening = transport.listening(event);
    await listening.refuse('event not permitted');
    expect(() => unsubscribe()).not.toThrow();
    expect(listening.stopCalls).toBe(0);
  });
});

describe('onAutostartFailed', () => {
  it.each<[string, unknown, string]>([
    [
      'its message',
      { message: 'Could not turn on start at login: /home/a/.config: Permission denied' },
      'Could not turn on start at login: /home/a/.config: Permission denied',
    ],
    ['no payload', undefined, 'Could not change start at login'],
    ['a message that is not text', { message: 42 }, 'Could not change start at login'],
    ['a blank message', { message: '  ' }, 'Could not change start at login'],
  ])('calls back with %s', async (_name, payload, expected) => {
    const { transport, bridge } = setup();
    const cb = vi.fn();
    bridge.window.onAutostartFailed(cb);
    await transport.listening('autostart-failed').confirm();
    transport.emit('autostart-failed', payload);
    expect(cb.mock.calls).toEqual([[expected]]);
  });

  it('holds the ready announcement until it is confirmed', async () => {
    const { transport, bridge } = setup();
    bridge.window.onAutostartFailed(() => undefined);
    const ready = bridge.ready();
    await flush();
    expect(transport.hostCalls).toEqual([]);
    await transport.listening('autostart-failed').confirm();
    await ready;
    expect(transport.hostCalls).toEqual([{ op: 'ready', args: undefined }]);
  });
});

describe('ready', () => {
  it('announces readiness only after every subscription so far is confirmed', async () => {
    const { transport, bridge } = setup();
    bridge.window.onOpened(() => undefined);
    bridge.window.onTogglePinned(() => undefined);
    const ready = bridge.ready();

    await flush();
    expect(transport.hostCalls).toEqual([]);
    await transport.listening('pad-opened').confirm();
    expect(transport.hostCalls).toEqual([]);
    await transport.listening('toggle-pinned').refuse('refused');
    await ready;
    expect(transport.hostCalls).toEqual([{ op: 'ready', args: undefined }]);
  });

  it('announces at once when nothing is pending', async () => {
    const { transport, bridge } = setup();
    await bridge.ready();
    expect(transport.hostCalls).toEqual([{ op: 'ready', args: undefined }]);
  });
});
