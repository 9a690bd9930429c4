import { describe, expect, it } from 'vitest';
import { deferred, flush } from '../../test/fakeTransport';
import type { LiveSendSlice } from '../../platform/liveSendSlice';
import { createLiveSendClient, type LiveSendRealtimeConnectOptions } from './client';
import { LiveSendClientError } from './errors';
import {
  type LiveSendClient,
  type LiveSendDebugEvent,
  type LiveSendDebugRecorder,
  type LiveSendRealtimeConnection,
  NO_LIVE_SEND_DEBUG,
} from './types';

type Method = keyof LiveSendSlice;
type Respond = (...args: unknown[]) => unknown;

/** A Live Send slice whose answers the test sets per method; unset methods answer null. */
class FakeLiveSendSlice implements LiveSendSlice {
  readonly calls: { method: Method; args: unknown[] }[] = [];
  private readonly responders = new Map<Method, Respond>();

  respond(method: Method, respond: Respond): this {
    this.responders.set(method, respond);
    return this;
  }
  answer(method: Method, value: unknown): this {
    return this.respond(method, () => value);
  }
  fail(method: Method, reason: unknown): this {
    return this.respond(method, () => Promise.reject(reason as Error));
  }
  count(method: Method): number {
    return this.calls.filter((call) => call.method === method).length;
  }

  private async call(method: Method, ...args: unknown[]): Promise<unknown> {
    this.calls.push({ method, args });
    return (this.responders.get(method) ?? (() => null))(...args);
  }
  getProfile = () => this.call('getProfile');
  getDirectory = () => this.call('getDirectory');
  createContactRequest = (zestId: string) => this.call('createContactRequest', zestId);
  acceptContactRequest = (zestId: string) => this.call('acceptContactRequest', zestId);
  declineContactRequest = (zestId: string) => this.call('declineContactRequest', zestId);
  cancelContactRequest = (zestId: string) => this.call('cancelContactRequest', zestId);
  removeContact = (zestId: string) => this.call('removeContact', zestId);
  issueRealtimeTicket = () => this.call('issueRealtimeTicket');
  fetchAvatar = (zestId: string, version: number, animated: boolean) =>
    this.call('fetchAvatar', zestId, version, animated);
}

/** Keeps every traced request with how it ended. */
class FakeDebug implements LiveSendDebugRecorder {
  readonly traces: { event: Omit<LiveSendDebugEvent, 'phase'>; failed?: unknown }[] = [];
  record = () => undefined;
  correlationId = () => NO_LIVE_SEND_DEBUG.correlationId();
  async trace<T>(event: Omit<LiveSendDebugEvent, 'phase'>, run: () => Promise<T>): Promise<T> {
    const entry: (typeof this.traces)[number] = { event };
    this.traces.push(entry);
    try {
      return await run();
    } catch (error) {
      entry.failed = error;
      throw error;
    }
  }
}

const avatarMeta = { hasAvatar: true, contentType: 'image/png', version: 2, animated: false };
const identity = { zestId: 'ABC123', username: ' Ann ', avatar: avatarMeta };
const contact = { ...identity, zestId: '0a0a0a', status: 'accepted' };
const request = { ...identity, zestId: '0b0b0b', status: 'pending', requestedAt: '2026-01-02T03:04:05Z' };
const directory = { contacts: [contact], incomingRequests: [request], outgoingRequests: [] };
const ticket = {
  ticket: 't-1',
  socketOrigin: 'wss://rt.example',
  namespace: '/zest',
  path: '/socket.io',
  expiresAt: '2026-01-01T00:00:00Z',
};
const avatar = (contentType = 'image/png', payload = 'iVBORw0KGgo=') => ({
  hasAvatar: true,
  data: `data:${contentType};base64,${payload}`,
  contentType,
});

