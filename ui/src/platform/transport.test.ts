import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  BRIDGE_URL,
  FRAME_CONTENT_TYPE,
  FRAME_PART_HEADER,
  FRAME_PART_LENGTH,
  FRAMED_TEXT_LENGTH,
  PAGE_KEY_HEADER,
} from './frame';
import { createWebKitTransport, type KeyedMessage, type TransportScope } from './transport';

type PostMessage = (message: KeyedMessage) => Promise<unknown>;

const KEY = '0123456789abcdef0123456789abcdef';

function fakeScope(handlers: { zest?: PostMessage; zestHost?: PostMessage }, webdriver?: boolean) {
  const zest = vi.fn<PostMessage>(handlers.zest ?? (async () => '{"ok":true,"value":null}'));
  const zestHost = vi.fn<PostMessage>(handlers.zestHost ?? (async () => 'null'));
  const scope: TransportScope = {
    webkit: { messageHandlers: { zest: { postMessage: zest }, zestHost: { postMessage: zestHost } } },
    navigator: webdriver === undefined ? {} : { webdriver },
    __zestBridgeKey: KEY,
  };
  return { scope, zest, zestHost };
}

const replying =
  (reply: unknown): PostMessage =>
  async () =>
    reply;

describe('invoke', () => {
  it('posts the command and its arguments as one JSON text to the "zest" handler', async () => {
    const { scope, zest, zestHost } = fakeScope({});
    const transport = createWebKitTransport(scope);

    await transport.invoke('set_notes', { notes: [{ id: 'a' }] });
    await transport.invoke('get_notes');

    expect(zest.mock.calls.map(([message]) => JSON.parse(message.body) as unknown)).toEqual([
      { cmd: 'set_notes', args: { notes: [{ id: 'a' }] } },
      { cmd: 'get_notes', args: {} },
    ]);
    expect(zestHost).not.toHaveBeenCalled();
  });

  it('posts a call with a large text as a frame to the bridge URL, and reads its answer the same way', async () => {
    const { scope, zest } = fakeScope({});
    const fetch = vi.fn(async () => ({ text: async () => '{"ok":false,"error":"disk full"}' }));
    scope.fetch = fetch;
    const document = 'x'.repeat(FRAMED_TEXT_LENGTH);
    await expect(createWebKitTransport(scope).invoke('set_workspace', { document })).rejects.toBe('disk full');
    expect(fetch).toHaveBeenCalledWith(BRIDGE_URL, {
      method: 'POST',
      headers: { 'Content-Type': FRAME_CONTENT_TYPE, [PAGE_KEY_HEADER]: KEY },
      body: `{"cmd":"set_workspace","args":{"document":""},"texts":[["/document",${FRAMED_TEXT_LENGTH}]]}\n${document}`,
    });
    expect(zest).not.toHaveBeenCalled();

    scope.fetch = async () => Promise.reject(new TypeError('Load failed'));
    await expect(createWebKitTransport(scope).invoke('set_workspace', { document })).rejects.toBe('Load failed');
  });

  it('posts a long frame in labelled parts and takes the answer from the part that completes it', async () => {
    const { scope } = fakeScope({});
    const posts: { label: string; body: string }[] = [];
    scope.fetch = vi.fn(async (_url: string, init: { headers: Record<string, string>; body: string }) => {
      posts.push({ label: init.headers[FRAME_PART_HEADER]!, body: init.body });
      expect(init.headers['Content-Type']).toBe(FRAME_CONTENT_TYPE);
      expect(init.headers[PAGE_KEY_HEADER]).toBe(KEY);
      // The core answers every part but the last one in with an empty text.
      const complete = posts.length === 3;
      return { text: async () => (complete ? '{"ok":true,"value":"stored"}' : '') };
    });
    const document = '😀'.repeat(FRAME_PART_LENGTH);
    await expect(createWebKitTransport(scope).invoke('set_workspace', { document })).resolves.toBe('stored');

    const [frame] = posts[0]!.label.split(' ');
    expect(frame).toMatch(/^[A-Za-z0-9_-]{1,64}$/);
    expect(posts.map((p) => p.label)).toEqual([`${frame} 0 3`, `${frame} 1 3`, `${frame} 2 3`]);
    expect(posts.map((p) => p.body).join('')).toBe(
      `{"cmd":"set_workspace","args":{"document":""},"texts":[["/document",${document.length}]]}\n${document}`,
    );
  });

  it('stops sending the parts of a frame once one is refused, and fails the call', async () => {
    const { scope } = fakeScope({});
    const labels: string[] = [];
    scope.fetch = vi.fn(async (_url: string, init: { headers: Record<string, string> }) => {
      labels.push(init.headers[FRAME_PART_HEADER]!);
      if (labels.length === 2) throw new TypeError('command frame part: a part sent twice');
      return { text: async () => '' };
    });
    const document = 'x'.repeat(4 * FRAME_PART_LENGTH);
    await expect(createWebKitTransport(scope).invoke('set_workspace', { document })).rejects.toBe(
      'command frame part: a part sent twice',
    );
    // The refusal arrives a moment after its request: parts sent by then were sent, no more.
    expect(labels.length).toBeLessThan(5);
  });

  it.each([
    ['a number', '{"ok":true,"value":42}', 42],
    ['an object', '{"ok":true,"value":{"ok":true,"notes":[]}}', { ok: true, notes: [] }],
    ['null', '{"ok":true,"value":null}', null],
    ['a missing value as null', '{"ok":true}', null],
    ['false, not confused with a failure', '{"ok":true,"value":false}', false],
    ['an already parsed envelope', { ok: true, value: 'x' }, 'x'],
  ])('resolves with %s', async (_name, reply, expected) => {
    const transport = createWebKitTransport(fakeScope({ zest: replying(reply) }).scope);
    await expect(transport.invoke('cmd')).resolves.toEqual(expected);
  });

  it('rejects with a string failure as the same string', async () => {
    const transport = createWebKitTransport(
      fakeScope({ zest: replying('{"ok":false,"error":"database is locked"}') }).scope,
    );
    const reason = await transport.invoke('get_notes').catch((e: unknown) => e);
    expect(reason).toBe('database is locked');
  });

  it('rejects with an object failure as that object, not wrapped', async () => {
    const failure = { status: 401, code: 'unauthorized', message: 'bad key', body: null };
    const transport = createWebKitTransport(
      fakeScope({ zest: replying(JSON.stringify({ ok: false, error: failure })) }).scope,
    );
    const reason = await transport.invoke('zest_get_profile').catch((e: unknown) => e);
    expect(reason).toEqual(failure);
    expect(reason).not.toBeInstanceOf(Error);
  });

  it.each([
    ['text that is not JSON', 'nope'],
    ['a JSON array', '[1]'],
    ['JSON null', 'null'],
    ['an object without ok', '{"value":1}'],
    ['a non-boolean ok', '{"ok":"true","value":1}'],
    ['no reply at all', undefined],
  ])('rejects %s as a malformed reply naming the command', async (_name, reply) => {
    const transport = createWebKitTransport(fakeScope({ zest: replying(reply) }).scope);
    await expect(transport.invoke('get_workspace')).rejects.toBe('Malformed reply to get_workspace');
  });

  it.each([
    ['an Error, as its message', new Error('handler refused'), 'handler refused'],
    ['a TypeError, as its message', new TypeError('cannot clone'), 'cannot clone'],
    ['a string, unchanged', 'plain refusal', 'plain refusal'],
  ])('rejects when postMessage rejects with %s', async (_name, thrown: unknown, expected) => {
    const transport = createWebKitTransport(
      fakeScope({
        zest: async () => {
          throw thrown;
        },
      }).scope,
    );
    const reason = await transport.invoke('copy_text', { text: 'x' }).catch((e: unknown) => e);
    expect(reason).toBe(expected);
  });

  it("sends the page load's bridge key with every call, and an empty key when the host gave none", async () => {
    const { scope, zest, zestHost } = fakeScope({});
    const fetch = vi.fn<
      (url: string, init: { headers: Record<string, string> }) => Promise<{ text(): Promise<string> }>
    >(async () => ({ text: async () => '{"ok":true}' }));
    scope.fetch = fetch;
    const transport = createWebKitTransport(scope);
    const document = 'x'.repeat(FRAMED_TEXT_LENGTH);
    await transport.invoke('get_notes');
    await transport.host('ready');
    await transport.invoke('set_workspace', { document });
    // A reload hands the page a new key; a page without one is refused by the host.
    scope.__zestBridgeKey = 'fedcba9876543210fedcba9876543210';
    await transport.invoke('get_notes');
    await transport.invoke('set_workspace', { document });
    delete scope.__zestBridgeKey;
    await transport.host('minimize');
    await transport.invoke('set_workspace', { document });

    expect(zest.mock.calls.map(([message]) => message.key)).toEqual([KEY, 'fedcba9876543210fedcba9876543210']);
    expect(zestHost.mock.calls.map(([message]) => message.key)).toEqual([KEY, '']);
    expect(fetch.mock.calls.map(([, init]) => init.headers[PAGE_KEY_HEADER])).toEqual([
      KEY,
      'fedcba9876543210fedcba9876543210',
      '',
    ]);
  });

  it('rejects with a message string when the handler does not exist', async () => {
    const transport = createWebKitTransport({ navigator: {} });
    const reason = await transport.invoke('get_notes').catch((e: unknown) => e);
    expect(typeof reason).toBe('string');
    expect(reason).toContain('zest');
  });
});

