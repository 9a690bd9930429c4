import { io as connect, type Socket } from 'socket.io-client';
import type { Harness, User } from './helpers.js';

/** One realtime session, connected the way the pad connects, that keeps every event it receives. */
export interface Pad {
  user: User;
  socket: Socket;
  ticket: string;
  /** Every event in arrival order, as [name, payload]. */
  events: [string, unknown][];
  snapshot: { onlineZestIds: string[] };
  /** The oldest event of that name not taken yet, waiting for it when none is there. */
  next(name: string): Promise<Record<string, unknown>>;
  /** Sends a message and answers its ack; never settles when no ack comes. */
  send(payload: unknown): Promise<Record<string, unknown>>;
  /** The reason given when the connection ends. */
  disconnected: Promise<string>;
  close(): Promise<void>;
}

export async function openPad(h: Harness, user: User): Promise<Pad> {
  const issued = await h.ok('POST', '/api/v1/zest/realtime/ticket', 200, { key: user.key });
  const ticket = issued.ticket as string;
  const socket = connect(`${issued.socketOrigin as string}/zest`, {
    path: '/socket.io',
    transports: ['websocket'],
    upgrade: false,
    reconnection: false,
    forceNew: true,
    auth: { ticket },
  });
  const events: [string, unknown][] = [];
  const unread = new Map<string, unknown[]>();
  const waiting = new Map<string, ((payload: unknown) => void)[]>();
  socket.onAny((name: string, payload: unknown) => {
    events.push([name, payload]);
    const waiter = waiting.get(name)?.shift();
    if (waiter) waiter(payload);
    else unread.set(name, [...(unread.get(name) ?? []), payload]);
  });
  const next = (name: string) =>
    new Promise<Record<string, unknown>>((resolve) => {
      const queued = unread.get(name);
      if (queued?.length) resolve(queued.shift() as Record<string, unknown>);
      else waiting.set(name, [...(waiting.get(name) ?? []), resolve as (payload: unknown) => void]);
    });
  const disconnected = new Promise<string>((resolve) => socket.on('disconnect', resolve));
  await new Promise<void>((resolve, reject) => {
    socket.on('connect', resolve);
    socket.on('connect_error', reject);
  });
  const snapshot = (await next('liveSend:presenceSnapshot')) as { onlineZestIds: string[] };
  return {
    user,
    socket,
    ticket,
    events,
    snapshot,
    next,
    send: (payload) =>
      new Promise((resolve) => {
        socket.emit('liveSend:send', payload, resolve);
      }),
    disconnected,
    async close() {
      if (socket.disconnected) return;
      const closed = disconnected;
      socket.disconnect();
      await closed;
    },
  };
}

/** Two accounts that are each other's contacts. */
export async function befriend(h: Harness, a: User, b: User): Promise<void> {
  await h.ok('POST', '/api/v1/zest/requests', 201, { key: a.key, body: { zestId: b.zestId } });
  await h.ok('POST', `/api/v1/zest/requests/${a.zestId}/accept`, 200, { key: b.key });
}

/**
 * Pushes a marker event to the pad and waits for it: whatever the service sent the pad before
 * has arrived by then, so the event log can be checked for what should not be there.
 */
export async function settle(h: Harness, pad: Pad): Promise<string[]> {
  await h.ok('POST', '/__test/realtime/directory-changed', 200, {
    body: { zestId: pad.user.zestId, directory: false },
  });
  const marker = await pad.next('liveSend:directoryChanged');
  if (Object.keys(marker).length !== 0) throw new Error(`Expected the empty marker, got ${JSON.stringify(marker)}`);
  return pad.events.map(([name]) => name);
}

/** Waits until the service counts this many sessions for the account. */
export async function untilSessions(h: Harness, zestId: string, count: number): Promise<void> {
  for (;;) {
    const counts = (await h.call('GET', '/__test/realtime/sessions')).json as Record<string, number>;
    if ((counts[zestId] ?? 0) === count) return;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}