function setup() {
  const slice = new FakeLiveSendSlice();
  const debug = new FakeDebug();
  const connects: LiveSendRealtimeConnectOptions[] = [];
  const connection: LiveSendRealtimeConnection = {
    state: 'connected',
    send: () => Promise.resolve({ ok: true, messageId: 'm', deliveredSessions: 1 }),
    close: () => undefined,
  };
  let connector = (options: LiveSendRealtimeConnectOptions) => {
    connects.push(options);
    return Promise.resolve(connection);
  };
  const client = createLiveSendClient({
    bridge: slice,
    debug,
    connectRealtime: (options) => connector(options),
  });
  const failConnect = (reason: unknown) => {
    connector = (options) => {
      connects.push(options);
      return Promise.reject(reason as Error);
    };
  };
  return { slice, debug, client, connects, connection, failConnect };
}

const http = (operation: string, method: string, route: string) => ({ transport: 'http', operation, method, route });

type Case = [
  name: string,
  call: (client: LiveSendClient) => Promise<unknown>,
  method: Method,
  args: unknown[],
  answer: unknown,
  expected: unknown,
  trace: ReturnType<typeof http>,
];

const operations: Case[] = [
  [
    'getProfile',
    (c) => c.getProfile(),
    'getProfile',
    [],
    identity,
    { ...identity, zestId: 'abc123' },
    http('profile.get', 'GET', '/api/v1/zest/profile'),
  ],
  [
    'getDirectory',
    (c) => c.getDirectory(),
    'getDirectory',
    [],
    directory,
    directory,
    http('directory.get', 'GET', '/api/v1/zest/directory'),
  ],
  [
    'requestContact',
    (c) => c.requestContact('  ABC123 '),
    'createContactRequest',
    ['abc123'],
    { request, directory },
    { request, directory: directory },
    http('contact.request', 'POST', '/api/v1/zest/requests'),
  ],
  [
    'acceptContact',
    (c) => c.acceptContact('  ABC123 '),
    'acceptContactRequest',
    ['abc123'],
    directory,
    directory,
    http('contact.accept', 'POST', '/api/v1/zest/requests/{zestId}/accept'),
  ],
  [
    'declineContact',
    (c) => c.declineContact('  ABC123 '),
    'declineContactRequest',
    ['abc123'],
    directory,
    directory,
    http('contact.decline', 'DELETE', '/api/v1/zest/requests/{zestId}'),
  ],
  [
    'cancelContact',
    (c) => c.cancelContact('  ABC123 '),
    'cancelContactRequest',
    ['abc123'],
    directory,
    directory,
    http('contact.cancel', 'DELETE', '/api/v1/zest/requests/{zestId}'),
  ],
  [
    'removeContact',
    (c) => c.removeContact('  ABC123 '),
    'removeContact',
    ['abc123'],
    directory,
    directory,
    http('contact.remove', 'DELETE', '/api/v1/zest/contacts/{zestId}'),
  ],
  [
    'issueRealtimeTicket',
    (c) => c.issueRealtimeTicket(),
    'issueRealtimeTicket',
    [],
    ticket,
    ticket,
    http('ticket.issue', 'POST', '/api/v1/zest/realtime/ticket'),
  ],
  [
    'fetchAvatar',
    (c) => c.fetchAvatar('  ABC123 ', 4, true),
    'fetchAvatar',
    ['abc123', 4, true],
    avatar(),
    avatar(),
    http('avatar.get', 'GET', '/api/v1/zest/avatar/{zestId}'),
  ],
];

