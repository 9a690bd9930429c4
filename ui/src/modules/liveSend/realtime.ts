/*
 * The page's live link to Zest Cloud for Live Send: a Socket.IO connection opened with a
 * single-use ticket. It never reconnects on a timer of its own: after an unexpected drop it tries
 * once with a fresh ticket, after a refused handshake it retries once with a fresh ticket, and
 * otherwise it reports its state and leaves the next attempt to the runtime.
 */
import { io } from 'socket.io-client';
import { isFields, isPositiveSafeInteger } from './checks';
import { readDirectoryChanged, readPresence, readPresenceSnapshot, readReceived } from './realtimePayloads';
import {
  LIVE_SEND_SEND_FAILURE_CODES,
  NO_LIVE_SEND_DEBUG,
  type LiveSendConnectionState,
  type LiveSendDebugEvent,
  type LiveSendDebugRecorder,
  type LiveSendRealtimeConnection,
  type LiveSendRealtimeHandlers,
  type LiveSendRealtimeTicket,
  type LiveSendSendAck,
  type LiveSendSendFailureCode,
  type LiveSendSendRequest,
} from './types';

export const LIVE_SEND_ACK_TIMEOUT_MS = 10_000;
export const LIVE_SEND_DELIVERY_UNKNOWN_MESSAGE = 'Delivery unknown; not retried.';

/** The service's own wording never reaches the user; each failure code has one fixed message. */
export const LIVE_SEND_SEND_FAILURE_MESSAGES: Readonly<Record<LiveSendSendFailureCode, string>> = {
  recipient_offline: 'Recipient is offline.',
  not_contact: 'Recipient is not an accepted contact.',
  payload_too_large: 'The selected text is too large.',
  rate_limited: 'Live Send rate limit reached.',
  delivery_unknown: LIVE_SEND_DELIVERY_UNKNOWN_MESSAGE,
};

export type LiveSendRealtimeErrorCode =
  | 'invalid_socket_url'
  | 'invalid_ticket'
  | 'realtime_unavailable'
  | 'authentication_failed'
  | 'access_revoked'
  | 'delivery_unknown';

export class LiveSendRealtimeError extends Error {
  override readonly name = 'LiveSendRealtimeError';
  readonly code: LiveSendRealtimeErrorCode;

  constructor(code: LiveSendRealtimeErrorCode) {
    super(code === 'delivery_unknown' ? LIVE_SEND_DELIVERY_UNKNOWN_MESSAGE : 'Zest realtime connection failed');
    this.code = code;
  }
}

/** The options every socket is created with; `auth` is replaced before each connect. */
export interface LiveSendSocketOptions {
  transports: ['websocket'];
  upgrade: false;
  reconnection: false;
  autoConnect: false;
  /** Its own engine connection, so that closing one connection never touches another's. */
  forceNew: true;
  path: string;
  auth: { ticket: string };
}

type Listener = (...args: unknown[]) => void;

/** What the connection uses of a Socket.IO client socket. */
export interface SocketLike {
  readonly connected: boolean;
  /** Sent with the next handshake. */
  auth: object;
  on(event: string, listener: Listener): unknown;
  off(event: string, listener: Listener): unknown;
  connect(): unknown;
  disconnect(): unknown;
  emit(event: string, ...args: unknown[]): unknown;
}

export type LiveSendSocketFactory = (url: string, options: LiveSendSocketOptions) => SocketLike;

export interface LiveSendRealtimeOptions {
  issueRealtimeTicket: () => Promise<LiveSendRealtimeTicket>;
  handlers: LiveSendRealtimeHandlers;
  debug?: LiveSendDebugRecorder;
  socketFactory?: LiveSendSocketFactory;
  /** Milliseconds, floored; anything but a positive number means the default. */
  ackTimeoutMs?: number;
}

const defaultSocketFactory: LiveSendSocketFactory = (url, options) => io(url, options);

const NAMESPACE = '/zest';
const ENGINE_PATH = '/socket.io';
const SEND_EVENT = 'liveSend:send';
const SEND_ROUTE = `${NAMESPACE}/${SEND_EVENT}`;
const LOOPBACK_HOSTS = new Set(['localhost', '127.0.0.1', '::1']);
const AUTH_WORDS = ['auth', 'ticket', 'unauthor', 'forbidden', 'revok', 'access', 'expired', 'invalid'];
/** setTimeout fires at once for anything longer. */
const LONGEST_TIMER_MS = 2 ** 31 - 1;

interface Endpoint {
  url: string;
  path: string;
}

