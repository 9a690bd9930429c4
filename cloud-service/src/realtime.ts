import { randomUUID } from 'node:crypto';
import type { Server as HttpServer } from 'node:http';
import type { Server as HttpsServer } from 'node:https';
import type { FastifyInstance, FastifyRequest } from 'fastify';
import { Server as SocketServer, type Socket } from 'socket.io';
import { ServiceError } from './errors.js';
import { generateTicket } from './keys.js';
import {
  type AckKnob,
  type ChangeType,
  parseAccount,
  parseDirectoryPush,
  parseEmit,
  parseNextKnobs,
  parsePresence,
  SEND_FAILURES,
} from './realtimeKnobs.js';
import type { Settings } from './settings.js';
import type { Storage } from './storage.js';
import { isObject, ZEST_ID } from './validation.js';

export const MAX_TEXT_BYTES = 16 * 1024;

type Json = Record<string, unknown>;

/** What made a directory change, by the Zest ID of who did it. */
export interface Change {
  type: ChangeType;
  actor: string;
}

export interface RealtimeOptions {
  server: HttpServer | HttpsServer;
  storage: Storage;
  settings: Settings;
  /** The identity and directory exactly as the HTTP routes answer them. */
  identityById: (zestId: string) => Promise<Json>;
  directoryOf: (zestId: string) => Promise<Json>;
  /** Where failures of pushes nobody waits for go. */
  logError: (error: unknown) => void;
}

export interface Realtime {
  io: SocketServer;
  issueTicket(zestId: string): { ticket: string; expiresAt: number };
  /** Pushes the account's directory to its sessions, with the change that caused it when there is one. */
  directoryChanged(zestId: string, change?: Change): Promise<void>;
  /** Two accounts just became contacts: each online side learns that the other is online. */
  becameContacts(a: string, b: string): void;
  /** The test-mode routes under /__test/realtime. */
  addTestRoutes(app: FastifyInstance): void;
  close(): void;
}

interface Ticket {
  zestId: string;
  expiresAt: number;
  used: boolean;
}

type SendAck =
  { ok: true; messageId: string; deliveredSessions: number } | { ok: false; code: string; message: string };

const accountRoom = (zestId: string) => `account:${zestId}`;

function failure(code: string, message: string): SendAck {
  return { ok: false, code, message };
}

function refusal(code: string): Error {
  return Object.assign(new Error(code), { data: { code } });
}

