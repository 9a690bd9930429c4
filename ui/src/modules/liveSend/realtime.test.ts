import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  createSocketLiveSendConnection,
  LIVE_SEND_ACK_TIMEOUT_MS,
  LiveSendRealtimeError,
  type LiveSendRealtimeOptions,
  type LiveSendSocketOptions,
  type SocketLike,
} from './realtime';
import type {
  LiveSendConnectionState,
  LiveSendDebugEvent,
  LiveSendDirectoryChangedEvent,
  LiveSendPresenceEvent,
  LiveSendRealtimeConnection,
  LiveSendRealtimeTicket,
  LiveSendReceivedEvent,
  LiveSendSendAck,
} from './types';

type Listener = (...args: unknown[]) => void;

/** A socket that records what the connection asks of it and lets the test play the service. */
class FakeSocket implements SocketLike {
  connected = false;
  auth: object;
  /** The handshake payload of each connect. */
  readonly handshakes: object[] = [];
  readonly emitted: { event: string; args: unknown[] }[] = [];
  disconnects = 0;
  failConnect = false;
  failEmit = false;
  private readonly listeners = new Map<string, Set<Listener>>();

  constructor(
    readonly url: string,
    readonly options: LiveSendSocketOptions,
  ) {
    this.auth = options.auth;
  }

  on(event: string, listener: Listener) {
    const set = this.listeners.get(event) ?? new Set();
    set.add(listener);
    this.listeners.set(event, set);
    return this;
  }

  off(event: string, listener: Listener) {
    this.listeners.get(event)?.delete(listener);
    return this;
  }

  connect() {
    if (this.failConnect) throw new Error('engine refused to open');
    this.handshakes.push(this.auth);
    return this;
  }

  disconnect() {
    this.disconnects += 1;
    this.connected = false;
    return this;
  }

  emit(event: string, ...args: unknown[]) {
    if (this.failEmit) throw new Error('encoder failed');
    this.emitted.push({ event, args });
    return true;
  }

  currentListeners(): Map<string, Listener[]> {
    return new Map([...this.listeners].map(([event, set]) => [event, [...set]]));
  }

  get listenerCount() {
    return [...this.listeners.values()].reduce((sum, set) => sum + set.size, 0);
  }

  fire(event: string, ...args: unknown[]) {
    for (const listener of [...(this.listeners.get(event) ?? [])]) listener(...args);
  }

  accept() {
    this.connected = true;
    this.fire('connect');
  }

  refuse(error: unknown) {
    this.fire('connect_error', error);
  }

  drop(reason: unknown) {
    this.connected = false;
    this.fire('disconnect', reason);
  }

  /** Answers the last send. */
  ack(...answer: unknown[]) {
    const last = this.emitted.at(-1);
    (last?.args[1] as Listener)(...answer);
  }
}

const ORIGIN = 'wss://rt.example.com';

const ticket = (id: string, socketOrigin = ORIGIN): LiveSendRealtimeTicket => ({
  ticket: id,
  socketOrigin,
  namespace: '/zest',
  path: '/socket.io',
  expiresAt: '2026-12-17T12:00:00Z',
});

const refusal = (code: string) => Object.assign(new Error(code), { data: { code } });

type TicketSource = LiveSendRealtimeTicket | Error | Promise<LiveSendRealtimeTicket>;

const flush = async () => {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
};

