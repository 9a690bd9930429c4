/*
 * Live Send's round trip between two accounts that are contacts, through the reference service
 * on loopback (test mode, a free port): from `liveSend:send` at one side to `liveSend:received`
 * at the other, median over SENDS sends after WARM_UP untimed ones.
 *
 *   node bench/live_send_round_trip.mjs [sends]
 *
 * Baseline: two bare socket.io-client 4.8 clients, connected as the pad connects (a ticket from
 * the ticket route, WebSocket only), one sending and one listening. The pad's figure, from Send
 * in one pad to the card in the other, is measured on the same service in the same run and
 * printed beside it with the ratio; the service start, the accounts, the clients and the median
 * are exported for it.
 */
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { startCloudService } from '../ui/e2e/cloud_service.mjs';
import { io } from '../ui/node_modules/socket.io-client/build/esm-debug/index.js';

/** @import { Account, CloudService } from '../ui/e2e/cloud_service.mjs' */
/** @import { Socket } from '../ui/node_modules/socket.io-client/build/esm-debug/index.js' */

export const SENDS = 20;
export const WARM_UP = 3;

/** @param {number[]} xs */
export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const mid = Math.floor(s.length / 2);
  return s.length % 2 ? (s[mid] ?? NaN) : ((s[mid - 1] ?? NaN) + (s[mid] ?? NaN)) / 2;
};

/**
 * The reference service with two accounts that are each other's contacts. The send limit is
 * lifted: the warm-ups and timed sends of both figures come from one account within a minute.
 * @returns {Promise<{ service: CloudService, alice: Account, bob: Account }>}
 */
export async function serviceWithContacts() {
  const service = await startCloudService({ SENDS_PER_MINUTE: '100000' });
  try {
    const alice = await service.createAccount('alice');
    const bob = await service.createAccount('bob');
    await service.befriend(alice, bob);
    return { service, alice, bob };
  } catch (error) {
    await service.stop();
    throw error;
  }
}

/**
 * A bare realtime client of `account`, connected as the pad connects, and its presence snapshot
 * taken.
 * @param {CloudService} service
 * @param {Account} account
 * @returns {Promise<Socket>}
 */
export async function connectClient(service, account) {
  const answer = await fetch(`${service.origin}/api/v1/zest/realtime/ticket`, {
    method: 'POST',
    headers: { authorization: `Bearer ${account.apiKey}`, accept: 'application/json' },
  });
  if (!answer.ok) throw new Error(`the ticket route answered ${String(answer.status)}: ${await answer.text()}`);
  const body = /** @type {unknown} */ (await answer.json());
  const { data } = /** @type {{ data: { ticket: string, socketOrigin: string, namespace: string, path: string } }} */ (
    body
  );
  const socket = io(data.socketOrigin + data.namespace, {
    path: data.path,
    transports: ['websocket'],
    upgrade: false,
    reconnection: false,
    forceNew: true,
    auth: { ticket: data.ticket },
  });
  await new Promise((resolve, reject) => {
    socket.once('liveSend:presenceSnapshot', resolve);
    socket.once('connect_error', reject);
  });
  return socket;
}

/**
 * Times `once` SENDS times after WARM_UP untimed runs; `once(i)` resolves when send i arrived.
 * @param {(i: number) => Promise<void>} once
 * @param {number} [sends]
 * @returns {Promise<number[]>} milliseconds
 */
export async function timeRoundTrips(once, sends = SENDS) {
  for (let i = 0; i < WARM_UP; i++) await once(-1 - i);
  /** @type {number[]} */
  const times = [];
  for (let i = 0; i < sends; i++) {
    const start = performance.now();
    await once(i);
    times.push(performance.now() - start);
  }
  return times;
}

/**
 * The baseline: `from` sends to `to`'s account until `to` hears the text; the next send waits
 * for the ack as well, which must be a success.
 * @param {Socket} from
 * @param {Socket} to
 * @param {string} recipientZestId
 * @param {number} [sends]
 */
export function clientRoundTrips(from, to, recipientZestId, sends = SENDS) {
  return timeRoundTrips(async (i) => {
    const text = `round trip ${String(i)}`;
    /** @type {Promise<void>} */
    const heard = new Promise((resolve) => {
      /** @param {{ text?: unknown }} message */
      const listener = (message) => {
        if (message.text !== text) return;
        to.off('liveSend:received', listener);
        resolve();
      };
      to.on('liveSend:received', listener);
    });
    /** @type {Promise<void>} */
    const acked = new Promise((resolve, reject) => {
      from.emit('liveSend:send', { recipientZestId, text }, (/** @type {{ ok?: boolean }} */ ack) => {
        if (ack.ok === true) resolve();
        else reject(new Error(`the send was refused: ${JSON.stringify(ack)}`));
      });
    });
    // Timed until the text is heard; a refused send ends the wait rather than leave it hanging.
    await Promise.race([heard, acked.then(() => heard)]);
    await acked;
  }, sends);
}

/** @param {number} x */
const ms = (x) => `${x.toFixed(2)} ms`;

async function main() {
  const sends = Number(process.argv[2] ?? SENDS);
  const { service, alice, bob } = await serviceWithContacts();
  /** @type {Socket[]} */
  const clients = [];
  try {
    clients.push(await connectClient(service, alice), await connectClient(service, bob));
    const [sender, listener] = /** @type {[Socket, Socket]} */ (clients);
    await service.waitSessions(bob.zestId, 1);
    const baseline = median(await clientRoundTrips(sender, listener, bob.zestId, sends));
    // The pad's figure belongs here, on the same service and accounts (pads on keyrings of their
    // own, see startPad's ownKeyring), printed as the other benchmarks print theirs:
    //   live send round trip: pad X, baseline Y, ratio X/Y
    console.log(
      `live send round trip, median of ${String(sends)}: baseline ${ms(baseline)} ` +
        '(two bare socket.io clients through the reference service); pad not measured yet',
    );
  } finally {
    for (const client of clients) client.disconnect();
    await service.stop();
  }
}

if (process.argv[1] !== undefined && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href) {
  await main();
}
