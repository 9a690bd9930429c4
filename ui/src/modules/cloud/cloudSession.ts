/*
 * The cloud session: turns the stored credential into a verified account, follows the network,
 * retries the verification with backoff, and hands out tokens that let every cloud feature drop
 * results which arrive after the account or the session changed.
 *
 * Two counters keep late answers out. The operation number rises with every connect, disconnect,
 * verification start, offline switch and invalidation; an answer is applied only while its
 * operation is still the latest. The generation rises on every change that must invalidate work
 * in flight elsewhere; tokens carry it.
 */
import {
  type CloudCredentialStatus,
  type CloudSessionBridge,
  CREDENTIAL_STATUS_UNAVAILABLE,
  INVALID_IDENTITY_RESPONSE,
} from '../../platform/cloudSlice';
import {
  cloudActionError,
  cloudIdentityRetryDelay,
  isCloudAuthenticationError,
  isCloudUpdateRequiredError,
  normalizeVerifiedCloudAccountId,
} from './cloudSessionPolicy';
import {
  type CloudSessionConnectionState,
  type CloudSessionPhase,
  type CloudSessionToken,
  EMPTY_CLOUD_CONNECTION,
} from './types';
import { createListeners } from '../../model/listeners';

export const CLOUD_ACCOUNT_STORAGE_KEY = 'corvane.zest.cloudAccountId';
export const ENTER_API_KEY = 'Enter an API key to connect';
export const CONNECTION_NOT_COMPLETED = 'The cloud connection could not be completed';

export interface CloudConnectivity {
  isOnline(): boolean;
  /** Called on every online or offline change; returns the unsubscribe. */
  subscribe(listener: () => void): () => void;
}

export interface CloudSessionTimers {
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface AccountStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export interface CloudSessionState {
  connectionState: CloudSessionConnectionState;
  accountId: string | null;
  generation: number;
  /** Past the first decision about the credential and not waiting on the service. */
  settled: boolean;
}

export interface CloudBootstrapSnapshot {
  /** The operation the read belongs to; -1 when the session had already moved on. */
  operation: number;
  status: CloudCredentialStatus | null;
  error: unknown;
}

export interface CloudSessionRuntime {
  getState(): CloudSessionState;
  subscribe(listener: () => void): () => void;
  readonly connectionState: CloudSessionConnectionState;
  readonly configured: boolean;
  readonly connected: boolean;
  readonly invalidApiKey: boolean;
  readonly phase: CloudSessionPhase;
  readonly error: string | null;
  readonly accountId: string | null;
  readonly generation: number;
  connect(apiKey: string): Promise<void>;
  disconnect(): Promise<void>;
  capture(): CloudSessionToken | null;
  isCurrent(token: CloudSessionToken | null | undefined): boolean;
  /** True when the failure ended the session. */
  reportAuthFailure(error: unknown, token: CloudSessionToken | null | undefined): boolean;
  bootstrap: {
    read(): Promise<CloudBootstrapSnapshot>;
    publish(snapshot: CloudBootstrapSnapshot): void;
  };
  /** Stops listening to the network and drops a pending retry. */
  dispose(): void;
}

export interface CloudSessionOptions {
  bridge: CloudSessionBridge;
  connectivity: CloudConnectivity;
  /** Local storage by default; null when the page has none. */
  storage?: AccountStorage | null;
  timers?: CloudSessionTimers;
  /** Values in [0, 1) for the retry jitter. */
  random?: () => number;
}

// Looked up when used, so fake clocks installed after the runtime was made still apply.
const globalTimers: CloudSessionTimers = {
  setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof globalThis.setTimeout>),
};

function defaultStorage(): AccountStorage | null {
  try {
    return globalThis.localStorage;
  } catch {
    return null;
  }
}

/** Set and clear calls reach the native core in call order, per bridge, whoever makes them. */
const credentialQueues = new WeakMap<CloudSessionBridge, Promise<unknown>>();

function inCredentialQueue<T>(bridge: CloudSessionBridge, step: () => Promise<T>): Promise<T> {
  const run = (credentialQueues.get(bridge) ?? Promise.resolve()).then(step);
  credentialQueues.set(
    bridge,
    run.catch(() => undefined),
  );
  return run;
}

const withoutUpdateRequired = (connection: CloudSessionConnectionState): CloudSessionConnectionState => {
  const rest = { ...connection };
  delete rest.updateRequired;
  return rest;
};

const ignore = () => undefined;