function harness(tickets: TicketSource[], options: Partial<LiveSendRealtimeOptions> = {}) {
  const sockets: FakeSocket[] = [];
  const states: LiveSendConnectionState[] = [];
  const events: LiveSendDebugEvent[] = [];
  const snapshots: string[][] = [];
  const presence: LiveSendPresenceEvent[] = [];
  const directoryChanges: LiveSendDirectoryChangedEvent[] = [];
  const messages: LiveSendReceivedEvent[] = [];
  let correlations = 0;
  const issueRealtimeTicket = vi.fn(async () => {
    const next = tickets.shift();
    if (next === undefined) throw new Error('no ticket left');
    if (next instanceof Error) throw next;
    return next;
  });
  const pending = createSocketLiveSendConnection({
    issueRealtimeTicket,
    handlers: {
      onStateChange: (state) => states.push(state),
      onPresenceSnapshot: (ids) => snapshots.push(ids),
      onPresence: (event) => presence.push(event),
      onDirectoryChanged: (event) => directoryChanges.push(event),
      onReceived: (event) => messages.push(event),
    },
    debug: {
      record: (event) => events.push(event),
      correlationId: () => `corr-${++correlations}`,
      trace: (_event, run) => run(),
    },
    socketFactory: (url, socketOptions) => {
      const socket = new FakeSocket(url, socketOptions);
      sockets.push(socket);
      return socket;
    },
    ...options,
  });
  // Unhandled until a test awaits it; the rejection itself is what several tests look at.
  pending.catch(() => undefined);
  return {
    pending,
    sockets,
    get socket() {
      return sockets[0]!;
    },
    states,
    events,
    snapshots,
    presence,
    directoryChanges,
    messages,
    issueRealtimeTicket,
    operations: () => events.filter((event) => event.phase === 'event').map((event) => event.operation),
    find: (operation: string) => events.filter((event) => event.operation === operation),
  };
}

type Harness = ReturnType<typeof harness>;

async function connected(h: Harness): Promise<LiveSendRealtimeConnection> {
  await flush();
  h.socket.accept();
  return h.pending;
}

async function rejection(promise: Promise<unknown>): Promise<{ code: string; message: string }> {
  const error = await promise.then(
    () => {
      throw new Error('expected a rejection');
    },
    (caught: unknown) => caught,
  );
  expect(error).toBeInstanceOf(LiveSendRealtimeError);
  const { code, message } = error as LiveSendRealtimeError;
  return { code, message };
}

const deliveryUnknown: LiveSendSendAck = {
  ok: false,
  code: 'delivery_unknown',
  message: 'Delivery unknown; not retried.',
};

const request = { recipientZestId: 'b2c3d4', text: 'hello there' };

afterEach(() => {
  vi.useRealTimers();
});