describe('Live Send client operations', () => {
  it.each(operations)('%s calls its command once, traced, and answers the checked result', async (...row) => {
    const [, call, method, args, answer, expected, trace] = row;
    const { slice, debug, client } = setup();
    slice.answer(method, answer);
    await expect(call(client)).resolves.toEqual(expected);
    expect(slice.calls).toEqual([{ method, args }]);
    expect(debug.traces).toEqual([{ event: trace }]);
  });

  it.each(operations)(
    '%s turns a failure into a Live Send error',
    async (_name, call, method, _args, _a, _e, trace) => {
      const { slice, debug, client } = setup();
      const failure = { status: 409, code: 'request_changed', message: 'the service speaks here' };
      slice.fail(method, failure);
      const error = await call(client).catch((reason: unknown) => reason);
      expect(error).toBeInstanceOf(LiveSendClientError);
      expect(error).toMatchObject({
        code: 'request_changed',
        status: 409,
        message: 'The contact request changed. Refresh and try again.',
      });
      expect(debug.traces).toEqual([{ event: trace, failed: failure }]);
    },
  );

  it.each(operations)('%s rejects an answer that does not check out', async (_name, call, method) => {
    const { slice, client } = setup();
    slice.answer(method, { nothing: 'useful' });
    await expect(call(client)).rejects.toMatchObject({
      code: 'invalid_response',
      status: null,
      message: 'Zest returned an invalid response.',
    });
  });

  it.each([
    ['a profile member', { profile: identity, zestId: 'ffffff', username: 'outer' }, 'abc123'],
    ['no profile member', { zestId: 'FFFFFF', username: 'outer', avatar: null }, 'ffffff'],
  ])('getProfile reads the identity from %s', async (_name, answer, zestId) => {
    const { slice, client } = setup();
    slice.answer('getProfile', answer);
    await expect(client.getProfile()).resolves.toMatchObject({ zestId });
  });

  it('a directory nested in the answer is read', async () => {
    const { slice, client } = setup();
    slice.answer('getDirectory', { directory: { contacts: [], incomingRequests: [], outgoingRequests: [] } });
    await expect(client.getDirectory()).resolves.toEqual({ contacts: [], incomingRequests: [], outgoingRequests: [] });
  });
});

describe('Live Send client checks', () => {
  const requestWithoutTime = { ...identity, zestId: '0b0b0b', status: 'pending' };
  const invalid: [string, Method, (c: LiveSendClient) => Promise<unknown>, unknown][] = [
    ['a blank username', 'getProfile', (c) => c.getProfile(), { ...identity, username: '  ' }],
    ['a five-character Zest ID', 'getProfile', (c) => c.getProfile(), { ...identity, zestId: 'abc12' }],
    ['a profile member that is null', 'getProfile', (c) => c.getProfile(), { profile: null, ...identity }],
    [
      'a contact whose status is pending',
      'getDirectory',
      (c) => c.getDirectory(),
      { ...directory, contacts: [contact, { ...contact, status: 'pending' }] },
    ],
    [
      'a request without requestedAt',
      'getDirectory',
      (c) => c.getDirectory(),
      { ...directory, incomingRequests: [requestWithoutTime] },
    ],
    [
      'a request with an empty requestedAt',
      'acceptContactRequest',
      (c) => c.acceptContact('abc123'),
      { ...directory, outgoingRequests: [{ ...request, requestedAt: '' }] },
    ],
    [
      'a missing request list',
      'removeContact',
      (c) => c.removeContact('abc123'),
      { contacts: [], incomingRequests: [] },
    ],
    [
      'a contact request result whose request is accepted',
      'createContactRequest',
      (c) => c.requestContact('abc123'),
      { request: { ...request, status: 'accepted' }, directory },
    ],
    [
      'a contact request result without a directory',
      'createContactRequest',
      (c) => c.requestContact('abc123'),
      { request },
    ],
    [
      'a ticket with another namespace',
      'issueRealtimeTicket',
      (c) => c.issueRealtimeTicket(),
      { ...ticket, namespace: '/other' },
    ],
    ['a ticket with another path', 'issueRealtimeTicket', (c) => c.issueRealtimeTicket(), { ...ticket, path: '/io' }],
    ['an empty ticket', 'issueRealtimeTicket', (c) => c.issueRealtimeTicket(), { ...ticket, ticket: '' }],
    [
      'a ticket without expiry',
      'issueRealtimeTicket',
      (c) => c.issueRealtimeTicket(),
      { ...ticket, expiresAt: undefined },
    ],
    ['an avatar typed "image/ png"', 'fetchAvatar', (c) => c.fetchAvatar('abc123', 1, false), avatar('image/ png')],
    [
      'an avatar whose data has another type',
      'fetchAvatar',
      (c) => c.fetchAvatar('abc123', 1, false),
      { ...avatar('image/png'), contentType: 'image/gif' },
    ],
    [
      'an avatar typed application/octet-stream',
      'fetchAvatar',
      (c) => c.fetchAvatar('abc123', 1, false),
      avatar('application/octet-stream'),
    ],
    ['an avatar without data', 'fetchAvatar', (c) => c.fetchAvatar('abc123', 1, false), { ...avatar(), data: '' }],
    [
      'an avatar whose hasAvatar is not true',
      'fetchAvatar',
      (c) => c.fetchAvatar('abc123', 1, false),
      { ...avatar(), hasAvatar: 'yes' },
    ],
  ];

  it.each(invalid)('%s is an invalid response', async (_name, method, call, answer) => {
    const { slice, client } = setup();
    slice.answer(method, answer);
    await expect(call(client)).rejects.toMatchObject({ code: 'invalid_response', status: null });
  });

  it('an avatar answer without an avatar is null, and is asked again next time', async () => {
    const { slice, client } = setup();
    slice.answer('fetchAvatar', { hasAvatar: false });
    await expect(client.fetchAvatar('abc123', 1, false)).resolves.toBeNull();
    await expect(client.fetchAvatar('abc123', 1, false)).resolves.toBeNull();
    expect(slice.count('fetchAvatar')).toBe(2);
  });
});

