import { homedir } from 'node:os';
import { join } from 'node:path';

export interface Settings {
  /** Eight characters that every issued API key starts with. */
  keyPrefix: string;
  /** Releases older than this must update before they may use the service. */
  minimumVersion: string;
  /** The newest release; older ones are told that an update is available. */
  latestVersion: string;
  /** Where the update page lives; null means "<public origin>/download". */
  downloadUrl: string | null;
  /** The origin clients reach this service at; null derives it from the listening address. */
  publicOrigin: string | null;
  ticketTtlMs: number;
  contactLimit: number;
  /** Contact requests one account may create per minute. */
  requestsPerMinute: number;
  /** Live messages one account may deliver per minute. */
  sendsPerMinute: number;
}

export const defaultSettings: Settings = {
  keyPrefix: 'zestkey_',
  minimumVersion: '1.0.0',
  latestVersion: '1.4.0',
  downloadUrl: null,
  publicOrigin: null,
  ticketTtlMs: 60_000,
  contactLimit: 200,
  requestsPerMinute: 30,
  sendsPerMinute: 60,
};

export function settingsFromEnv(env: NodeJS.ProcessEnv): Settings {
  const settings = { ...defaultSettings };
  if (env.KEY_PREFIX !== undefined) settings.keyPrefix = env.KEY_PREFIX;
  if (env.MINIMUM_VERSION) settings.minimumVersion = env.MINIMUM_VERSION;
  if (env.LATEST_VERSION) settings.latestVersion = env.LATEST_VERSION;
  if (env.DOWNLOAD_URL) settings.downloadUrl = env.DOWNLOAD_URL;
  if (env.PUBLIC_ORIGIN) settings.publicOrigin = env.PUBLIC_ORIGIN;
  if (env.TICKET_TTL_MS) settings.ticketTtlMs = positiveInteger('TICKET_TTL_MS', env.TICKET_TTL_MS);
  if (env.CONTACT_LIMIT) settings.contactLimit = positiveInteger('CONTACT_LIMIT', env.CONTACT_LIMIT);
  if (env.REQUESTS_PER_MINUTE) {
    settings.requestsPerMinute = positiveInteger('REQUESTS_PER_MINUTE', env.REQUESTS_PER_MINUTE);
  }
  if (env.SENDS_PER_MINUTE) settings.sendsPerMinute = positiveInteger('SENDS_PER_MINUTE', env.SENDS_PER_MINUTE);
  checkSettings(settings);
  return settings;
}

export function checkSettings(settings: Settings): void {
  if (!/^[A-Za-z0-9_-]{8}$/.test(settings.keyPrefix)) {
    throw new Error('The key prefix must be 8 characters from A-Z, a-z, 0-9, "_" and "-"');
  }
  for (const [name, value] of [
    ['minimum version', settings.minimumVersion],
    ['latest version', settings.latestVersion],
  ] as const) {
    if (parseVersion(value) === null) throw new Error(`The ${name} "${value}" is not a version like 1.4.0`);
  }
}

function positiveInteger(name: string, text: string): number {
  const value = Number(text);
  if (!Number.isSafeInteger(value) || value < 1) throw new Error(`${name} must be a positive integer`);
  return value;
}

/** The numeric parts of a dotted release number, or null when it is not one. */
export function parseVersion(text: string): number[] | null {
  const match = /^v?(\d{1,9}(?:\.\d{1,9}){0,3})(?:[-+][0-9A-Za-z.-]*)?$/.exec(text.trim());
  if (!match) return null;
  return match[1]!.split('.').map(Number);
}

export function compareVersions(a: number[], b: number[]): number {
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    const diff = (a[i] ?? 0) - (b[i] ?? 0);
    if (diff !== 0) return diff;
  }
  return 0;
}

/** CLOUD_DATA, else the per-user data folder. */
export function dataFolder(env: NodeJS.ProcessEnv): string {
  if (env.CLOUD_DATA) return env.CLOUD_DATA;
  const base = env.XDG_DATA_HOME || join(homedir(), '.local', 'share');
  return join(base, 'zest-cloud');
}