describe('opening', () => {
  it('connects once to the namespace with the first ticket and only the agreed transport', async () => {
    const h = harness([ticket('tkt-1')]);
    const connection = await connected(h);
    expect(h.sockets).toHaveLength(1);
    expect(h.socket.url).toBe('wss://rt.example.com/zest');
    expect(h.socket.options).toEqual({
      transports: ['websocket'],
      upgrade: false,
      reconnection: false,
      autoConnect: false,
      forceNew: true,
      path: '/socket.io',
      auth: { ticket: 'tkt-1' },
    });
    expect(h.socket.handshakes).toEqual([{ ticket: 'tkt-1' }]);
    expect(h.issueRealtimeTicket).toHaveBeenCalledTimes(1);
    expect(h.states).toEqual(['connecting', 'connected']);
    expect(connection.state).toBe('connected');
    expect(h.operations()).toEqual([
      'socket.created',
      'socket.state',
      'socket.connect-request',
      'socket.connect',
      'socket.state',
    ]);
  });

  it.each([
    ['ws on 127.0.0.1 with a port', 'ws://127.0.0.1:3000', 'ws://127.0.0.1:3000/zest'],
    ['ws on localhost', 'ws://localhost:8080', 'ws://localhost:8080/zest'],
    ['ws on [::1]', 'ws://[::1]:9000', 'ws://[::1]:9000/zest'],
    ['ws on LOCALHOST in capitals', 'WS://LOCALHOST', 'ws://localhost/zest'],
    ['wss with the path "/"', 'wss://rt.example.com/', 'wss://rt.example.com/zest'],
    ['wss with a port', 'wss://rt.example.com:8443', 'wss://rt.example.com:8443/zest'],
  ])('accepts %s', async (_case, socketOrigin, url) => {
    const h = harness([ticket('tkt-1', socketOrigin)]);
    await connected(h);
    expect(h.socket.url).toBe(url);
  });

  it.each([
    ['ws on another host', ticket('t', 'ws://rt.example.com')],
    ['ws on a private address', ticket('t', 'ws://10.0.0.1')],
    ['ws on a host that starts like localhost', ticket('t', 'ws://localhost.example.com')],
    ['wss with another path', ticket('t', 'wss://rt.example.com/socket')],
    ['wss with a user name', ticket('t', 'wss://user@rt.example.com')],
    ['wss with a user name and password', ticket('t', 'wss://user:pw@rt.example.com')],
    ['wss with an empty user part', ticket('t', 'wss://@rt.example.com')],
    ['wss with a query', ticket('t', 'wss://rt.example.com/?region=eu')],
    ['wss with an empty query', ticket('t', 'wss://rt.example.com/?')],
    ['wss with a fragment', ticket('t', 'wss://rt.example.com#here')],
    ['https', ticket('t', 'https://rt.example.com')],
    ['text that is no URL', ticket('t', 'rt.example.com')],
    ['an empty origin', ticket('t', '')],
    ['an origin that is no string', { ...ticket('t'), socketOrigin: 42 as unknown as string }],
    ['another namespace', { ...ticket('t'), namespace: '/other' as '/zest' }],
    ['another engine path', { ...ticket('t'), path: '/io' as '/socket.io' }],
  ])('refuses %s before any socket exists', async (_case, refused) => {
    const h = harness([refused]);
    expect(await rejection(h.pending)).toEqual({
      code: 'invalid_socket_url',
      message: 'Zest realtime connection failed',
    });
    expect(h.sockets).toHaveLength(0);
    expect(h.states).toEqual([]);
  });

  it.each([
    ['an empty ticket', ticket('')],
    ['a ticket that is no string', { ...ticket('t'), ticket: 7 as unknown as string }],
    ['an answer that is no object', null as unknown as LiveSendRealtimeTicket],
  ])('refuses %s before any socket exists', async (_case, refused) => {
    const h = harness([refused]);
    expect((await rejection(h.pending)).code).toBe('invalid_ticket');
    expect(h.sockets).toHaveLength(0);
  });

  it('passes a failure to get the first ticket on unchanged', async () => {
    const failure = Object.assign(new Error('Zest realtime authentication failed.'), { code: 'auth' });
    const h = harness([failure]);
    await expect(h.pending).rejects.toBe(failure);
    expect(h.sockets).toHaveLength(0);
  });

  it.each([
    ['creating the socket', 'factory'],
    ['connecting', 'connect'],
  ])('reports a socket that throws when %s as realtime_unavailable', async (_case, where) => {
    const h = harness([ticket('tkt-1')], {
      socketFactory: (url, options) => {
        if (where === 'factory') throw new Error('no WebSocket here');
        const socket = new FakeSocket(url, options);
        socket.failConnect = true;
        return socket;
      },
    });
    expect((await rejection(h.pending)).code).toBe('realtime_unavailable');
    expect(h.states.at(-1)).toBe('disconnected');
  });
});

