/*
 * What preference sync keeps on this device for one account: the record the service last
 * confirmed and the changes not yet confirmed, so that a change made offline or cut short by a
 * restart is still pushed later. The native core keeps one value for all accounts:
 *
 *   { version: 1, accounts: { "<zest id, trimmed, lower-case>": <saved sync state>, ... } }
 *   saved sync state: { storeVersion: 1, acknowledged?: <record>, pending?: { desired: <write>,
 *                       dirtyPaths: [<preference path>, ...] } }
 *
 * Values written by an older release (an older record schema, no storeVersion) are brought up to
 * date on reading; one written by a newer release is refused rather than half understood.
 */
import { CloudError } from './cloudError';
import { DEFAULT_HOTKEYS, HOTKEY_SLOTS } from './hotkeyManifest';
import { parseHotkeyMap } from './hotkeyMap';
import {
  type CloudPreferenceRecord,
  type CloudPreferenceWrite,
  clonePreferenceRecord,
  clonePreferenceWrite,
  isPreferencePath,
  parsePersistedPreferenceRecord,
  parsePersistedPreferenceWrite,
  type PreferencePath,
} from './preferenceShape';

export const CURRENT_PREFERENCE_SYNC_STORE_VERSION = 1;
export const CURRENT_ACCOUNT_PREFERENCE_SYNC_STORE_VERSION = 1;

export const INVALID_PREFERENCE_SYNC_STATE = 'Invalid saved cloud preference state';
export const NEWER_PREFERENCE_SYNC_STATE = 'Saved cloud preference state requires a newer version of Zest';
export const INVALID_ACCOUNT_PREFERENCE_SYNC_STORE = 'Invalid saved cloud preference account state';
export const NEWER_ACCOUNT_PREFERENCE_SYNC_STORE =
  'Saved cloud preference account state requires a newer version of Zest';

export interface PreferenceSyncPending {
  desired: CloudPreferenceWrite;
  /** Never empty, no repeats, in any order. */
  dirtyPaths: PreferencePath[];
}

/** One account's saved sync state; both members are optional. */
export interface PreferenceSyncState {
  acknowledged?: CloudPreferenceRecord;
  pending?: PreferenceSyncPending;
}

/** One account's saved sync state as it is stored. */
export interface PersistedPreferenceSyncStore extends PreferenceSyncState {
  storeVersion: number;
}

/** Every account's saved sync state, keyed by the account's Zest ID (trimmed, lower-case). */
export interface AccountScopedPreferenceSyncStore {
  version: number;
  accounts: Record<string, PersistedPreferenceSyncStore>;
}

export const EMPTY_ACCOUNT_SCOPED_PREFERENCE_SYNC_STORE: Readonly<AccountScopedPreferenceSyncStore> = Object.freeze({
  version: CURRENT_ACCOUNT_PREFERENCE_SYNC_STORE_VERSION,
  accounts: Object.freeze({}),
});

const emptyAccountStore = (): AccountScopedPreferenceSyncStore => ({
  version: CURRENT_ACCOUNT_PREFERENCE_SYNC_STORE_VERSION,
  accounts: {},
});

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** The names of the members that hold something; a member set to undefined is not there. */
const presentMembers = (value: Record<string, unknown>): string[] =>
  Object.keys(value).filter((name) => value[name] !== undefined);

const isNewerVersion = (version: unknown, current: number): version is number =>
  typeof version === 'number' && Number.isInteger(version) && version > current;

/**
 * Every slot filled, the missing ones with their default chord, as the pad itself would read the
 * map; null when a chord does not read.
 */
function withDefaultChords<T extends CloudPreferenceWrite>(write: T): T | null {
  const hotkeys: Record<string, string | null> = {};
  for (const slot of HOTKEY_SLOTS) {
    const chord = write.hotkeys[slot];
    hotkeys[slot] = chord === undefined ? DEFAULT_HOTKEYS[slot] : chord;
  }
  if (parseHotkeyMap(hotkeys).issues.length > 0) return null;
  return { ...write, hotkeys };
}

/** A saved state that names no version is of the first one. */
function checkStoreVersion(value: Record<string, unknown>, invalid: () => CloudError): void {
  const version = value.storeVersion;
  if (version === undefined) return;
  if (isNewerVersion(version, CURRENT_PREFERENCE_SYNC_STORE_VERSION)) {
    throw new CloudError({
      status: 426,
      code: 'app_update_required',
      message: NEWER_PREFERENCE_SYNC_STATE,
      details: value,
    });
  }
  if (typeof version !== 'number' || !Number.isInteger(version) || version < 1) throw invalid();
}

function readPending(value: unknown, invalid: () => CloudError): PreferenceSyncPending {
  if (!isObject(value)) throw invalid();
  const names = presentMembers(value);
  if (names.length !== 2 || !names.includes('desired') || !names.includes('dirtyPaths')) throw invalid();
  const read = parsePersistedPreferenceWrite(value.desired);
  const desired = read && withDefaultChords(read);
  const paths = value.dirtyPaths;
  if (!desired || !Array.isArray(paths) || paths.length === 0) throw invalid();
  if (!paths.every(isPreferencePath) || new Set(paths).size !== paths.length) throw invalid();
  return { desired, dirtyPaths: [...paths] };
}