describe('Live Send client arguments', () => {
  const byZestId: [string, (c: LiveSendClient, zestId: string) => Promise<unknown>][] = [
    ['requestContact', (c, id) => c.requestContact(id)],
    ['acceptContact', (c, id) => c.acceptContact(id)],
    ['declineContact', (c, id) => c.declineContact(id)],
    ['cancelContact', (c, id) => c.cancelContact(id)],
    ['removeContact', (c, id) => c.removeContact(id)],
    ['fetchAvatar', (c, id) => c.fetchAvatar(id, 1, false)],
  ];
  const badIds = ['abc12', 'abc1234', 'abcxyz', '', '  ', 'ab c12'];

  describe.each(byZestId)('%s', (_name, call) => {
    it.each(badIds)('refuses %j before any call', async (zestId) => {
      const { slice, debug, client } = setup();
      await expect(call(client, zestId)).rejects.toMatchObject({
        code: 'invalid_identity',
        status: null,
        message: 'Enter a valid Zest ID.',
      });
      expect(slice.calls).toEqual([]);
      expect(debug.traces).toEqual([]);
    });
  });

  it.each([0, -1, 1.5, Number.NaN, Number.POSITIVE_INFINITY, 2 ** 53])(
    'fetchAvatar refuses the version %s before any call',
    async (version) => {
      const { slice, client } = setup();
      await expect(client.fetchAvatar('abc123', version, false)).rejects.toMatchObject({
        code: 'invalid_avatar_version',
        message: 'The avatar version is invalid.',
      });
      expect(slice.calls).toEqual([]);
    },
  );

  it('fetchAvatar takes the largest safe version', async () => {
    const { slice, client } = setup();
    slice.answer('fetchAvatar', avatar());
    await expect(client.fetchAvatar('abc123', Number.MAX_SAFE_INTEGER, false)).resolves.toEqual(avatar());
  });
});

describe('Live Send client realtime', () => {
  const CONNECT = { transport: 'socket.io', operation: 'realtime.connect', method: 'CONNECT', route: '/zest' };

  it('connects through the connector, traced, with the handlers, the debug log and a checked ticket request', async () => {
    const { slice, debug, client, connects, connection } = setup();
    const handlers = { onPresence: () => undefined };
    await expect(client.connectRealtime(handlers)).resolves.toBe(connection);
    expect(connects).toHaveLength(1);
    expect(connects[0]).toMatchObject({ handlers, debug });
    expect(debug.traces).toEqual([{ event: CONNECT }]);

    slice.answer('issueRealtimeTicket', ticket);
    await expect(connects[0]?.issueRealtimeTicket()).resolves.toEqual(ticket);
    slice.answer('issueRealtimeTicket', { ...ticket, path: '/' });
    await expect(connects[0]?.issueRealtimeTicket()).rejects.toMatchObject({ code: 'invalid_response' });
    expect(debug.traces.map((trace) => trace.event.operation)).toEqual([
      'realtime.connect',
      'ticket.issue',
      'ticket.issue',
    ]);
  });

  it.each([
    [
      'a realtime code',
      { code: 'authentication_failed', message: 'Zest realtime connection failed' },
      'authentication_failed',
    ],
    [
      'a revoked session',
      Object.assign(new Error('Zest realtime connection failed'), { code: 'access_revoked' }),
      'access_revoked',
    ],
    ['an unknown code', { code: 'socket_gone', message: 'x' }, 'request_failed'],
  ])('a failed connect with %s rejects with a Live Send error', async (_name, reason, code) => {
    const { debug, client, failConnect } = setup();
    failConnect(reason);
    const error = await client.connectRealtime({}).catch((failure: unknown) => failure);
    expect(error).toBeInstanceOf(LiveSendClientError);
    expect(error).toMatchObject({ code });
    expect(debug.traces).toEqual([{ event: CONNECT, failed: reason }]);
  });
});