describe('handshake refusals', () => {
  it('retries once with a fresh ticket after an expired ticket', async () => {
    const h = harness([ticket('tkt-1'), ticket('tkt-2')]);
    await flush();
    h.socket.refuse(refusal('ticket_expired'));
    expect(h.states).toEqual(['connecting', 'reconnecting']);
    await flush();
    expect(h.socket.handshakes).toEqual([{ ticket: 'tkt-1' }, { ticket: 'tkt-2' }]);
    h.socket.accept();
    const connection = await h.pending;
    expect(connection.state).toBe('connected');
    expect(h.states).toEqual(['connecting', 'reconnecting', 'connected']);
    expect(h.operations()).toContain('socket.auth-retry-ticket-received');
  });

  it('gives up with authentication_failed when the retry is refused too', async () => {
    const h = harness([ticket('tkt-1'), ticket('tkt-2'), ticket('tkt-3')]);
    await flush();
    h.socket.refuse(refusal('ticket_expired'));
    await flush();
    h.socket.refuse(new Error('the ticket has expired'));
    expect(await rejection(h.pending)).toEqual({
      code: 'authentication_failed',
      message: 'Zest realtime connection failed',
    });
    expect(h.states).toEqual(['connecting', 'reconnecting', 'disconnected']);
    expect(h.issueRealtimeTicket).toHaveBeenCalledTimes(2);
    expect(h.socket.handshakes).toHaveLength(2);
    expect(h.socket.listenerCount).toBe(0);
  });

  it.each([
    ['message', new Error('Unauthorized'), true],
    ['data.code', Object.assign(new Error('server error'), { data: { code: 'ticket_replayed' } }), true],
    ['code', Object.assign(new Error('refused'), { code: 'FORBIDDEN' }), true],
    ['message', new Error('Access revoked'), true],
    ['message', new Error('invalid_ticket'), true],
    ['message', new Error('websocket error'), false],
    ['message', new Error('timeout'), false],
    ['(nothing)', undefined, false],
  ])('reads an error naming it in its %s as a refusal: %#', async (_where, error, retried) => {
    const h = harness([ticket('tkt-1'), ticket('tkt-2')]);
    await flush();
    h.socket.refuse(error);
    await flush();
    expect(h.issueRealtimeTicket).toHaveBeenCalledTimes(retried ? 2 : 1);
    expect(h.states.at(-1)).toBe(retried ? 'reconnecting' : 'disconnected');
    if (!retried) expect((await rejection(h.pending)).code).toBe('realtime_unavailable');
  });

  it('ends with authentication_failed when no ticket comes for the retry', async () => {
    const h = harness([ticket('tkt-1'), new Error('offline')]);
    await flush();
    h.socket.refuse(refusal('invalid_ticket'));
    expect((await rejection(h.pending)).code).toBe('authentication_failed');
    expect(h.states).toEqual(['connecting', 'reconnecting', 'disconnected']);
    expect(h.socket.handshakes).toHaveLength(1);
  });

  it('refuses a retry ticket for another origin and never connects there', async () => {
    const h = harness([ticket('tkt-1'), ticket('tkt-2', 'wss://elsewhere.example.net')]);
    await flush();
    h.socket.refuse(refusal('ticket_expired'));
    expect((await rejection(h.pending)).code).toBe('invalid_socket_url');
    expect(h.socket.handshakes).toEqual([{ ticket: 'tkt-1' }]);
    expect(h.states.at(-1)).toBe('disconnected');
  });
});

describe('drops', () => {
  it('reconnects exactly once with a fresh ticket after the transport closes', async () => {
    const h = harness([ticket('tkt-1'), ticket('tkt-2')]);
    const connection = await connected(h);
    h.socket.drop('transport close');
    expect(connection.state).toBe('reconnecting');
    await flush();
    expect(h.issueRealtimeTicket).toHaveBeenCalledTimes(2);
    expect(h.socket.handshakes).toEqual([{ ticket: 'tkt-1' }, { ticket: 'tkt-2' }]);
    h.socket.refuse(new Error('websocket error'));
    await flush();
    expect(connection.state).toBe('disconnected');
    expect(h.issueRealtimeTicket).toHaveBeenCalledTimes(2);
    expect(h.socket.handshakes).toHaveLength(2);
    expect(h.states).toEqual(['connecting', 'connected', 'reconnecting', 'disconnected']);
  });

  it('comes back after a drop, and after another one', async () => {
    const h = harness([ticket('tkt-1'), ticket('tkt-2'), ticket('tkt-3')]);
    const connection = await connected(h);
    for (const expected of ['tkt-2', 'tkt-3']) {
      h.socket.drop('ping timeout');
      await flush();
      expect(h.socket.handshakes.at(-1)).toEqual({ ticket: expected });
      h.socket.accept();
    }
    expect(connection.state).toBe('connected');
    expect(h.states).toEqual(['connecting', 'connected', 'reconnecting', 'connected', 'reconnecting', 'connected']);
  });

  it('may retry authentication once more on the handshake after a drop', async () => {
    const h = harness([ticket('tkt-1'), ticket('tkt-2'), ticket('tkt-3')]);
    const connection = await connected(h);
    h.socket.drop('transport close');
    await flush();
    h.socket.refuse(refusal('ticket_expired'));
    await flush();
    h.socket.accept();
    expect(h.socket.handshakes).toEqual([{ ticket: 'tkt-1' }, { ticket: 'tkt-2' }, { ticket: 'tkt-3' }]);
    expect(connection.state).toBe('connected');
    // The retry's "reconnecting" repeats the state it is already in and is not reported again.
    expect(h.states).toEqual(['connecting', 'connected', 'reconnecting', 'connected']);
  });

  it('is revoked, without reconnecting, when the service ends the session', async () => {
    const h = harness([ticket('tkt-1'), ticket('tkt-2')]);
    const connection = await connected(h);
    h.socket.drop('io server disconnect');
    await flush();
    expect(connection.state).toBe('revoked');
    expect(h.issueRealtimeTicket).toHaveBeenCalledTimes(1);
    expect(h.socket.handshakes).toHaveLength(1);
    expect(h.states).toEqual(['connecting', 'connected', 'revoked']);
    expect(h.find('socket.disconnect')[0]?.metadata).toEqual({ reason: 'io server disconnect' });
  });

  it.each([
    ['another origin', ticket('tkt-2', 'wss://elsewhere.example.net'), 'invalid_socket_url'],
    ['another port', ticket('tkt-2', 'wss://rt.example.com:444'), 'invalid_socket_url'],
    ['an empty ticket', ticket(''), 'invalid_ticket'],
  ])('refuses a reconnect ticket with %s and stays disconnected', async (_case, refreshed, refused) => {
    const h = harness([ticket('tkt-1'), refreshed]);
    const connection = await connected(h);
    h.socket.drop('transport close');
    await flush();
    expect(connection.state).toBe('disconnected');
    expect(h.socket.handshakes).toHaveLength(1);
    expect(h.find('socket.reconnect-ticket-error')[0]).toMatchObject({
      code: 'ticket_unavailable',
      metadata: { refused },
    });
  });

  it('is disconnected when no ticket comes for the reconnect', async () => {
    const h = harness([ticket('tkt-1'), new Error('offline')]);
    const connection = await connected(h);
    h.socket.drop('transport close');
    await flush();
    expect(connection.state).toBe('disconnected');
    expect(h.find('socket.reconnect-ticket-error')[0]?.code).toBe('ticket_unavailable');
  });

  it.each([
    ['io server disconnect', 'revoked', 'access_revoked'],
    ['transport close', 'disconnected', 'realtime_unavailable'],
  ])('fails the opening on a %s before the first connect', async (reason, state, code) => {
    const h = harness([ticket('tkt-1'), ticket('tkt-2')]);
    await flush();
    h.socket.drop(reason);
    expect((await rejection(h.pending)).code).toBe(code);
    expect(h.states).toEqual(['connecting', state]);
    expect(h.issueRealtimeTicket).toHaveBeenCalledTimes(1);
  });
});