describe('host', () => {
  it.each([
    ['ready', undefined, { op: 'ready' }],
    ['setAlwaysOnTop', { value: true }, { op: 'setAlwaysOnTop', value: true }],
    ['minimize', undefined, { op: 'minimize' }],
    ['toggleMaximize', undefined, { op: 'toggleMaximize' }],
    ['close', undefined, { op: 'close' }],
    ['startDrag', { button: 0, screenX: 120, screenY: 44 }, { op: 'startDrag', button: 0, screenX: 120, screenY: 44 }],
  ])('posts %s flat to the "zestHost" handler', async (op, args, expected) => {
    const { scope, zest, zestHost } = fakeScope({});
    await expect(createWebKitTransport(scope).host(op, args)).resolves.toBeUndefined();
    expect(zestHost).toHaveBeenCalledTimes(1);
    expect(JSON.parse(zestHost.mock.calls[0]![0].body)).toEqual(expected);
    expect(zest).not.toHaveBeenCalled();
  });

  it('rejects with the message when the host operation fails', async () => {
    const { scope } = fakeScope({
      zestHost: async () => {
        throw new Error('no window');
      },
    });
    await expect(createWebKitTransport(scope).host('minimize')).rejects.toBe('no window');
  });
});

describe('events', () => {
  it('installs window.__zest when given no scope', () => {
    delete window.__zest;
    createWebKitTransport();
    const hub: unknown = Reflect.get(window, '__zest');
    delete window.__zest;
    expect(typeof (hub as { emit?: unknown } | undefined)?.emit).toBe('function');
  });

  it('delivers an emitted event with its payload to the listeners of that name only', async () => {
    const { scope } = fakeScope({});
    const transport = createWebKitTransport(scope);
    const opened = vi.fn();
    const opened2 = vi.fn();
    const pinned = vi.fn();
    await transport.listen('pad-opened', opened);
    await transport.listen('pad-opened', opened2);
    await transport.listen('toggle-pinned', pinned);

    scope.__zest!.emit('pad-opened');
    scope.__zest!.emit('debug-network-event', { id: 1 });
    scope.__zest!.emit('pad-opened', { n: 2 });

    expect(opened.mock.calls).toEqual([[undefined], [{ n: 2 }]]);
    expect(opened2).toHaveBeenCalledTimes(2);
    expect(pinned).not.toHaveBeenCalled();
  });

  it('confirms a subscription asynchronously, yet misses nothing emitted meanwhile', async () => {
    const { scope } = fakeScope({});
    const transport = createWebKitTransport(scope);
    const cb = vi.fn();
    let confirmed = false;
    const pending = transport.listen('pad-opened', cb).then((stop) => {
      confirmed = true;
      return stop;
    });

    expect(confirmed).toBe(false);
    scope.__zest!.emit('pad-opened');
    await pending;
    expect(confirmed).toBe(true);
    expect(cb).toHaveBeenCalledTimes(1);
  });

  it('stops delivering after the returned function is called, to that listener only', async () => {
    const { scope } = fakeScope({});
    const transport = createWebKitTransport(scope);
    const stays = vi.fn();
    const leaves = vi.fn();
    await transport.listen('toggle-transparent', stays);
    const stop = await transport.listen('toggle-transparent', leaves);

    stop();
    stop();
    scope.__zest!.emit('toggle-transparent');

    expect(stays).toHaveBeenCalledTimes(1);
    expect(leaves).not.toHaveBeenCalled();
  });

  it('keeps delivering to the other listeners when one throws', async () => {
    const reportError = vi.fn();
    vi.stubGlobal('reportError', reportError);
    try {
      const { scope } = fakeScope({});
      const transport = createWebKitTransport(scope);
      const failure = new Error('listener bug');
      await transport.listen('pad-opened', () => {
        throw failure;
      });
      const after = vi.fn();
      await transport.listen('pad-opened', after);

      scope.__zest!.emit('pad-opened');

      expect(after).toHaveBeenCalledTimes(1);
      expect(reportError).toHaveBeenCalledWith(failure);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('shares one event hub between transports of the same page', async () => {
    const { scope } = fakeScope({});
    const first = vi.fn();
    const second = vi.fn();
    await createWebKitTransport(scope).listen('pad-opened', first);
    const hub = scope.__zest;
    await createWebKitTransport(scope).listen('pad-opened', second);

    expect(scope.__zest).toBe(hub);
    scope.__zest!.emit('pad-opened');
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).toHaveBeenCalledTimes(1);
  });
});

describe('automation log', () => {
  let scope: TransportScope;

  beforeEach(() => {
    scope = fakeScope({}, true).scope;
  });

  it('records every emitted event name in order, listened to or not', async () => {
    const transport = createWebKitTransport(scope);
    await transport.listen('pad-opened', () => undefined);

    scope.__zest!.emit('pad-opened');
    scope.__zest!.emit('toggle-pinned');
    scope.__zest!.emit('pad-opened', { x: 1 });

    expect(scope.__zest!.log).toEqual(['pad-opened', 'toggle-pinned', 'pad-opened']);
  });

  it.each([
    ['webdriver false', false],
    ['webdriver absent', undefined],
  ])('is absent with %s', (_name, webdriver) => {
    const plain = fakeScope({}, webdriver).scope;
    createWebKitTransport(plain);
    plain.__zest!.emit('pad-opened');
    expect(plain.__zest!.log).toBeUndefined();
  });
});