export function createCloudSessionRuntime(options: CloudSessionOptions): CloudSessionRuntime {
  const { bridge, connectivity } = options;
  const timers = options.timers ?? globalTimers;
  const random = options.random ?? Math.random;
  const storage = options.storage === undefined ? defaultStorage() : options.storage;
  const listeners = createListeners();

  let connection: CloudSessionConnectionState = { ...EMPTY_CLOUD_CONNECTION };
  let accountId: string | null = null;
  let generation = 0;
  let operation = 0;
  let retryTimer: unknown;
  let retryPending = false;
  let retryAttempt = 0;
  let state: CloudSessionState = snapshot();

  function snapshot(): CloudSessionState {
    return {
      connectionState: connection,
      accountId,
      generation,
      settled: generation > 0 && connection.phase !== 'connecting',
    };
  }

  const emit = () => {
    state = snapshot();
    listeners.notify();
  };

  const publish = (next: CloudSessionConnectionState) => {
    connection = next;
    emit();
  };

  const readStoredAccount = (): string | null => {
    try {
      return normalizeVerifiedCloudAccountId(storage?.getItem(CLOUD_ACCOUNT_STORAGE_KEY));
    } catch {
      return null;
    }
  };

  const writeStoredAccount = (id: string | null) => {
    try {
      const normalized = normalizeVerifiedCloudAccountId(id);
      if (normalized === null) storage?.removeItem(CLOUD_ACCOUNT_STORAGE_KEY);
      else storage?.setItem(CLOUD_ACCOUNT_STORAGE_KEY, normalized);
    } catch {
      // The account is still known for this run; only the offline fallback after a restart is lost.
    }
  };

  const newOperation = () => (operation += 1);
  const isLatest = (op: number) => op === operation;

  const stopRetryTimer = () => {
    if (retryPending) timers.clearTimeout(retryTimer);
    retryPending = false;
    retryTimer = undefined;
  };

  const resetRetry = () => {
    stopRetryTimer();
    retryAttempt = 0;
  };

  const scheduleRetry = () => {
    if (retryPending || !connectivity.isOnline()) return;
    const delay = cloudIdentityRetryDelay(retryAttempt, random);
    retryAttempt += 1;
    retryPending = true;
    retryTimer = timers.setTimeout(() => {
      retryPending = false;
      retryTimer = undefined;
      startVerification();
    }, delay);
  };

  function invalidate(error: unknown, show: boolean, forget: boolean) {
    resetRetry();
    newOperation();
    generation += 1;
    accountId = null;
    if (forget) writeStoredAccount(null);
    const updateRequired = isCloudUpdateRequiredError(error);
    const next: CloudSessionConnectionState = {
      ...withoutUpdateRequired(connection),
      connected: false,
      phase: 'error',
      error: show ? cloudActionError(error) : null,
      invalidApiKey: !updateRequired,
    };
    if (updateRequired) next.updateRequired = true;
    publish(next);
  }

  /** Rejects with the failure whether or not it was applied, so `connect` can report it. */
  async function verify(op: number, previousAccount: string | null): Promise<void> {
    let id: string | null;
    try {
      id = normalizeVerifiedCloudAccountId(await bridge.getCloudIdentity());
      if (id === null) throw new Error(INVALID_IDENTITY_RESPONSE);
    } catch (error) {
      if (isLatest(op) && connection.configured && !connection.invalidApiKey) {
        if (isCloudAuthenticationError(error)) {
          invalidate(error, true, true);
        } else {
          const online = connectivity.isOnline();
          // A service out of reach says nothing against the account this device last verified:
          // it stays the owner of the local caches, as it does offline.
          if (!isCloudUpdateRequiredError(error)) accountId ??= readStoredAccount();
          const next: CloudSessionConnectionState = {
            ...withoutUpdateRequired(connection),
            connected: false,
            phase: online ? 'error' : 'offline',
            error: online ? cloudActionError(error) : null,
          };
          if (isCloudUpdateRequiredError(error)) next.updateRequired = true;
          publish(next);
          if (online) scheduleRetry();
        }
      }
      throw error;
    }
    if (!isLatest(op)) return;
    if (id !== previousAccount) generation += 1;
    accountId = id;
    writeStoredAccount(id);
    resetRetry();
    const online = connectivity.isOnline();
    publish({
      configured: true,
      connected: online,
      phase: online ? 'connected' : 'offline',
      error: null,
      invalidApiKey: false,
    });
  }

  function startVerification() {
    if (!connection.configured || connection.invalidApiKey || connection.updateRequired === true) return;
    if (!connectivity.isOnline() || connection.phase === 'connecting') return;
    const op = newOperation();
    generation += 1;
    publish({ ...connection, connected: false, phase: 'connecting', error: null });
    verify(op, accountId).catch(ignore);
  }

  function onConnectivityChange() {
    if (!connection.configured) return;
    if (connection.invalidApiKey) {
      if (connection.connected || connection.phase !== 'error' || connection.error !== null) {
        publish({ ...connection, connected: false, phase: 'error', error: null });
      }
      return;
    }
    if (connection.updateRequired === true) {
      if (connection.connected || connection.phase !== 'error')
        publish({ ...connection, connected: false, phase: 'error' });
      return;
    }
    if (!connectivity.isOnline()) {
      stopRetryTimer();
      newOperation();
      generation += 1;
      accountId ??= readStoredAccount();
      publish({ ...connection, connected: false, phase: 'offline', error: null });
      return;
    }
    if (connection.connected || connection.phase === 'connecting') return;
    startVerification();
  }

  const unsubscribeConnectivity = connectivity.subscribe(onConnectivityChange);

  async function connect(apiKey: string): Promise<void> {
    const key = apiKey.trim();
    if (key === '') throw new Error(ENTER_API_KEY);

    resetRetry();
    const previous = connection;
    const previousAccount = accountId;
    const op = newOperation();
    generation += 1;
    publish({ ...connection, connected: false, phase: 'connecting', error: null, invalidApiKey: false });

    try {
      const result = await inCredentialQueue(bridge, () => bridge.setApiKey(key));
      if (!result.configured) throw new Error(CONNECTION_NOT_COMPLETED);
    } catch (error) {
      if (!isLatest(op)) throw error;
      const message = cloudActionError(error);
      let next: CloudSessionConnectionState;
      if (isCloudUpdateRequiredError(error)) {
        next = {
          ...previous,
          connected: false,
          phase: 'error',
          error: message,
          invalidApiKey: false,
          updateRequired: true,
        };
      } else if (!previous.configured && isCloudAuthenticationError(error)) {
        next = { ...EMPTY_CLOUD_CONNECTION };
      } else if (previous.configured) {
        next = { ...previous, error: message };
      } else {
        next = { configured: false, connected: false, phase: 'error', error: message, invalidApiKey: false };
      }
      accountId = previousAccount;
      publish(next);
      throw error;
    }

    if (!isLatest(op)) return;
    accountId = null;
    writeStoredAccount(null);
    publish({ configured: true, connected: false, phase: 'connecting', error: null, invalidApiKey: false });
    await verify(op, null);
  }

  async function disconnect(): Promise<void> {
    resetRetry();
    const previous = connection;
    const op = newOperation();
    generation += 1;
    publish({ ...connection, connected: false, phase: 'connecting', error: null });
    try {
      await inCredentialQueue(bridge, () => bridge.clearApiKey());
    } catch (error) {
      if (isLatest(op)) publish({ ...previous, error: cloudActionError(error) });
      throw error;
    }
    if (!isLatest(op)) return;
    accountId = null;
    writeStoredAccount(null);
    publish({ ...EMPTY_CLOUD_CONNECTION });
  }

  const usable = () =>
    connection.configured &&
    !connection.invalidApiKey &&
    connection.updateRequired !== true &&
    connection.phase !== 'connecting';

  const capture = (): CloudSessionToken | null => (usable() && accountId !== null ? { generation, accountId } : null);

  const isCurrent = (token: CloudSessionToken | null | undefined): boolean =>
    token != null && usable() && token.generation === generation && token.accountId === accountId;

  const isIdleUnconfigured = () => connection.phase === 'idle' && !connection.configured;

  const bootstrap = {
    async read(): Promise<CloudBootstrapSnapshot> {
      const op = isIdleUnconfigured() ? operation : -1;
      try {
        return { operation: op, status: await bridge.getCloudCredentialStatus(), error: null };
      } catch (error) {
        return { operation: op, status: null, error };
      }
    },
    publish(read: CloudBootstrapSnapshot) {
      if (!isLatest(read.operation) || !isIdleUnconfigured()) return;
      const op = newOperation();
      generation += 1;
      resetRetry();
      const failure = read.status === null ? cloudActionError(read.error) : read.status.error;
      if (read.status === null || failure !== null) {
        accountId = null;
        publish({
          configured: false,
          connected: false,
          phase: 'error',
          error: failure !== null && failure !== '' ? failure : CREDENTIAL_STATUS_UNAVAILABLE,
          invalidApiKey: false,
        });
        return;
      }
      if (!read.status.configured) {
        accountId = null;
        writeStoredAccount(null);
        publish({ ...EMPTY_CLOUD_CONNECTION });
        return;
      }
      if (!connectivity.isOnline()) {
        accountId = readStoredAccount();
        publish({ configured: true, connected: false, phase: 'offline', error: null, invalidApiKey: false });
        return;
      }
      publish({ configured: true, connected: false, phase: 'connecting', error: null, invalidApiKey: false });
      verify(op, accountId).catch(ignore);
    },
  };

  return {
    getState: () => state,
    subscribe: (listener) => listeners.add(listener),
    get connectionState() {
      return connection;
    },
    get configured() {
      return connection.configured;
    },
    get connected() {
      return connection.connected;
    },
    get invalidApiKey() {
      return connection.invalidApiKey;
    },
    get phase() {
      return connection.phase;
    },
    get error() {
      return connection.error;
    },
    get accountId() {
      return accountId;
    },
    get generation() {
      return generation;
    },
    connect,
    disconnect,
    capture,
    isCurrent,
    reportAuthFailure(error, token) {
      if (!isCloudAuthenticationError(error) && !isCloudUpdateRequiredError(error)) return false;
      if (connection.invalidApiKey || connection.updateRequired === true || !isCurrent(token)) return false;
      invalidate(error, false, false);
      return true;
    },
    bootstrap,
    dispose() {
      unsubscribeConnectivity();
      stopRetryTimer();
    },
  };
}