describe('sending', () => {
  it('emits the request and passes on the three members of a success', async () => {
    const h = harness([ticket('tkt-1')]);
    const connection = await connected(h);
    const sent = connection.send(request);
    expect(h.socket.emitted).toHaveLength(1);
    expect(h.socket.emitted[0]?.event).toBe('liveSend:send');
    expect(h.socket.emitted[0]?.args[0]).toEqual(request);
    h.socket.ack({ ok: true, messageId: 'm-1', deliveredSessions: 2, note: 'extra' });
    expect(await sent).toEqual({ ok: true, messageId: 'm-1', deliveredSessions: 2 });
    const traced = h.events.filter((event) => event.operation === 'message.send');
    expect(traced).toEqual([
      {
        transport: 'socket.io',
        phase: 'start',
        operation: 'message.send',
        method: 'EMIT',
        route: '/zest/liveSend:send',
        correlationId: 'corr-1',
      },
      expect.objectContaining({
        phase: 'finish',
        correlationId: 'corr-1',
        code: 'ok',
        message: 'Message acknowledged.',
        metadata: { deliveredSessions: 2 },
      }),
    ]);
  });

  it.each([
    ['deliveredSessions 0', [{ ok: true, messageId: 'm', deliveredSessions: 0 }], deliveryUnknown],
    ['a fractional count', [{ ok: true, messageId: 'm', deliveredSessions: 1.5 }], deliveryUnknown],
    ['a count as text', [{ ok: true, messageId: 'm', deliveredSessions: '1' }], deliveryUnknown],
    ['an unsafe count', [{ ok: true, messageId: 'm', deliveredSessions: 2 ** 53 }], deliveryUnknown],
    ['an empty message id', [{ ok: true, messageId: '', deliveredSessions: 1 }], deliveryUnknown],
    ['ok as text', [{ ok: 'true', messageId: 'm', deliveredSessions: 1 }], deliveryUnknown],
    ['an unknown failure code', [{ ok: false, code: 'server_busy', message: 'Busy' }], deliveryUnknown],
    ['a failure without code', [{ ok: false }], deliveryUnknown],
    ['no answer', [], deliveryUnknown],
    ['null', [null], deliveryUnknown],
    ['text', ['ok'], deliveryUnknown],
    [
      'rate_limited with the service message',
      [{ ok: false, code: 'rate_limited', message: 'Too many messages; try again in a minute' }],
      { ok: false, code: 'rate_limited', message: 'Live Send rate limit reached.' },
    ],
    [
      'recipient_offline',
      [{ ok: false, code: 'recipient_offline' }],
      { ok: false, code: 'recipient_offline', message: 'Recipient is offline.' },
    ],
    [
      'not_contact',
      [{ ok: false, code: 'not_contact', message: '<b>no</b>' }],
      { ok: false, code: 'not_contact', message: 'Recipient is not an accepted contact.' },
    ],
    [
      'payload_too_large',
      [{ ok: false, code: 'payload_too_large' }],
      { ok: false, code: 'payload_too_large', message: 'The selected text is too large.' },
    ],
    ['delivery_unknown', [{ ok: false, code: 'delivery_unknown', message: 'lost' }], deliveryUnknown],
  ])('reads an acknowledgement with %s', async (_case, answer, expected) => {
    const h = harness([ticket('tkt-1')]);
    const connection = await connected(h);
    const sent = connection.send(request);
    h.socket.ack(...answer);
    expect(await sent).toEqual(expected);
    const finish = h.events.find((event) => event.operation === 'message.send' && event.phase === 'finish');
    expect(finish).toMatchObject({
      code: expected.ok ? 'ok' : expected.code,
      message: expected.ok ? 'Message acknowledged.' : 'Message delivery failed.',
    });
  });

  it.each([
    ['the default', undefined, LIVE_SEND_ACK_TIMEOUT_MS],
    ['a floored override', 2500.9, 2500],
    ['zero, which falls back to the default', 0, LIVE_SEND_ACK_TIMEOUT_MS],
    ['a negative value, which falls back to the default', -5, LIVE_SEND_ACK_TIMEOUT_MS],
    ['NaN, which falls back to the default', NaN, LIVE_SEND_ACK_TIMEOUT_MS],
  ])('reports delivery unknown after %s timeout and ignores a later ack', async (_case, ackTimeoutMs, limit) => {
    vi.useFakeTimers();
    const h = harness([ticket('tkt-1')], ackTimeoutMs === undefined ? {} : { ackTimeoutMs });
    const connection = await connected(h);
    let outcome: LiveSendSendAck | undefined;
    void connection.send(request).then((ack) => (outcome = ack));
    await vi.advanceTimersByTimeAsync(limit - 1);
    expect(outcome).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(outcome).toEqual(deliveryUnknown);
    h.socket.ack({ ok: true, messageId: 'm-late', deliveredSessions: 1 });
    await flush();
    expect(outcome).toEqual(deliveryUnknown);
    const finishes = h.events.filter((event) => event.operation === 'message.send' && event.phase === 'finish');
    expect(finishes).toEqual([expect.objectContaining({ code: 'delivery_unknown', durationMs: limit })]);
  });

  it('reports delivery unknown when emitting throws', async () => {
    const h = harness([ticket('tkt-1')]);
    const connection = await connected(h);
    h.socket.failEmit = true;
    expect(await connection.send(request)).toEqual(deliveryUnknown);
  });

  it.each([
    ['reconnecting', (h: Harness) => h.socket.drop('transport close')],
    ['revoked', (h: Harness) => h.socket.drop('io server disconnect')],
    ['closed', (_h: Harness, connection: LiveSendRealtimeConnection) => connection.close()],
    [
      'connected, with the socket saying otherwise',
      (h: Harness) => {
        h.socket.connected = false;
      },
    ],
  ])('answers at once with delivery unknown and emits nothing while %s', async (_case, bring) => {
    const h = harness([ticket('tkt-1'), new Promise<LiveSendRealtimeTicket>(() => undefined)]);
    const connection = await connected(h);
    bring(h, connection);
    expect(await connection.send(request)).toEqual(deliveryUnknown);
    expect(h.socket.emitted).toEqual([]);
    expect(h.events.filter((event) => event.operation === 'message.send')).toEqual([
      expect.objectContaining({ phase: 'start', method: 'EMIT', route: '/zest/liveSend:send' }),
      expect.objectContaining({
        phase: 'finish',
        code: 'offline',
        message: 'Network unavailable.',
        durationMs: 0,
      }),
    ]);
  });

  it.each([
    ['closed', (_h: Harness, connection: LiveSendRealtimeConnection) => connection.close()],
    ['dropped', (h: Harness) => h.socket.drop('transport close')],
  ])('settles a send waiting for its ack as delivery unknown once the link is %s', async (_case, end) => {
    const h = harness([ticket('tkt-1'), new Promise<LiveSendRealtimeTicket>(() => undefined)]);
    const connection = await connected(h);
    const sent = connection.send(request);
    end(h, connection);
    expect(await sent).toEqual(deliveryUnknown);
    h.socket.ack({ ok: true, messageId: 'm-late', deliveredSessions: 1 });
    const finishes = h.events.filter((event) => event.operation === 'message.send' && event.phase === 'finish');
    expect(finishes).toHaveLength(1);
  });
});

