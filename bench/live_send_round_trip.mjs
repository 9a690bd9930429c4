/*
 * Live Send's round trip between two accounts that are contacts, through the reference service
 * on loopback (test mode, a free port): from `liveSend:send` at one side to `liveSend:received`
 * at the other, median over SENDS sends after WARM_UP untimed ones.
 *
 *   node bench/live_send_round_trip.mjs [sends]
 *
 * Baseline: two bare socket.io-client 4.8 clients, connected as the pad connects (a ticket from
 * the ticket route, WebSocket only), one sending and one listening. The pad's figure, from the
 * Enter that sends in one pad to the card in the other pad's pane, is measured on the same
 * service and accounts in the same run and printed beside it with the ratio.
 */
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { startCloudService } from '../ui/e2e/cloud_service.mjs';
import { closePad, startPad, tempDataDir, waitFor } from '../ui/e2e/harness.mjs';
import {
  closeSettingsWithEscape,
  enterKey,
  find,
  openSettings,
  present,
  replaceText,
  showTab,
  waitBadge,
  waitGone,
} from '../ui/e2e/page_driver.mjs';
import { io } from '../ui/node_modules/socket.io-client/build/esm-debug/index.js';

/** @import { Account, CloudService } from '../ui/e2e/cloud_service.mjs' */
/** @import { Pad } from '../ui/e2e/harness.mjs' */
/** @typedef {Pad['driver']} WebDriver */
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

/**
 * A pad of `account` on a keyring of its own, connected, with Live Send running.
 * @param {CloudService} service
 * @param {Account} account
 * @param {string} dataDir
 * @returns {Promise<Pad>}
 */
async function connectedPad(service, account, dataDir) {
  const pad = await startPad(dataDir, { env: { ZEST_CLOUD_ORIGIN: service.origin }, ownKeyring: true });
  const { driver } = pad;
  await waitFor(() => present(driver, '.zest-editor .cm-content'), { what: 'the editor' });
  await openSettings(driver);
  await showTab(driver, 'connect', 'Connect');
  await enterKey(driver, account.apiKey);
  await waitBadge(driver, 'Connected');
  await closeSettingsWithEscape(driver);
  await service.waitSessions(account.zestId, 1);
  return pad;
}

/** WebDriver's key codes (the bench resolves no packages of the page's own). */
const Key = { CONTROL: '\uE009', SHIFT: '\uE008', ENTER: '\uE007' };

/*
 * Both ends are stamped inside the pages, on the wall clock both processes share: the Enter
 * that sends, as the picker gets it, and the card as it enters the other pad's pane. WebDriver's
 * own round trips stay out of the figure.
 */
const STAMP_ENTER = `
  window.__liveSendSentAt = null;
  if (!window.__liveSendStamping) {
    window.__liveSendStamping = true;
    window.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && window.__liveSendSentAt === null) {
        window.__liveSendSentAt = performance.timeOrigin + performance.now();
      }
    }, { capture: true });
  }`;
const STAMP_CARD = `
  const text = arguments[0];
  window.__liveSendCardAt = null;
  const seen = () => [...document.querySelectorAll('.live-send-card-text')].some((card) => card.textContent === text);
  const observer = new MutationObserver(() => {
    if (!seen()) return;
    window.__liveSendCardAt = performance.timeOrigin + performance.now();
    observer.disconnect();
  });
  observer.observe(document.body, { childList: true, subtree: true, characterData: true });`;

/**
 * The pad's figure: `from` sends a selection to the contact `to` shows its pane for, SENDS times.
 * @param {WebDriver} from
 * @param {WebDriver} to
 * @param {number} sends
 * @returns {Promise<number[]>} milliseconds
 */
async function padRoundTrips(from, to, sends) {
  // With nothing unread, the pane's action waits among the editor actions that are folded away.
  if (await present(to, 'button[aria-label="Show editor actions"]')) {
    await (await find(to, 'button[aria-label="Show editor actions"]')).click();
  }
  await (await find(to, 'button[aria-label="Live Send"]')).click();
  await find(to, '.live-send-pane');
  /** @type {number[]} */
  const times = [];
  for (let i = -WARM_UP; i < sends; i++) {
    const text = `pad round trip ${String(i)}`;
    await replaceText(from, text);
    await from.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).perform();
    await from
      .actions()
      .keyDown(Key.CONTROL)
      .keyDown(Key.SHIFT)
      .sendKeys('s')
      .keyUp(Key.SHIFT)
      .keyUp(Key.CONTROL)
      .perform();
    await find(from, '.live-send-picker [role="option"]:not([aria-disabled="true"])');
    await to.executeScript(STAMP_CARD, text);
    await from.executeScript(STAMP_ENTER);
    await (await find(from, '.live-send-picker-input')).sendKeys(Key.ENTER);
    await waitGone(from, '.live-send-picker', 'the picker to close on the acknowledgement');
    const cardAt = /** @type {number} */ (
      await waitFor(() => to.executeScript('return window.__liveSendCardAt'), { what: `card ${String(i)}` })
    );
    const sentAt = /** @type {number} */ (await from.executeScript('return window.__liveSendSentAt'));
    if (i >= 0) times.push(cardAt - sentAt);
  }
  return times;
}

/** @param {number} x */
const ms = (x) => `${x.toFixed(2)} ms`;

async function main() {
  const sends = Number(process.argv[2] ?? SENDS);
  const { service, alice, bob } = await serviceWithContacts();
  /** @type {Socket[]} */
  const clients = [];
  const dirs = { alice: tempDataDir(), bob: tempDataDir() };
  /** @type {{ alice?: Pad, bob?: Pad }} */
  const pads = {};
  try {
    clients.push(await connectClient(service, alice), await connectClient(service, bob));
    const [sender, listener] = /** @type {[Socket, Socket]} */ (clients);
    await service.waitSessions(bob.zestId, 1);
    const baseline = median(await clientRoundTrips(sender, listener, bob.zestId, sends));
    for (const client of clients.splice(0)) client.disconnect();

    pads.alice = await connectedPad(service, alice, dirs.alice);
    pads.bob = await connectedPad(service, bob, dirs.bob);
    const pad = median(await padRoundTrips(pads.alice.driver, pads.bob.driver, sends));
    console.log(
      `live send round trip (send in one pad to the card in the other, median of ${String(sends)}): ` +
        `pad ${ms(pad)}, baseline ${ms(baseline)} (two bare socket.io clients), ratio ${(pad / baseline).toFixed(2)}`,
    );
  } finally {
    for (const client of clients) client.disconnect();
    for (const who of /** @type {const} */ (['alice', 'bob'])) await closePad(pads[who], dirs[who]);
    await service.stop();
  }
}

if (process.argv[1] !== undefined && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href) {
  await main();
}
