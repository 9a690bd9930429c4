/*
 * Preference sync's commands. Answers are read into the page's form here, once:
 *
 *   get_preference_sync_store -> { ok: true, store } (store: {} when nothing is saved); a failed
 *                                read rejects with the store's message
 *   set_preference_sync_store { preferenceSyncStore } -> { ok: true } | { ok: false, error }
 *   zest_get_preferences { requestId }                -> { ok: true, preferences: record | null }
 *   zest_put_preferences { requestId, preferences: write request }
 *                                                     -> { ok: true, preferences: stored record }
 *   both preference calls reject with { status, code, message, body } (or a plain message) and
 *   stop early when zest_cancel_cloud_request { requestId } names them
 */
import { classifyCloudError, CloudError } from '../model/cloudError';
import {
  type CloudPreferenceRecord,
  parseCloudPreferenceRecord,
  type PreferenceWriteRequest,
  type ZestCloud,
} from '../model/preferenceShape';
import {
  type AccountScopedPreferenceSyncStore,
  INVALID_ACCOUNT_PREFERENCE_SYNC_STORE,
  normalizeAccountScopedPreferenceSyncStore,
} from '../model/preferenceSyncStore';
import { newTabId } from '../model/tabId';
import { member } from './answers';
import type { BridgeTransport } from './transport';

export const LOAD_PREFERENCE_SYNC_STORE_FAILED = 'Could not load saved cloud preference account state';
export const CLOUD_REQUEST_ABORTED = 'The cloud request was aborted';

/** Where preference sync keeps every account's saved state on this device. */
export interface PreferenceSyncStoreBridge {
  /** The saved store, checked; rejects with a `CloudError`. */
  getPreferenceSyncStore(): Promise<AccountScopedPreferenceSyncStore>;
  /** Whether the store was written; a store that does not check out rejects with a `CloudError`. */
  setPreferenceSyncStore(store: unknown): Promise<boolean>;
}

export interface PreferencesSlice extends PreferenceSyncStoreBridge {
  /** The account's preference record on the service. */
  cloud: ZestCloud;
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null;
const isPlainObject = (value: unknown): value is Record<string, unknown> =>
  isObject(value) && !Array.isArray(value) && !(value instanceof Error);

/**
 * The store checked, a newer release's store refused as such, anything else unreadable as a
 * whole: one account's damaged entry makes the store as untrustworthy as a damaged frame.
 */
function readAccountStore(value: unknown): AccountScopedPreferenceSyncStore {
  const invalid = (details: unknown) =>
    new CloudError({ status: 422, code: 'validation', message: INVALID_ACCOUNT_PREFERENCE_SYNC_STORE, details });
  let store: AccountScopedPreferenceSyncStore | null;
  try {
    store = normalizeAccountScopedPreferenceSyncStore(value);
  } catch (error) {
    if (error instanceof CloudError && error.code === 'app_update_required') throw error;
    throw invalid(error);
  }
  if (store === null) throw invalid(value);
  return store;
}

const abortError = () => new DOMException(CLOUD_REQUEST_ABORTED, 'AbortError');

const FORCED_STATUS: Readonly<Record<string, number>> = {
  revision_conflict: 409,
  conflict: 409,
  precondition_required: 428,
  'precondition-required': 428,
};

const CONFLICT_MEMBERS = ['current', 'incoming', 'expectedRevision', 'actualRevision'];

/**
 * A rejected preference call as a `CloudError`. The native core may carry the conflict's parts
 * on the error itself rather than in the body it kept, so they are laid over the body.
 */
export function preferenceCallError(reason: unknown): CloudError {
  if (!isObject(reason)) return classifyCloudError(null, reason, typeof reason === 'string' ? reason : undefined);
  const { code, body, message } = reason;
  const forced = typeof code === 'string' && Object.hasOwn(FORCED_STATUS, code) ? FORCED_STATUS[code] : undefined;
  const status = forced ?? (typeof reason.status === 'number' ? reason.status : null);
  let payload: unknown = body ?? reason;
  if (payload !== reason && isPlainObject(payload)) {
    const overlaid: Record<string, unknown> = { ...payload };
    for (const name of CONFLICT_MEMBERS) if (reason[name] !== undefined) overlaid[name] = reason[name];
    if (typeof code === 'string' && code !== '') overlaid.code = code;
    payload = overlaid;
  }
  return classifyCloudError(status, payload, typeof message === 'string' ? message : undefined);
}

/** The record value of an answer: its `preferences`, else its `data`, else the answer itself. */
function recordValue(answer: unknown): unknown {
  if (!isObject(answer)) return answer;
  for (const name of ['preferences', 'data']) {
    if (Object.hasOwn(answer, name) && answer[name] !== undefined) return answer[name];
  }
  return answer;
}

/**
 * The preference adapter over the native commands. Each call carries a fresh request id, so that
 * aborting its signal can name it to `cancel` (zest_cancel_cloud_request unless given).
 */
export function createZestCloud(
  transport: BridgeTransport,
  cancel: (requestId: string) => Promise<unknown> = (requestId) =>
    transport.invoke('zest_cancel_cloud_request', { requestId }),
): ZestCloud {
  async function call(cmd: string, args: Record<string, unknown>, signal?: AbortSignal): Promise<unknown> {
    if (signal?.aborted) throw abortError();
    const requestId = newTabId();
    // The call itself then fails as cancelled; a cancellation that cannot be sent changes nothing.
    const onAbort = () => {
      void Promise.resolve()
        .then(() => cancel(requestId))
        .catch(() => undefined);
    };
    signal?.addEventListener('abort', onAbort, { once: true });
    try {
      return await transport.invoke(cmd, { requestId, ...args });
    } catch (reason) {
      throw preferenceCallError(reason);
    } finally {
      signal?.removeEventListener('abort', onAbort);
    }
  }

  return {
    supportsAbortSignal: true,
    async getPreferenceRecord(signal?: AbortSignal): Promise<CloudPreferenceRecord | null> {
      const value = recordValue(await call('zest_get_preferences', {}, signal));
      return value === null || value === undefined ? null : parseCloudPreferenceRecord(value);
    },
    async putPreference(request: PreferenceWriteRequest, signal?: AbortSignal): Promise<CloudPreferenceRecord> {
      return parseCloudPreferenceRecord(
        recordValue(await call('zest_put_preferences', { preferences: request }, signal)),
      );
    },
  };
}

export function createPreferencesSlice(transport: BridgeTransport): PreferencesSlice {
  return {
    async getPreferenceSyncStore() {
      const unavailable = (details: unknown) =>
        new CloudError({ status: null, code: 'retryable', message: LOAD_PREFERENCE_SYNC_STORE_FAILED, details });
      let answer: unknown;
      try {
        answer = await transport.invoke('get_preference_sync_store');
      } catch (reason) {
        throw unavailable(reason);
      }
      if (member(answer, 'ok') === false) throw unavailable(answer);
      return readAccountStore(member(answer, 'store'));
    },
    async setPreferenceSyncStore(store) {
      const checked = readAccountStore(store);
      return (
        member(await transport.invoke('set_preference_sync_store', { preferenceSyncStore: checked }), 'ok') === true
      );
    },
    cloud: createZestCloud(transport),
  };
}
