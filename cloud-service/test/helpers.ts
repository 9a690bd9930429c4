import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { generateApiKey, hashApiKey } from '../src/keys.js';
import { buildService, type Service } from '../src/service.js';
import { defaultSettings, type Settings } from '../src/settings.js';
import { SqliteStorage } from '../src/sqliteStorage.js';

export const CLIENT_HEADERS = {
  'x-zest-version': '1.4.0',
  'x-zest-platform': 'linux',
  'x-zest-os': 'linux',
  'x-zest-arch': 'x64',
  accept: 'application/json',
};

export interface Answer {
  status: number;
  headers: Headers;
  bytes: Buffer;
  text: string;
  json: unknown;
}

export interface CallOptions {
  key?: string;
  body?: unknown;
  headers?: Record<string, string>;
  /** Only the echo knob may put a key into an answer. */
  keyMayEcho?: boolean;
}

export interface User {
  zestId: string;
  username: string;
  key: string;
}

export interface Harness {
  origin: string;
  service: Service;
  storage: SqliteStorage;
  folder: string;
  user(name: string): Promise<User>;
  call(method: string, path: string, options?: CallOptions): Promise<Answer>;
  /** A call that must succeed with `status`; answers the body without its `data` envelope. */
  ok(method: string, path: string, status: number, options?: CallOptions): Promise<Record<string, unknown>>;
  close(): Promise<void>;
}

export async function startService(
  overrides: Partial<Settings> = {},
  options: { testMode?: boolean } = {},
): Promise<Harness> {
  const folder = mkdtempSync(join(tmpdir(), 'zest-cloud-test-'));
  const storage = new SqliteStorage(join(folder, 'zest-cloud.db'));
  const settings = { ...defaultSettings, ...overrides };
  const service = buildService({ storage, settings, testMode: options.testMode ?? true });
  const origin = await service.listen(0, '127.0.0.1');
  const keys: string[] = [];

  const call = async (method: string, path: string, callOptions: CallOptions = {}): Promise<Answer> => {
    const headers: Record<string, string> = { ...CLIENT_HEADERS, ...callOptions.headers };
    if (callOptions.key !== undefined) headers.authorization = `Bearer ${callOptions.key}`;
    let body: string | undefined;
    if (callOptions.body !== undefined) {
      headers['content-type'] = 'application/json';
      body = JSON.stringify(callOptions.body);
    }
    const response = await fetch(origin + path, { method, headers, ...(body === undefined ? {} : { body }) });
    const bytes = Buffer.from(await response.arrayBuffer());
    const text = bytes.toString('utf8');
    if (!callOptions.keyMayEcho) {
      for (const key of keys) assert.ok(!text.includes(key), `${method} ${path} answered a bearer key`);
    }
    let json: unknown = undefined;
    if (response.headers.get('content-type')?.startsWith('application/json')) json = JSON.parse(text);
    return { status: response.status, headers: response.headers, bytes, text, json };
  };

  return {
    origin,
    service,
    storage,
    folder,
    async user(name: string) {
      const key = generateApiKey(settings.keyPrefix);
      keys.push(key);
      const account = await storage.createAccount(name, hashApiKey(key));
      return { ...account, key };
    },
    call,
    async ok(method, path, status, callOptions) {
      const answer = await call(method, path, callOptions);
      assert.equal(answer.status, status, `${method} ${path}: ${answer.text}`);
      const json = answer.json as Record<string, unknown>;
      return 'data' in json ? (json.data as Record<string, unknown>) : json;
    },
    async close() {
      await service.close();
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

/** The code of an error answer in the service's envelope. */
export function errorCode(answer: Answer): string | undefined {
  const body = answer.json as { error?: { code?: string } } | undefined;
  return body?.error?.code;
}
