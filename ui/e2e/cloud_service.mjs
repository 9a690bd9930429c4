/*
 * The real services the online half talks to: the reference Zest Cloud service (built by `make
 * test-e2e`), started for one test file on a free loopback port with its own data folder, and
 * the keyring that `make test-e2e` runs on the suite's private session bus
 * (scripts/with-test-keyring).
 */
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { waitFor } from './harness.mjs';

const run = promisify(execFile);
const repository = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const serviceDir = path.join(repository, 'cloud-service');
const server = path.join(serviceDir, 'dist/src/server.js');
const admin = path.join(serviceDir, 'dist/src/admin.js');

/**
 * @typedef {{ revision: string, appearance: Record<string, unknown>, hotkeys: Record<string, string | null> }} PreferenceRecord
 */

/** @typedef {{ zestId: string, apiKey: string }} Account */

/**
 * The events a session hears from the service, which `emit` may send with any payload.
 * @typedef {'liveSend:presenceSnapshot' | 'liveSend:presence' | 'liveSend:directoryChanged' | 'liveSend:received'} ServerEvent
 */

/**
 * @typedef {object} CloudService
 * @property {string} origin e.g. http://127.0.0.1:41234
 * @property {(name: string) => Promise<Account>} createAccount
 * @property {(zestId: string, snippets: object[]) => Promise<void>} setSnippets replaces the
 *   account's snippet library with the admin command, as the service's operator does
 * @property {(knob: Record<string, unknown>) => Promise<void>} setKnob overrides one route's answer
 *   (test mode; see cloud-service/src/knobs.ts)
 * @property {(apiKey: string) => Promise<PreferenceRecord | null>} preferences the account's stored
 *   preference record, or null when it has none
 * @property {(from: Account, to: Account) => Promise<void>} befriend makes two accounts contacts
 *   over the HTTP API: `from` asks, `to` accepts
 * @property {(knobs: Record<string, unknown>) => Promise<void>} setRealtimeKnobs what the next
 *   handshakes and sends meet (rejectNextHandshake, duplicateNextMessage, ack; see the service's
 *   README, test mode)
 * @property {() => Promise<Record<string, number>>} sessions open realtime sessions by Zest ID
 * @property {(zestId: string, count: number) => Promise<void>} waitSessions waits until the
 *   account has exactly `count` open sessions
 * @property {(zestId: string) => Promise<number>} ticketsIssued realtime tickets issued to the
 *   account since the service started
 * @property {() => Promise<string[]>} ticketValues every realtime ticket issued since the start, oldest
 *   first
 * @property {(zestId: string) => Promise<number>} kick ends the account's sessions with a server
 *   disconnect (the pad must not reconnect); answers how many there were
 * @property {(zestId: string) => Promise<number>} drop closes the transports of the account's
 *   sessions without a disconnect packet (the pad reconnects once); answers how many there were
 * @property {(zestId: string, event: ServerEvent, payload: unknown) => Promise<number>} emit sends
 *   one raw event with any payload to the account's sessions; answers how many heard it
 * @property {() => Promise<void>} stop
 */

/**
 * @param {Record<string, string>} [settings] the service's own variables (MINIMUM_VERSION,
 *   TLS_CERT and TLS_KEY…; see cloud-service/README.md)
 * @returns {Promise<CloudService>}
 */