/**
 * One account's saved sync state, checked and brought up to date. Throws a `CloudError`:
 * "app_update_required" when a newer release wrote it, else "validation".
 */
export function normalizePreferenceSyncStore(value: unknown): PreferenceSyncState {
  const invalid = () =>
    new CloudError({ status: 422, code: 'validation', message: INVALID_PREFERENCE_SYNC_STATE, details: value });
  if (!isObject(value)) throw invalid();
  checkStoreVersion(value, invalid);
  const allowed = ['storeVersion', 'acknowledged', 'pending'];
  if (!presentMembers(value).every((name) => allowed.includes(name))) throw invalid();

  const state: PreferenceSyncState = {};
  if (value.acknowledged !== undefined) {
    const read = parsePersistedPreferenceRecord(value.acknowledged);
    const acknowledged = read && withDefaultChords(read);
    if (!acknowledged) throw invalid();
    state.acknowledged = acknowledged;
  }
  if (value.pending !== undefined) state.pending = readPending(value.pending, invalid);
  return state;
}

/** The state as it is stored: a copy, marked with the store version. */
export function serializePreferenceSyncStore(state: PreferenceSyncState): PersistedPreferenceSyncStore {
  const stored: PersistedPreferenceSyncStore = { storeVersion: CURRENT_PREFERENCE_SYNC_STORE_VERSION };
  if (state.acknowledged) stored.acknowledged = clonePreferenceRecord(state.acknowledged);
  if (state.pending) {
    stored.pending = {
      desired: clonePreferenceWrite(state.pending.desired),
      dirtyPaths: [...state.pending.dirtyPaths],
    };
  }
  return stored;
}

/** The key an account's state is filed under, or null when there is no account. */
function accountKey(accountId: unknown): string | null {
  if (typeof accountId !== 'string') return null;
  const key = accountId.trim().toLowerCase();
  return key === '' ? null : key;
}

/**
 * The store of every account, checked and brought up to date; null when there is none. Throws a
 * `CloudError`: "app_update_required" when a newer release wrote it, else "validation" (an
 * account's own state may fail with its own message).
 */
export function normalizeAccountScopedPreferenceSyncStore(value: unknown): AccountScopedPreferenceSyncStore | null {
  if (value === null || value === undefined) return null;
  const invalid = () =>
    new CloudError({ status: 422, code: 'validation', message: INVALID_ACCOUNT_PREFERENCE_SYNC_STORE, details: value });
  if (isObject(value) && presentMembers(value).length === 0) return emptyAccountStore();
  if (isObject(value) && isNewerVersion(value.version, CURRENT_ACCOUNT_PREFERENCE_SYNC_STORE_VERSION)) {
    throw new CloudError({
      status: 426,
      code: 'app_update_required',
      message: NEWER_ACCOUNT_PREFERENCE_SYNC_STORE,
      details: value,
    });
  }
  if (!isObject(value) || presentMembers(value).length !== 2) throw invalid();
  const { version, accounts } = value;
  if (version !== CURRENT_ACCOUNT_PREFERENCE_SYNC_STORE_VERSION || !isObject(accounts)) throw invalid();

  // A Map, so that no account key can reach an object's prototype.
  const read = new Map<string, PersistedPreferenceSyncStore>();
  for (const [id, entry] of Object.entries(accounts)) {
    const key = accountKey(id);
    if (key === null || read.has(key)) throw invalid();
    read.set(key, serializePreferenceSyncStore(normalizePreferenceSyncStore(entry)));
  }
  return { version: CURRENT_ACCOUNT_PREFERENCE_SYNC_STORE_VERSION, accounts: Object.fromEntries(read) };
}

/** The account's saved sync state in the store; the empty state when there is no account, store or entry. */
export function loadAccountPreferenceSyncStore(
  storeValue: unknown,
  accountId: string | null | undefined,
): PreferenceSyncState {
  const key = accountKey(accountId);
  if (key === null) return {};
  const store = normalizeAccountScopedPreferenceSyncStore(storeValue);
  const entry = store && Object.hasOwn(store.accounts, key) ? store.accounts[key] : undefined;
  if (!entry) return {};
  const state: PreferenceSyncState = {};
  if (entry.acknowledged) state.acknowledged = entry.acknowledged;
  if (entry.pending) state.pending = entry.pending;
  return state;
}

/**
 * The store with the account's entry replaced by `state` (checked first) and every other account
 * left as it was; without an account, the store as it was.
 */
export function saveAccountPreferenceSyncStore(
  storeValue: unknown,
  accountId: string | null | undefined,
  state: PreferenceSyncState,
): AccountScopedPreferenceSyncStore {
  const store = normalizeAccountScopedPreferenceSyncStore(storeValue) ?? emptyAccountStore();
  const key = accountKey(accountId);
  if (key === null) return store;
  const accounts = new Map(Object.entries(store.accounts));
  accounts.set(key, serializePreferenceSyncStore(normalizePreferenceSyncStore(state)));
  return { version: store.version, accounts: Object.fromEntries(accounts) };
}