describe('Live Send avatar cache', () => {
  const fetchCount = (slice: FakeLiveSendSlice) => slice.count('fetchAvatar');

  it('a hit answers a copy, without a call', async () => {
    const { slice, client } = setup();
    slice.answer('fetchAvatar', avatar());
    const first = await client.fetchAvatar('abc123', 1, false);
    if (first === null) throw new Error('no avatar');
    first.data = 'changed';
    const second = await client.fetchAvatar('ABC123', 1, false);
    expect(second).toEqual(avatar());
    if (second === null) throw new Error('no avatar');
    second.contentType = 'changed';
    await expect(client.fetchAvatar('abc123', 1, false)).resolves.toEqual(avatar());
    expect(fetchCount(slice)).toBe(1);
  });

  it('keeps the static and the animated variant apart', async () => {
    const { slice, client } = setup();
    slice.respond('fetchAvatar', (_id, _version, animated) => avatar(animated === true ? 'image/gif' : 'image/png'));
    await client.fetchAvatar('abc123', 1, false);
    await expect(client.fetchAvatar('abc123', 1, true)).resolves.toEqual(avatar('image/gif'));
    await expect(client.fetchAvatar('abc123', 1, false)).resolves.toEqual(avatar('image/png'));
    expect(fetchCount(slice)).toBe(2);
  });

  it('answers an older version after a newer one but does not keep it', async () => {
    const { slice, client } = setup();
    slice.respond('fetchAvatar', (_id, version) => avatar('image/png', `v${String(version)}`));
    await client.fetchAvatar('abc123', 4, false);
    await expect(client.fetchAvatar('abc123', 3, false)).resolves.toEqual(avatar('image/png', 'v3'));
    await expect(client.fetchAvatar('abc123', 3, false)).resolves.toEqual(avatar('image/png', 'v3'));
    await expect(client.fetchAvatar('abc123', 4, false)).resolves.toEqual(avatar('image/png', 'v4'));
    expect(slice.calls.map((call) => call.args[1])).toEqual([4, 3, 3]);
  });

  it('a newer version drops the older ones of that Zest ID only', async () => {
    const { slice, client } = setup();
    slice.respond('fetchAvatar', (id, version) => avatar('image/png', `${String(id)}v${String(version)}`));
    await client.fetchAvatar('abc123', 1, false);
    await client.fetchAvatar('abc123', 1, true);
    await client.fetchAvatar('0b0b0b', 1, false);
    await client.fetchAvatar('abc123', 2, false);
    await client.fetchAvatar('abc123', 1, false);
    await client.fetchAvatar('abc123', 1, true);
    await client.fetchAvatar('0b0b0b', 1, false);
    expect(slice.calls.map((call) => call.args.join(' '))).toEqual([
      'abc123 1 false',
      'abc123 1 true',
      '0b0b0b 1 false',
      'abc123 2 false',
      'abc123 1 false',
      'abc123 1 true',
    ]);
  });

  it('an answer that comes after a newer version was asked for is not kept', async () => {
    const { slice, client } = setup();
    const held = deferred<unknown>();
    slice.respond('fetchAvatar', (_id, version) => (version === 4 ? held.promise : avatar('image/png', 'v5')));
    const older = client.fetchAvatar('abc123', 4, false);
    await client.fetchAvatar('abc123', 5, false);
    held.resolve(avatar('image/png', 'v4'));
    await expect(older).resolves.toEqual(avatar('image/png', 'v4'));
    slice.answer('fetchAvatar', avatar('image/png', 'v4 again'));
    await expect(client.fetchAvatar('abc123', 4, false)).resolves.toEqual(avatar('image/png', 'v4 again'));
    await expect(client.fetchAvatar('abc123', 5, false)).resolves.toEqual(avatar('image/png', 'v5'));
    expect(fetchCount(slice)).toBe(3);
  });

  it('an answer that comes after a reset is answered but not kept, even over a newer answer', async () => {
    const { slice, client } = setup();
    const held = deferred<unknown>();
    slice.respond('fetchAvatar', () => held.promise);
    const stale = client.fetchAvatar('abc123', 1, false);
    await flush();
    client.resetAvatarCache();
    slice.answer('fetchAvatar', avatar('image/png', 'fresh'));
    await client.fetchAvatar('abc123', 1, false);
    held.resolve(avatar('image/png', 'stale'));
    await expect(stale).resolves.toEqual(avatar('image/png', 'stale'));
    await expect(client.fetchAvatar('abc123', 1, false)).resolves.toEqual(avatar('image/png', 'fresh'));
    expect(fetchCount(slice)).toBe(2);
  });

  it('a reset empties the cache and forgets the newest versions', async () => {
    const { slice, client } = setup();
    slice.answer('fetchAvatar', avatar());
    await client.fetchAvatar('abc123', 4, false);
    client.resetAvatarCache();
    await client.fetchAvatar('abc123', 4, false);
    client.resetAvatarCache();
    await client.fetchAvatar('abc123', 3, false);
    await client.fetchAvatar('abc123', 3, false);
    expect(slice.calls.map((call) => call.args[1])).toEqual([4, 4, 3]);
  });

  it('keeps 32 avatars, dropping the least recently used', async () => {
    const { slice, client } = setup();
    slice.answer('fetchAvatar', avatar());
    const id = (n: number) => n.toString(16).padStart(6, '0');
    for (let n = 1; n <= 33; n += 1) await client.fetchAvatar(id(n), 1, false);
    slice.calls.length = 0;
    await client.fetchAvatar(id(2), 1, false); // a hit: now the most recent
    await client.fetchAvatar(id(1), 1, false); // evicted by the 33rd; pushes out id 3
    await client.fetchAvatar(id(3), 1, false);
    await client.fetchAvatar(id(2), 1, false);
    await client.fetchAvatar(id(33), 1, false);
    expect(slice.calls.map((call) => call.args[0])).toEqual([id(1), id(3)]);
  });

  it('keeps at most 16 MiB of avatar data, dropping the least recently used', async () => {
    const { slice, client } = setup();
    const sized = (length: number) => {
      const prefix = 'data:image/png;base64,';
      return { hasAvatar: true, contentType: 'image/png', data: prefix + 'A'.repeat(length - prefix.length) };
    };
    const half = 8 * 1024 * 1024;
    slice.respond('fetchAvatar', (id) => sized(id === '00000c' ? 100 : half));
    await client.fetchAvatar('00000a', 1, false);
    await client.fetchAvatar('00000b', 1, false);
    await client.fetchAvatar('00000a', 1, false); // exactly 16 MiB held: a hit
    await client.fetchAvatar('00000c', 1, false); // one asset too many: b goes
    await client.fetchAvatar('00000a', 1, false);
    await client.fetchAvatar('00000c', 1, false);
    await client.fetchAvatar('00000b', 1, false);
    expect(slice.calls.map((call) => call.args[0])).toEqual(['00000a', '00000b', '00000c', '00000b']);
  });

  it('an avatar larger than the whole cache is answered but neither kept nor pushes others out', async () => {
    const { slice, client } = setup();
    const data = `data:image/png;base64,${'A'.repeat(16 * 1024 * 1024)}`;
    slice.respond('fetchAvatar', (id) =>
      id === '0b0b0b' ? { hasAvatar: true, contentType: 'image/png', data } : avatar(),
    );
    await client.fetchAvatar('abc123', 1, false);
    await expect(client.fetchAvatar('0b0b0b', 1, false)).resolves.toMatchObject({ data });
    await client.fetchAvatar('abc123', 1, false);
    await client.fetchAvatar('0b0b0b', 1, false);
    expect(slice.calls.map((call) => call.args[0])).toEqual(['abc123', '0b0b0b', '0b0b0b']);
  });
});