/** Where the ticket says to connect, if the pad may go there; the pad never follows a ticket elsewhere. */
function endpointOf(ticket: Record<string, unknown>): Endpoint {
  const refuse = () => new LiveSendRealtimeError('invalid_socket_url');
  const origin = ticket.socketOrigin;
  if (typeof origin !== 'string') throw refuse();
  let url: URL;
  try {
    url = new URL(origin);
  } catch {
    throw refuse();
  }
  const host = url.hostname.replace(/^\[(.*)\]$/, '$1').toLowerCase();
  const schemeAllowed = url.protocol === 'wss:' || (url.protocol === 'ws:' && LOOPBACK_HOSTS.has(host));
  // The parser forgets an empty query, fragment or user part ("wss://host/?", "wss://@host"),
  // so the raw text is checked for their markers as well.
  const decorated = url.username !== '' || url.password !== '' || url.search !== '' || url.hash !== '';
  if (!schemeAllowed || decorated || /[?#@]/.test(origin) || host === '') throw refuse();
  if (url.pathname !== '' && url.pathname !== '/') throw refuse();
  if (ticket.namespace !== NAMESPACE || ticket.path !== ENGINE_PATH) throw refuse();
  return { url: `${url.protocol}//${url.host}${NAMESPACE}`, path: ENGINE_PATH };
}

function ticketOf(value: unknown): { fields: Record<string, unknown>; ticket: string } {
  if (!isFields(value) || typeof value.ticket !== 'string' || value.ticket === '') {
    throw new LiveSendRealtimeError('invalid_ticket');
  }
  return { fields: value, ticket: value.ticket };
}

function ackTimeoutOf(value: number | undefined): number {
  if (value === undefined || !Number.isFinite(value) || value <= 0) return LIVE_SEND_ACK_TIMEOUT_MS;
  return Math.min(Math.floor(value), LONGEST_TIMER_MS);
}

/** The service refuses a handshake with an error naming the reason in its message or `data.code`. */
function isAuthRejection(error: unknown): boolean {
  if (typeof error === 'string') return AUTH_WORDS.some((word) => error.toLowerCase().includes(word));
  if (!isFields(error)) return false;
  const data = isFields(error.data) ? error.data : {};
  const text = [error.code, data.code, error.message]
    .filter((part) => typeof part === 'string')
    .join(' ')
    .toLowerCase();
  return AUTH_WORDS.some((word) => text.includes(word));
}

const deliveryUnknown = (): LiveSendSendAck => ({
  ok: false,
  code: 'delivery_unknown',
  message: LIVE_SEND_DELIVERY_UNKNOWN_MESSAGE,
});

const isFailureCode = (value: unknown): value is LiveSendSendFailureCode =>
  (LIVE_SEND_SEND_FAILURE_CODES as readonly unknown[]).includes(value);

/** Only a confirmed delivery counts as one; anything the pad cannot read is delivery unknown. */
export function normalizeSendAck(value: unknown): LiveSendSendAck {
  if (!isFields(value)) return deliveryUnknown();
  const { ok, messageId, deliveredSessions, code } = value;
  if (ok === true && typeof messageId === 'string' && messageId !== '' && isPositiveSafeInteger(deliveredSessions)) {
    return { ok: true, messageId, deliveredSessions };
  }
  if (ok === false && isFailureCode(code)) return { ok: false, code, message: LIVE_SEND_SEND_FAILURE_MESSAGES[code] };
  return deliveryUnknown();
}

/** Resolves on the first connect and rejects on the first failure before it; see the file comment. */
export async function createSocketLiveSendConnection(
  options: LiveSendRealtimeOptions,
): Promise<LiveSendRealtimeConnection> {
  const { handlers } = options;
  const debug = options.debug ?? NO_LIVE_SEND_DEBUG;
  const ackTimeoutMs = ackTimeoutOf(options.ackTimeoutMs);
  const factory = options.socketFactory ?? defaultSocketFactory;
  // A failure to get the first ticket passes on as it is: the runtime tells an expired key from
  // a service that is down by its code.
  const first = ticketOf(await options.issueRealtimeTicket());
  const endpoint = endpointOf(first.fields);

  const record = (step: string, extra: Omit<LiveSendDebugEvent, 'transport' | 'phase' | 'operation'> = {}) => {
    try {
      debug.record({ transport: 'socket.io', phase: 'event', operation: `socket.${step}`, ...extra });
    } catch {
      // The debug log is a bystander: its failure must not change what the connection does.
    }
  };
  const quietly = (call: () => void) => {
    try {
      call();
    } catch {
      // A handler's fault belongs to its owner; the connection carries on for the other handlers.
    }
  };

  let state: LiveSendConnectionState = 'idle';
  let closed = false;
  let everConnected = false;
  let ticketInFlight = false;
  let authRetries = 0;
  let pending: { resolve: (connection: LiveSendRealtimeConnection) => void; reject: (error: Error) => void } | null =
    null;
  /** Sends waiting for their acknowledgement, settled as delivery unknown when that can no longer come. */
  const unsettledSends = new Set<() => void>();

  const setState = (next: LiveSendConnectionState) => {
    if (next === state) return;
    state = next;
    record('state', { metadata: { state: next } });
    quietly(() => handlers.onStateChange?.(next));
  };

  let socket: SocketLike | null = null;
  const listeners: Record<string, (...args: unknown[]) => void> = {};

  const release = () => {
    closed = true;
    ticketInFlight = false;
    if (socket === null) return;
    for (const [event, listener] of Object.entries(listeners)) quietly(() => socket?.off(event, listener));
    quietly(() => socket?.disconnect());
  };

  /** The first failure before the first connect ends the attempt, and the socket with it. */
  const fail = (code: LiveSendRealtimeErrorCode) => {
    if (pending === null) return;
    const { reject } = pending;
    pending = null;
    release();
    reject(new LiveSendRealtimeError(code));
  };

  const dropUnsettledSends = () => {
    for (const settle of [...unsettledSends]) settle();
  };

  const connect = () => {
    record('connect-request');
    try {
      socket?.connect();
    } catch {
      record('connect-request-error', { code: 'realtime_unavailable' });
      setState('disconnected');
      fail('realtime_unavailable');
    }
  };

  /** Makes a fresh ticket the one for the next handshake, if it leads to the same place. */
  const assign = (value: unknown) => {
    const { fields, ticket } = ticketOf(value);
    const next = endpointOf(fields);
    if (next.url !== endpoint.url || next.path !== endpoint.path) throw new LiveSendRealtimeError('invalid_socket_url');
    if (socket !== null) socket.auth = { ticket };
  };

  const requestTicket = () => new Promise<LiveSendRealtimeTicket>((resolve) => resolve(options.issueRealtimeTicket()));

  const refusalCode = (error: unknown, fallback: LiveSendRealtimeErrorCode) =>
    error instanceof LiveSendRealtimeError ? error.code : fallback;

  const retryAuthentication = () => {
    authRetries += 1;
    ticketInFlight = true;
    setState('reconnecting');
    record('auth-retry-ticket-request');
    requestTicket().then(
      (ticket) => {
        if (closed) return;
        record('auth-retry-ticket-received');
        try {
          assign(ticket);
        } catch (error) {
          const code = refusalCode(error, 'invalid_ticket');
          record('auth-retry-ticket-error', { code: 'authentication_failed', metadata: { refused: code } });
          ticketInFlight = false;
          setState('disconnected');
          fail(code);
          return;
        }
        ticketInFlight = false;
        connect();
      },
      () => {
        if (closed) return;
        record('auth-retry-ticket-error', { code: 'authentication_failed' });
        ticketInFlight = false;
        setState('disconnected');
        fail('authentication_failed');
      },
    );
  };

  const reconnect = () => {
    if (closed || ticketInFlight) return;
    ticketInFlight = true;
    setState('reconnecting');
    record('reconnect-ticket-request');
    requestTicket().then(
      (ticket) => {
        if (closed) return;
        record('reconnect-ticket-received');
        try {
          assign(ticket);
        } catch (error) {
          record('reconnect-ticket-error', {
            code: 'ticket_unavailable',
            metadata: { refused: refusalCode(error, 'invalid_ticket') },
          });
          ticketInFlight = false;
          setState('disconnected');
          return;
        }
        authRetries = 0;
        ticketInFlight = false;
        connect();
      },
      () => {
        if (closed) return;
        record('reconnect-ticket-error', { code: 'ticket_unavailable' });
        ticketInFlight = false;
        setState('disconnected');
      },
    );
  };

  const send = (request: LiveSendSendRequest): Promise<LiveSendSendAck> => {
    const base = { transport: 'socket.io', operation: 'message.send', method: 'EMIT', route: SEND_ROUTE } as const;
    const trace = (event: Omit<LiveSendDebugEvent, keyof typeof base>) => {
      try {
        debug.record({ ...base, ...event });
      } catch {
        // As for the connection's own events: the log never changes the outcome.
      }
    };
    let correlationId: string;
    try {
      correlationId = debug.correlationId();
    } catch {
      correlationId = NO_LIVE_SEND_DEBUG.correlationId();
    }
    if (closed || state !== 'connected' || socket?.connected !== true) {
      trace({ phase: 'start', correlationId });
      trace({ phase: 'finish', correlationId, code: 'offline', message: 'Network unavailable.', durationMs: 0 });
      return Promise.resolve(deliveryUnknown());
    }
    const live = socket;
    const started = Date.now();
    trace({ phase: 'start', correlationId });
    return new Promise<LiveSendSendAck>((resolve) => {
      let timer: ReturnType<typeof setTimeout> | undefined;
      let settled = false;
      const settle = (ack: LiveSendSendAck) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        unsettledSends.delete(dropped);
        trace({
          phase: 'finish',
          correlationId,
          code: ack.ok ? 'ok' : ack.code,
          message: ack.ok ? 'Message acknowledged.' : 'Message delivery failed.',
          durationMs: Math.max(0, Date.now() - started),
          ...(ack.ok ? { metadata: { deliveredSessions: ack.deliveredSessions } } : {}),
        });
        resolve(ack);
      };
      const dropped = () => settle(deliveryUnknown());
      unsettledSends.add(dropped);
      try {
        live.emit(SEND_EVENT, { recipientZestId: request.recipientZestId, text: request.text }, (answer: unknown) => {
          if (!closed) settle(normalizeSendAck(answer));
        });
      } catch {
        settle(deliveryUnknown());
        return;
      }
      // A fake or synchronous transport may have answered inside emit already.
      if (unsettledSends.has(dropped)) timer = setTimeout(dropped, ackTimeoutMs);
    });
  };

  const connection: LiveSendRealtimeConnection = {
    get state() {
      return state;
    },
    send,
    close() {
      if (closed) return;
      release();
      // Socket.IO forgets the acknowledgement callbacks of a closed socket, so these never come.
      dropUnsettledSends();
      setState('disconnected');
    },
  };

  /** Each incoming event is read first; one that does not read reaches no handler. */
  const incoming = <T>(event: string, read: (payload: unknown) => T | null, deliver: (value: T) => void) => {
    listeners[event] = (payload: unknown) => {
      if (closed) return;
      const value = read(payload);
      if (value === null) {
        record('payload-rejected', { metadata: { event } });
        return;
      }
      deliver(value);
    };
  };

  listeners.connect = () => {
    if (closed) return;
    everConnected = true;
    ticketInFlight = false;
    authRetries = 0;
    record('connect');
    setState('connected');
    if (pending !== null) {
      const { resolve } = pending;
      pending = null;
      resolve(connection);
    }
  };
  listeners.connect_error = (error: unknown) => {
    if (closed) return;
    ticketInFlight = false;
    const rejected = isAuthRejection(error);
    record('connect-error', { code: rejected ? 'authentication_failed' : 'realtime_unavailable' });
    if (rejected && authRetries === 0) {
      retryAuthentication();
      return;
    }
    setState('disconnected');
    fail(rejected ? 'authentication_failed' : 'realtime_unavailable');
  };
  listeners.disconnect = (reason: unknown) => {
    if (closed) return;
    ticketInFlight = false;
    record('disconnect', { metadata: { reason: typeof reason === 'string' ? reason : 'unknown' } });
    // The socket forgets acknowledgement callbacks on a drop, so waiting for them is pointless.
    dropUnsettledSends();
    if (reason === 'io server disconnect') {
      // The service ended this session on purpose (access revoked): coming back would be refused.
      setState('revoked');
      fail('access_revoked');
    } else if (!everConnected) {
      setState('disconnected');
      fail('realtime_unavailable');
    } else reconnect();
  };
  incoming('liveSend:presenceSnapshot', readPresenceSnapshot, (ids) => {
    record('presence-snapshot', { metadata: { count: ids.length } });
    quietly(() => handlers.onPresenceSnapshot?.(ids));
  });
  incoming('liveSend:presence', readPresence, (presence) => {
    record('presence', { metadata: { online: presence.online } });
    quietly(() => handlers.onPresence?.(presence));
  });
  incoming('liveSend:directoryChanged', readDirectoryChanged, ({ event, changeRejected }) => {
    if (changeRejected)
      record('payload-rejected', { metadata: { event: 'liveSend:directoryChanged', part: 'change' } });
    record('directory-changed', { metadata: { result: event.directory ? 'snapshot' : 'refresh' } });
    quietly(() => handlers.onDirectoryChanged?.(event));
  });
  incoming('liveSend:received', readReceived, (message) => {
    record('received');
    quietly(() => handlers.onReceived?.(message));
  });

  return new Promise<LiveSendRealtimeConnection>((resolve, reject) => {
    pending = { resolve, reject };
    try {
      socket = factory(endpoint.url, {
        transports: ['websocket'],
        upgrade: false,
        reconnection: false,
        autoConnect: false,
        forceNew: true,
        path: endpoint.path,
        auth: { ticket: first.ticket },
      });
    } catch {
      setState('disconnected');
      fail('realtime_unavailable');
      return;
    }
    record('created');
    const created = socket;
    try {
      for (const [event, listener] of Object.entries(listeners)) created.on(event, listener);
    } catch {
      setState('disconnected');
      fail('realtime_unavailable');
      return;
    }
    setState('connecting');
    created.auth = { ticket: first.ticket };
    connect();
  });
}
