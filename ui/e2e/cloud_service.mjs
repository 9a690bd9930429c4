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

/**
 * @typedef {object} CloudService
 * @property {string} origin e.g. http://127.0.0.1:41234
 * @property {(name: string) => Promise<{ zestId: string, apiKey: string }>} createAccount
 * @property {(zestId: string, snippets: object[]) => Promise<void>} setSnippets replaces the
 *   account's snippet library with the admin command, as the service's operator does
 * @property {(knob: Record<string, unknown>) => Promise<void>} setKnob overrides one route's answer
 *   (test mode; see cloud-service/src/knobs.ts)
 * @property {(apiKey: string) => Promise<PreferenceRecord | null>} preferences the account's stored
 *   preference record, or null when it has none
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
 * The secret stored under the pad's attributes, or null when there is none.
 * @returns {Promise<string | null>}
 */
export async function storedKey() {
  try {
    const { stdout } = await run('secret-tool', ['lookup', ...KEY_ATTRIBUTES]);
    return stdout === '' ? null : stdout;
  } catch {
    return null;
  }
}

/** Forgets the key the pad kept, so the next test file starts from a keyring without one. */
export async function clearStoredKey() {
  await run('secret-tool', ['clear', ...KEY_ATTRIBUTES]);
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