describe('incoming events', () => {
  const sender = { zestId: 'C3D4E5', username: 'Cy', avatar: { hasAvatar: false } };

  it('hands each event that reads to its handler, normalized', async () => {
    const h = harness([ticket('tkt-1')]);
    await connected(h);
    h.socket.fire('liveSend:presenceSnapshot', { onlineZestIds: ['B2C3D4'] });
    h.socket.fire('liveSend:presence', { zestId: 'c3d4e5', online: true });
    h.socket.fire('liveSend:directoryChanged', {});
    h.socket.fire('liveSend:received', { messageId: 'm-9', timestamp: 5, sender, text: 'hi' });
    expect(h.snapshots).toEqual([['b2c3d4']]);
    expect(h.presence).toEqual([{ zestId: 'c3d4e5', online: true }]);
    expect(h.directoryChanges).toEqual([{}]);
    expect(h.messages).toEqual([
      {
        messageId: 'm-9',
        timestamp: 5,
        sender: { zestId: 'c3d4e5', username: 'Cy', avatar: { hasAvatar: false, contentType: null } },
        text: 'hi',
      },
    ]);
    expect(h.find('socket.presence-snapshot')[0]?.metadata).toEqual({ count: 1 });
    expect(h.find('socket.presence')[0]?.metadata).toEqual({ online: true });
    expect(h.find('socket.directory-changed')[0]?.metadata).toEqual({ result: 'refresh' });
    expect(h.find('socket.received')).toHaveLength(1);
  });

  it.each([
    ['liveSend:presenceSnapshot', { onlineZestIds: ['b2c3d4', 'nope'] }],
    ['liveSend:presence', { zestId: 'b2c3d4', online: 'yes' }],
    ['liveSend:directoryChanged', { directory: { contacts: 'all' } }],
    ['liveSend:received', { messageId: 'm', timestamp: 1, sender, text: 'x'.repeat(16 * 1024 + 1) }],
  ])('drops a malformed %s and notes only its name', async (event, payload) => {
    const h = harness([ticket('tkt-1')]);
    await connected(h);
    h.socket.fire(event, payload);
    expect([h.snapshots, h.presence, h.directoryChanges, h.messages].flat()).toEqual([]);
    expect(h.find('socket.payload-rejected')).toEqual([
      { transport: 'socket.io', phase: 'event', operation: 'socket.payload-rejected', metadata: { event } },
    ]);
  });

  it('keeps going when a handler throws', async () => {
    const h = harness([ticket('tkt-1'), ticket('tkt-2')], {
      handlers: {
        onStateChange: () => {
          throw new Error('state view broke');
        },
        onPresence: () => {
          throw new Error('presence view broke');
        },
      },
    });
    const connection = await connected(h);
    h.socket.fire('liveSend:presence', { zestId: 'c3d4e5', online: true });
    h.socket.drop('transport close');
    await flush();
    h.socket.accept();
    expect(connection.state).toBe('connected');
    expect(h.socket.handshakes).toHaveLength(2);
  });
});