export function attachRealtime(options: RealtimeOptions): Realtime {
  const { storage, settings } = options;
  const tickets = new Map<string, Ticket>();
  /** Tickets issued per account since the start, so tests can tell a reconnect from none. */
  const ticketsIssued = new Map<string, number>();
  /** Test mode: every ticket issued, so tests can look for one where it must never be. */
  let ticketValues: string[] | null = null;
  const sendTimes = new Map<string, number[]>();
  /** Test mode: presence claimed for an account, until its real sessions say otherwise. */
  const presenceClaims = new Map<string, boolean>();
  let rejectNextHandshake: string | null = null;
  let duplicateNextMessage = false;
  let ackKnob: AckKnob | null = null;
  /** Set on shutdown, when sessions end with the storage already going away. */
  let closing = false;

  const io = new SocketServer(options.server, {
    path: '/socket.io',
    transports: ['websocket'],
    allowUpgrades: false,
    serveClient: false,
  });
  io.use((_socket, next) => {
    next(refusal('unauthorized'));
  });
  const zest = io.of('/zest');

  const sessions = (zestId: string) => zest.adapter.rooms.get(accountRoom(zestId))?.size ?? 0;
  const isOnline = (zestId: string) => presenceClaims.get(zestId) ?? sessions(zestId) > 0;
  const contactIds = async (zestId: string) => (await storage.contacts(zestId)).map((contact) => contact.zestId);
  /** Sessions reached by an emit to these accounts; each session sits in its own account's room only. */
  const sessionsOf = (zestIds: string[]) => zestIds.reduce((sum, id) => sum + sessions(id), 0);

  /** Tells the account's contacts that it came online or went offline; answers how many sessions heard it. */
  async function announce(zestId: string, online: boolean): Promise<number> {
    const contacts = await contactIds(zestId);
    // An empty room list would broadcast to every session.
    if (contacts.length > 0) zest.to(contacts.map(accountRoom)).emit('liveSend:presence', { zestId, online });
    return sessionsOf(contacts);
  }

  zest.use((socket, next) => {
    const auth: unknown = socket.handshake.auth;
    const id = isObject(auth) && typeof auth.ticket === 'string' ? auth.ticket : null;
    const ticket = id === null ? undefined : tickets.get(id);
    let code: string | null = null;
    if (rejectNextHandshake !== null) {
      code = rejectNextHandshake;
      rejectNextHandshake = null;
    } else if (id === null) code = 'unauthorized';
    else if (!ticket) code = 'invalid_ticket';
    else if (ticket.used) code = 'ticket_replayed';
    else if (ticket.expiresAt <= Date.now()) code = 'ticket_expired';
    if (code !== null || !ticket) {
      next(refusal(code ?? 'unauthorized'));
      return;
    }
    ticket.used = true;
    (socket.data as { zestId?: string }).zestId = ticket.zestId;
    next();
  });

  zest.on('connection', (socket: Socket) => {
    const zestId = (socket.data as { zestId: string }).zestId;
    void socket.join(accountRoom(zestId));
    const first = sessions(zestId) === 1;
    if (first) presenceClaims.delete(zestId);
    socket.on('liveSend:send', (payload: unknown, ack: unknown) => {
      const reply = typeof ack === 'function' ? (ack as (answer: SendAck) => void) : () => undefined;
      onSend(zestId, payload, reply).catch(options.logError);
    });
    socket.on('disconnect', () => {
      if (closing || sessions(zestId) > 0) return;
      presenceClaims.delete(zestId);
      announce(zestId, false).catch(options.logError);
    });
    void (async () => {
      const contacts = await contactIds(zestId);
      socket.emit('liveSend:presenceSnapshot', { onlineZestIds: contacts.filter(isOnline) });
      if (first) await announce(zestId, true);
    })().catch(options.logError);
  });

  function payloadProblem(payload: unknown): SendAck | { recipient: string; text: string } {
    if (!isObject(payload)) return failure('invalid_payload', 'The message must be {recipientZestId, text}');
    const { recipientZestId: recipient, text } = payload;
    if (typeof recipient !== 'string' || !ZEST_ID.test(recipient)) {
      return failure('invalid_payload', 'recipientZestId must be six lower-case hexadecimal characters');
    }
    if (typeof text !== 'string') return failure('invalid_payload', 'text must be a string');
    if (Buffer.byteLength(text, 'utf8') > MAX_TEXT_BYTES) {
      return failure('payload_too_large', `The text is longer than ${MAX_TEXT_BYTES} bytes of UTF-8`);
    }
    return { recipient, text };
  }

  /** A send per minute window, counted only when it is delivered. */
  function withinRate(sender: string): boolean {
    const now = Date.now();
    const recent = (sendTimes.get(sender) ?? []).filter((time) => now - time < 60_000);
    const allowed = recent.length < settings.sendsPerMinute;
    sendTimes.set(sender, allowed ? [...recent, now] : recent);
    return allowed;
  }

  async function send(sender: string, payload: unknown): Promise<SendAck> {
    const checked = payloadProblem(payload);
    if ('ok' in checked) return checked;
    const { recipient, text } = checked;
    if (recipient === sender || !(await storage.areContacts(sender, recipient))) {
      return failure('not_contact', 'The recipient is not one of your contacts');
    }
    if (sessions(recipient) === 0) return failure('recipient_offline', 'The recipient has no open session');
    if (!withinRate(sender)) return failure('rate_limited', 'Too many messages; try again in a minute');
    const message = {
      messageId: randomUUID(),
      timestamp: Date.now(),
      sender: await options.identityById(sender),
      text,
    };
    const target = zest.to(accountRoom(recipient));
    target.emit('liveSend:received', message);
    if (duplicateNextMessage) {
      duplicateNextMessage = false;
      target.emit('liveSend:received', message);
    }
    return { ok: true, messageId: message.messageId, deliveredSessions: sessions(recipient) };
  }

  function takeAckKnob(): AckKnob['ack'] | null {
    const knob = ackKnob;
    if (!knob) return null;
    knob.times -= 1;
    if (knob.times <= 0) ackKnob = null;
    return knob.ack;
  }

  async function onSend(sender: string, payload: unknown, reply: (answer: SendAck) => void): Promise<void> {
    const knob = takeAckKnob();
    if (knob && (SEND_FAILURES as readonly string[]).includes(knob.mode)) {
      reply(failure(knob.mode, 'Refused by a test knob'));
      return;
    }
    const answer = await send(sender, payload);
    switch (knob?.mode) {
      case undefined:
        reply(answer);
        return;
      case 'ok': {
        const delivered = answer.ok ? answer.deliveredSessions : 1;
        reply({
          ok: true,
          messageId: answer.ok ? answer.messageId : randomUUID(),
          deliveredSessions: knob.deliveredSessions ?? delivered,
        });
        return;
      }
      case 'late':
        setTimeout(() => reply(answer), knob.delayMs).unref();
        return;
      default:
        // "none": the message went its way and the ack is lost.
        return;
    }
  }

  async function directoryEvent(zestId: string, withDirectory: boolean, change?: Change): Promise<Json> {
    return {
      ...(withDirectory ? { directory: await options.directoryOf(zestId) } : {}),
      ...(change ? { change: { type: change.type, actor: await options.identityById(change.actor) } } : {}),
    };
  }

  function becameContacts(a: string, b: string): void {
    for (const [watcher, watched] of [
      [a, b],
      [b, a],
    ] as const) {
      if (isOnline(watched)) zest.to(accountRoom(watcher)).emit('liveSend:presence', { zestId: watched, online: true });
    }
  }

  const existingAccount = async (zestId: string, what: string) => {
    if (!(await storage.account(zestId)))
      throw new ServiceError(404, 'user_not_found', `No user has the ${what} Zest ID`);
  };
  const parsed = <T>(request: FastifyRequest, parse: (value: unknown) => T | string): T => {
    const value = parse(request.body);
    if (typeof value === 'string') throw new ServiceError(400, 'validation', value);
    return value;
  };

  function addTestRoutes(app: FastifyInstance): void {
    app.post('/__test/realtime', (request, reply) => {
      const knobs = parsed(request, parseNextKnobs);
      if (knobs.rejectNextHandshake !== undefined) rejectNextHandshake = knobs.rejectNextHandshake;
      if (knobs.duplicateNextMessage !== undefined) duplicateNextMessage = knobs.duplicateNextMessage;
      if (knobs.ack !== undefined) ackKnob = knobs.ack;
      return reply.code(204).send();
    });
    app.get('/__test/realtime/sessions', () => {
      const counts: Record<string, number> = {};
      for (const [room, members] of zest.adapter.rooms) {
        if (room.startsWith('account:')) counts[room.slice('account:'.length)] = members.size;
      }
      return counts;
    });
    app.get('/__test/realtime/tickets', () => Object.fromEntries(ticketsIssued));
    ticketValues = [];
    app.get('/__test/realtime/ticket-values', () => ({ tickets: ticketValues }));
    app.post('/__test/realtime/kick', (request) => {
      const { zestId } = parsed(request, parseAccount);
      const disconnected = sessions(zestId);
      zest.in(accountRoom(zestId)).disconnectSockets(true);
      return { disconnected };
    });
    app.post('/__test/realtime/drop', async (request) => {
      const { zestId } = parsed(request, parseAccount);
      await existingAccount(zestId, 'given');
      const sockets = await zest.in(accountRoom(zestId)).fetchSockets();
      // The engine's connection, not the Socket.IO session: no disconnect packet goes out, so the
      // client sees a lost transport (and reconnects) rather than a server disconnect (and stops).
      for (const socket of sockets) zest.sockets.get(socket.id)?.conn.close();
      return { dropped: sockets.length };
    });
    app.post('/__test/realtime/emit', async (request) => {
      const { zestId, event, payload } = parsed(request, parseEmit);
      await existingAccount(zestId, 'given');
      zest.to(accountRoom(zestId)).emit(event, payload);
      return { notified: sessions(zestId) };
    });
    app.post('/__test/realtime/presence', async (request) => {
      const { zestId, online } = parsed(request, parsePresence);
      await existingAccount(zestId, 'given');
      presenceClaims.set(zestId, online);
      return { notified: await announce(zestId, online) };
    });
    app.post('/__test/realtime/directory-changed', async (request) => {
      const push = parsed(request, parseDirectoryPush);
      await existingAccount(push.zestId, 'given');
      if (push.change) await existingAccount(push.change.actor, 'actor');
      const event = await directoryEvent(push.zestId, push.directory, push.change);
      zest.to(accountRoom(push.zestId)).emit('liveSend:directoryChanged', event);
      return { notified: sessions(push.zestId) };
    });
  }

  return {
    io,
    issueTicket(zestId) {
      const now = Date.now();
      for (const [id, ticket] of tickets) if (ticket.expiresAt <= now) tickets.delete(id);
      const ticket = generateTicket();
      const expiresAt = now + settings.ticketTtlMs;
      tickets.set(ticket, { zestId, expiresAt, used: false });
      ticketsIssued.set(zestId, (ticketsIssued.get(zestId) ?? 0) + 1);
      ticketValues?.push(ticket);
      return { ticket, expiresAt };
    },
    async directoryChanged(zestId, change) {
      if (sessions(zestId) === 0) return;
      try {
        zest.to(accountRoom(zestId)).emit('liveSend:directoryChanged', await directoryEvent(zestId, true, change));
      } catch (error) {
        // The route's own change is stored; a failed push only leaves the pad to refetch later.
        options.logError(error);
      }
    },
    becameContacts,
    addTestRoutes,
    close() {
      closing = true;
      io.disconnectSockets(true);
      zest.disconnectSockets(true);
      io.engine.close();
    },
  };
}
