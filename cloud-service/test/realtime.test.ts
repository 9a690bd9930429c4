import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { io as connect, type Socket } from 'socket.io-client';
import { startService, type Harness, type User } from './helpers.js';

interface Ticket {
  ticket: string;
  socketOrigin: string;
  namespace: string;
  path: string;
  expiresAt: string;
}

/** Connects the way the pad does and answers "connected" or the refusal's message. */
function handshake(origin: string, auth: Record<string, unknown>, namespace = '/zest'): Promise<string> {
  return new Promise((resolve) => {
    const socket: Socket = connect(origin + namespace, {
      path: '/socket.io',
      transports: ['websocket'],
      upgrade: false,
      reconnection: false,
      forceNew: true,
      auth,
    });
    socket.on('connect', () => {
      socket.disconnect();
      resolve('connected');
    });
    socket.on('connect_error', (error) => {
      socket.disconnect();
      resolve(error.message);
    });
  });
}

describe('realtime tickets', () => {
  let h: Harness;
  let user: User;
  before(async () => {
    h = await startService({ ticketTtlMs: 300 });
    user = await h.user('rita');
  });
  after(() => h.close());

  const issue = async () =>
    (await h.ok('POST', '/api/v1/zest/realtime/ticket', 200, { key: user.key })) as unknown as Ticket;

  test('tickets are fresh, short-lived and all name the same loopback origin', async () => {
    const [first, second] = [await issue(), await issue()];
    assert.notEqual(first.ticket, second.ticket);
    assert.equal(first.socketOrigin, `ws://127.0.0.1:${new URL(h.origin).port}`);
    assert.equal(second.socketOrigin, first.socketOrigin);
    assert.equal(first.namespace, '/zest');
    assert.equal(first.path, '/socket.io');
    assert.ok(Date.parse(first.expiresAt) > Date.now());
  });

  test('a ticket opens one connection; reuse, forgery, absence and expiry are refused', async () => {
    const ticket = await issue();
    assert.equal(await handshake(ticket.socketOrigin, { ticket: ticket.ticket }), 'connected');
    assert.equal(await handshake(ticket.socketOrigin, { ticket: ticket.ticket }), 'ticket_replayed');
    assert.equal(await handshake(ticket.socketOrigin, { ticket: 'made-up' }), 'invalid_ticket');
    assert.equal(await handshake(ticket.socketOrigin, {}), 'unauthorized');
    assert.equal(await handshake(ticket.socketOrigin, { ticket: user.key }), 'invalid_ticket');
    const late = await issue();
    await new Promise((resolve) => setTimeout(resolve, 400));
    assert.equal(await handshake(late.socketOrigin, { ticket: late.ticket }), 'ticket_expired');
  });

  test('only the /zest namespace accepts connections', async () => {
    const ticket = await issue();
    assert.equal(await handshake(ticket.socketOrigin, { ticket: ticket.ticket }, '/'), 'unauthorized');
    assert.equal(await handshake(ticket.socketOrigin, { ticket: ticket.ticket }), 'connected');
  });

  test('test mode can refuse the next handshake once, leaving its ticket usable', async () => {
    const ticket = await issue();
    const set = await h.call('POST', '/__test/realtime', { body: { rejectNextHandshake: 'access_revoked' } });
    assert.equal(set.status, 204);
    assert.equal(await handshake(ticket.socketOrigin, { ticket: ticket.ticket }), 'access_revoked');
    assert.equal(await handshake(ticket.socketOrigin, { ticket: ticket.ticket }), 'connected');
    for (const body of [{}, { rejectNextHandshake: 'bad code!' }, { rejectNextHandshake: 3 }]) {
      assert.equal((await h.call('POST', '/__test/realtime', { body })).status, 400, JSON.stringify(body));
    }
  });

  test('a ticket knob can hand out another socket origin, here on the second ticket only', async () => {
    const first = await issue();
    const knob = { route: 'POST /api/v1/zest/realtime/ticket', socketOrigin: 'ws://localhost:1', times: 1 };
    assert.equal((await h.call('POST', '/__test/knobs', { body: knob })).status, 204);
    const [second, third] = [await issue(), await issue()];
    assert.equal(second.socketOrigin, 'ws://localhost:1');
    assert.equal(third.socketOrigin, first.socketOrigin);
    const elsewhere = { route: 'GET /api/v1/zest/profile', socketOrigin: 'ws://localhost:1' };
    assert.equal((await h.call('POST', '/__test/knobs', { body: elsewhere })).status, 400);
  });

  test('the service closes while a socket is connected', async () => {
    const other = await startService();
    const owner = await other.user('late');
    const ticket = (await other.ok('POST', '/api/v1/zest/realtime/ticket', 200, {
      key: owner.key,
    })) as unknown as Ticket;
    const socket = connect(ticket.socketOrigin + '/zest', {
      path: '/socket.io',
      transports: ['websocket'],
      reconnection: false,
      auth: { ticket: ticket.ticket },
    });
    await new Promise<void>((resolve) => socket.on('connect', resolve));
    const dropped = new Promise<string>((resolve) => socket.on('disconnect', resolve));
    await other.close();
    assert.equal(await dropped, 'io server disconnect');
  });
});