describe('closing', () => {
  it('removes the seven listeners, disconnects once, and is idempotent', async () => {
    const h = harness([ticket('tkt-1')]);
    const connection = await connected(h);
    expect(h.socket.listenerCount).toBe(7);
    connection.close();
    connection.close();
    expect(h.socket.listenerCount).toBe(0);
    expect(h.socket.disconnects).toBe(1);
    expect(connection.state).toBe('disconnected');
    expect(h.states).toEqual(['connecting', 'connected', 'disconnected']);
  });

  it('lets nothing that arrives afterwards have an effect', async () => {
    const h = harness([ticket('tkt-1'), ticket('tkt-2')]);
    const connection = await connected(h);
    const sent = connection.send(request);
    const ack = h.socket.emitted[0]?.args[1] as Listener;
    // A transport that keeps calling what it was once given must not bring the connection back.
    const kept = h.socket.currentListeners();
    const call = (event: string, ...args: unknown[]) => kept.get(event)?.forEach((listener) => listener(...args));
    connection.close();
    expect(await sent).toEqual(deliveryUnknown);
    const seen = h.events.length;
    ack({ ok: true, messageId: 'm-late', deliveredSessions: 1 });
    call('connect');
    call('connect_error', refusal('ticket_expired'));
    call('disconnect', 'transport close');
    call('liveSend:presence', { zestId: 'b2c3d4', online: true });
    call('liveSend:received', {
      messageId: 'm',
      timestamp: 1,
      sender: { zestId: 'b2c3d4', username: 'Bo' },
      text: 'x',
    });
    await flush();
    expect(h.events).toHaveLength(seen);
    expect([h.presence, h.messages].flat()).toEqual([]);
    expect(h.states).toEqual(['connecting', 'connected', 'disconnected']);
    expect(connection.state).toBe('disconnected');
    expect(h.issueRealtimeTicket).toHaveBeenCalledTimes(1);
  });

  it('discards a reconnect ticket that arrives after close', async () => {
    let deliver: (value: LiveSendRealtimeTicket) => void = () => undefined;
    const late = new Promise<LiveSendRealtimeTicket>((resolve) => (deliver = resolve));
    const h = harness([ticket('tkt-1'), late]);
    const connection = await connected(h);
    h.socket.drop('transport close');
    connection.close();
    deliver(ticket('tkt-2'));
    await flush();
    expect(h.socket.handshakes).toHaveLength(1);
    expect(h.socket.auth).toEqual({ ticket: 'tkt-1' });
    expect(connection.state).toBe('disconnected');
    expect(h.states).toEqual(['connecting', 'connected', 'reconnecting', 'disconnected']);
  });
});