export async function startCloudService(settings = {}) {
  if (!existsSync(server)) throw new Error(`${server} is missing: build the service first (make test-e2e does)`);
  const data = mkdtempSync(path.join(tmpdir(), 'zest-cloud-'));
  const env = { ...process.env, ...settings, PORT: '0', CLOUD_DATA: data, LOG: '0' };
  const child = spawn(process.execPath, [server, '--test-mode'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.setEncoding('utf8');
  child.stderr.setEncoding('utf8');
  child.stdout.on('data', (/** @type {string} */ chunk) => (output += chunk));
  child.stderr.on('data', (/** @type {string} */ chunk) => (output += chunk));
  const origin = await waitFor(() => /listening on (\S+)/.exec(output)?.[1], {
    what: 'the reference service to listen',
  }).catch((/** @type {unknown} */ error) => {
    child.kill();
    throw new Error(`${String(error)}; the service said: ${output}`);
  });
  /**
   * One call to the service that must succeed: the JSON it answers, or undefined for no content.
   * @param {string} method
   * @param {string} route
   * @param {{ body?: unknown, apiKey?: string }} [options]
   * @returns {Promise<unknown>}
   */
  const call = async (method, route, { body, apiKey } = {}) => {
    /** @type {Record<string, string>} */
    const headers = { accept: 'application/json' };
    if (body !== undefined) headers['content-type'] = 'application/json';
    if (apiKey !== undefined) headers.authorization = `Bearer ${apiKey}`;
    const answer = await fetch(`${origin}${route}`, {
      method,
      headers,
      ...(body === undefined ? {} : { body: JSON.stringify(body) }),
    });
    const text = await answer.text();
    if (!answer.ok) throw new Error(`${method} ${route} answered ${String(answer.status)}: ${text}`);
    return text === '' ? undefined : /** @type {unknown} */ (JSON.parse(text));
  };
  /**
   * A count the realtime test routes answer.
   * @param {string} route
   * @param {Record<string, unknown>} body
   * @param {string} name
   */
  const counted = async (route, body, name) => {
    const answer = /** @type {Record<string, number>} */ (await call('POST', route, { body }));
    const count = answer[name];
    if (typeof count !== 'number') throw new Error(`${route} answered no ${name}: ${JSON.stringify(answer)}`);
    return count;
  };
  const sessions = async () => /** @type {Record<string, number>} */ (await call('GET', '/__test/realtime/sessions'));

  return {
    origin,
    async createAccount(name) {
      const { stdout } = await run(process.execPath, [admin, 'create-account', '--name', name], { env });
      const zestId = /Zest ID: (\S+)/.exec(stdout)?.[1];
      const apiKey = /API key: (\S+)/.exec(stdout)?.[1];
      if (!zestId || !apiKey) throw new Error(`unexpected admin output: ${stdout}`);
      return { zestId, apiKey };
    },
    async setSnippets(zestId, snippets) {
      const file = path.join(data, `snippets-${zestId}.json`);
      writeFileSync(file, JSON.stringify(snippets));
      await run(process.execPath, [admin, 'set-snippets', '--zest-id', zestId, '--file', file], { env });
    },
    async setKnob(knob) {
      const answer = await fetch(`${origin}/__test/knobs`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify(knob),
      });
      if (!answer.ok) throw new Error(`the knob was refused: ${await answer.text()}`);
    },
    async preferences(apiKey) {
      const answer = await fetch(`${origin}/api/v1/zest/preferences`, {
        headers: { authorization: `Bearer ${apiKey}` },
      });
      if (answer.status === 404) return null;
      if (!answer.ok) throw new Error(`GET preferences answered ${String(answer.status)}`);
      const record = /** @type {unknown} */ (await answer.json());
      return /** @type {PreferenceRecord} */ (record);
    },
    async befriend(from, to) {
      await call('POST', '/api/v1/zest/requests', { apiKey: from.apiKey, body: { zestId: to.zestId } });
      await call('POST', `/api/v1/zest/requests/${from.zestId}/accept`, { apiKey: to.apiKey });
    },
    async setRealtimeKnobs(knobs) {
      await call('POST', '/__test/realtime', { body: knobs });
    },
    sessions,
    async waitSessions(zestId, count) {
      await waitFor(async () => ((await sessions())[zestId] ?? 0) === count, {
        what: `${String(count)} realtime sessions of ${zestId}`,
      });
    },
    async ticketsIssued(zestId) {
      const counts = /** @type {Record<string, number>} */ (await call('GET', '/__test/realtime/tickets'));
      return counts[zestId] ?? 0;
    },
    async ticketValues() {
      const answer = /** @type {{ tickets: string[] }} */ (await call('GET', '/__test/realtime/ticket-values'));
      return answer.tickets;
    },
    kick: (zestId) => counted('/__test/realtime/kick', { zestId }, 'disconnected'),
    drop: (zestId) => counted('/__test/realtime/drop', { zestId }, 'dropped'),
    emit: (zestId, event, payload) => counted('/__test/realtime/emit', { zestId, event, payload }, 'notified'),
    async stop() {
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await exited;
      rmSync(data, { recursive: true, force: true });
    },
  };
}

/** The Secret Service attributes the pad files its API key under. */
export const KEY_ATTRIBUTES = ['service', 'com.corvane.zest', 'account', 'zest-cloud'];

/**
 * The keyring on `bus` (a pad's own, see startPad's ownKeyring), or the suite's without one.
 * @param {string | undefined} bus
 */
const keyringEnv = (bus) => (bus === undefined ? process.env : { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus });

/**
 * The secret stored under the pad's attributes, or null when there is none.
 * @param {string} [bus] the session bus of the keyring to read, when not the suite's
 * @returns {Promise<string | null>}
 */
export async function storedKey(bus) {
  try {
    const { stdout } = await run('secret-tool', ['lookup', ...KEY_ATTRIBUTES], { env: keyringEnv(bus) });
    return stdout === '' ? null : stdout;
  } catch {
    return null;
  }
}

/**
 * Forgets the key the pad kept, so the next test file starts from a keyring without one.
 * @param {string} [bus] the session bus of the keyring, when not the suite's
 */
export async function clearStoredKey(bus) {
  try {
    await run('secret-tool', ['clear', ...KEY_ATTRIBUTES], { env: keyringEnv(bus) });
  } catch (error) {
    // It fails when there is nothing to clear, which is what the caller wants.
    if ((await storedKey(bus)) !== null) throw error;
  }
}

/**
 * A certificate for 127.0.0.1 that no system store trusts, with its key, in `folder`.
 * @param {string} folder
 * @returns {Promise<{ TLS_CERT: string, TLS_KEY: string }>}
 */
export async function selfSignedCertificate(folder) {
  await run(path.join(repository, 'scripts/test-certificate'), [folder]);
  return { TLS_CERT: path.join(folder, 'cert.pem'), TLS_KEY: path.join(folder, 'key.pem') };
}