describe('debug events', () => {
  it('never record a ticket, a Zest ID or a text', async () => {
    const h = harness([ticket('tkt-secret-1'), ticket('tkt-secret-2'), ticket('tkt-secret-3')]);
    const connection = await connected(h);
    h.socket.fire('liveSend:presenceSnapshot', { onlineZestIds: ['b2c3d4'] });
    h.socket.fire('liveSend:presence', { zestId: 'b2c3d4', online: false });
    h.socket.fire('liveSend:received', {
      messageId: 'm-1',
      timestamp: 1,
      sender: { zestId: 'c3d4e5', username: 'Cy' },
      text: 'private words',
    });
    h.socket.fire('liveSend:received', { messageId: 'm-2', sender: { zestId: 'd4e5f6' }, text: 'more private words' });
    const sent = connection.send(request);
    h.socket.ack({ ok: true, messageId: 'm-3', deliveredSessions: 1 });
    await sent;
    h.socket.drop('transport close');
    await flush();
    h.socket.refuse(refusal('ticket_expired'));
    await flush();
    h.socket.accept();
    connection.close();
    const log = JSON.stringify(h.events);
    for (const secret of ['tkt-secret', 'b2c3d4', 'c3d4e5', 'd4e5f6', 'private words', 'hello there']) {
      expect(log).not.toContain(secret);
    }
    expect(h.operations()).toEqual(
      expect.arrayContaining([
        'socket.reconnect-ticket-request',
        'socket.reconnect-ticket-received',
        'socket.auth-retry-ticket-request',
        'socket.auth-retry-ticket-received',
        'socket.connect-error',
        'socket.payload-rejected',
      ]),
    );
  });
});
