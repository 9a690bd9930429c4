/*
 * Keeps one account's local preferences and the service's preference record in agreement.
 *
 * The controller remembers the record the service last confirmed (`acknowledged`) and the paths
 * the user changed since (`pending`). The pump sends those changes with a revision precondition;
 * when another machine wrote in between, it rereads, puts the user's own paths on top of the other
 * machine's record and tries once more before it reports a conflict. Both are saved on the device
 * after every step, so a change made offline or cut short by a restart is still pushed later.
 *
 * Every step that touches the state runs in one queue, one after another. The pump runs beside the
 * queue, one at a time; a local change made while a write is in flight is folded into the pending
 * changes and sent with the next write, so a burst of changes costs two writes, not one per change.
 */
import { classifyCloudError, CloudError, type CloudErrorCode, isCloudError } from '../../../model/cloudError';
import { createListeners } from '../../../model/listeners';
import {
  type CloudPreferenceRecord,
  type CloudPreferenceWrite,
  clonePreferenceRecord,
  clonePreferenceWrite,
  isPreferencePath,
  isPreferenceRecord,
  isPreferenceWrite,
  type PreferencePath,
  preferenceWriteFromInput,
  type WritePrecondition,
  type ZestCloud,
} from '../../../model/preferenceShape';
import type { PreferenceSyncPending, PreferenceSyncState } from '../../../model/preferenceSyncStore';
import {
  changedPaths,
  preferencePathValue,
  preferenceValuesEqual,
  preferenceWritesEqual,
  rebasePreference,
} from './compare';

export const PREFERENCE_SYNC_DISPOSED = 'Preference synchronization has been disposed';
export const INVALID_PREFERENCE_WRITE = 'Invalid cloud preference write';
export const INVALID_PREFERENCE_RECORD = 'Invalid cloud preference record';
export const INVALID_SAVED_RECORD = 'Cloud preference save returned an invalid record';
export const INVALID_SAVED_PREFERENCE_STATE = 'Invalid saved cloud preference state';
export const PREFERENCE_STATE_LOAD_FAILED = 'Could not load saved cloud preference state';
export const PREFERENCE_CONFLICT_MESSAGE = 'Cloud preferences changed on another device';

/**
 * The service's preference record as the controller reaches it; a refused precondition fails
 * with a "conflict" CloudError.
 */
export type PreferenceSyncCloud = Omit<ZestCloud, 'supportsAbortSignal'>;

/** Where one account's sync state is kept on the device. */
export interface PreferenceSyncPersistence {
  load(): Promise<PreferenceSyncState>;
  save(state: PreferenceSyncState): Promise<void>;
}

export interface PreferenceSyncConnectivity {
  isOnline(): boolean;
  /** The listener may be told the new reachability; without it `isOnline` is asked. */
  subscribe(listener: (online?: boolean) => void): () => void;
}

export interface PreferenceMutation {
  /**
   * Applies a write that came from the service to the pad. `isCurrent` turns false once the
   * controller is gone; an apply that notices it should stop and may resolve false.
   */
  setPreferences(write: CloudPreferenceWrite, isCurrent: () => boolean): Promise<unknown>;
}

export interface PreferenceSyncControllerOptions {
  cloud: PreferenceSyncCloud;
  /** Nothing is kept on the device by default. */
  persistence?: PreferenceSyncPersistence;
  /** Always online by default. */
  connectivity?: PreferenceSyncConnectivity;
  /** Remote changes reach nothing by default. */
  preferenceMutation?: PreferenceMutation;
  paused?: boolean;
}

export type PreferenceSyncPhase = 'disabled' | 'conflict' | 'error' | 'saving' | 'pending' | 'offline' | 'idle';

export interface PreferenceSyncView {
  enabled: boolean;
  phase: PreferenceSyncPhase;
  /** Changes not yet confirmed by the service, including one being written. */
  pending: boolean;
  saving: boolean;
  offline: boolean;
  error: string | null;
  /** The failure that stops writing until it is dealt with. */
  errorCode: PreferenceSyncBlock | null;
  conflict: boolean;
  revision: string | null;
  updatedAt: string | null;
}

/** The failures that writing again would not cure. */
export type PreferenceSyncBlock = Exclude<CloudErrorCode, 'retryable'>;

export interface PreferenceSyncInit {
  /** The pad's current preferences. */
  local: unknown;
  enabled: boolean;
  /** First start after the local data was reset: an untouched local state is not a new record. */
  suppressInitialWrite?: boolean;
}

export interface PreferenceSyncController {
  initialize(init: PreferenceSyncInit): Promise<void>;
  /** Turning on takes the pad's current preferences along (ignored when it was on already). */
  setEnabled(enabled: boolean, local?: unknown): Promise<void>;
  setLocalPreferences(local: unknown): Promise<void>;
  /** Reads the record, merges, then writes what is still pending. */
  reconcile(options?: { allowPaused?: boolean }): Promise<void>;
  /** Clears a failure or a conflict and tries again. */
  retry(): Promise<void>;
  pause(): void;
  resume(): void;
  /** Settles once the queue, the pump and the last save are all quiet. */
  waitForIdle(): Promise<void>;
  /** Calls the listener at once with the current view, then after every change. */
  subscribe(listener: (view: PreferenceSyncView) => void): () => void;
  getViewState(): PreferenceSyncView;
  dispose(): void;
}

interface Attempt {
  sent: CloudPreferenceWrite;
  dirtyPaths: PreferencePath[];
  precondition: WritePrecondition;
  conflictRetries: 0 | 1;
}

const BLOCKING_CODES: ReadonlySet<CloudErrorCode> = new Set<PreferenceSyncBlock>([
  'auth',
  'app_update_required',
  'validation',
  'precondition-required',
  'conflict',
]);

const isBlock = (code: CloudErrorCode): code is PreferenceSyncBlock => BLOCKING_CODES.has(code);

const NETWORK_WORDS = /offline|network|fetch|connection|timed out|timeout/i;

const validationError = (message: string, details?: unknown) =>
  new CloudError({ status: 422, code: 'validation', message, details });

function toCloudError(error: unknown): CloudError {
  if (error instanceof CloudError) return error;
  if (isCloudError(error)) {
    return new CloudError({ status: error.status, code: error.code, message: error.message, details: error });
  }
  const status = typeof error === 'object' && error !== null && 'status' in error ? error.status : null;
  const fallback = error instanceof Error ? error.message : typeof error === 'string' ? error : undefined;
  return classifyCloudError(status, error, fallback);
}

/** A cloud error says so by its code; anything else only by its words. */
function isNetworkFailure(original: unknown, error: CloudError): boolean {
  if (isCloudError(original)) return error.code === 'retryable' && error.status === null;
  return NETWORK_WORDS.test(error.message);
}

const errorMessage = (error: unknown): string =>
  error instanceof Error && error.message ? error.message : typeof error === 'string' ? error : 'Unknown error';

function requireWrite(value: unknown): CloudPreferenceWrite {
  const write = preferenceWriteFromInput(value);
  if (!write) throw validationError(INVALID_PREFERENCE_WRITE, value);
  return write;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

function isPending(value: unknown): value is PreferenceSyncPending {
  if (!isObject(value) || !isPreferenceWrite(value.desired)) return false;
  const paths = value.dirtyPaths;
  return (
    Array.isArray(paths) && paths.length > 0 && paths.every(isPreferencePath) && new Set(paths).size === paths.length
  );
}

/** What the persistence handed back, copied; a shape it should never produce is a load failure. */
function readSavedState(value: unknown): {
  acknowledged: CloudPreferenceRecord | null;
  pending: PreferenceSyncPending | null;
} {
  if (value == null) return { acknowledged: null, pending: null };
  if (!isObject(value)) throw validationError(INVALID_SAVED_PREFERENCE_STATE, value);
  const { acknowledged, pending } = value;
  if (acknowledged !== undefined && !isPreferenceRecord(acknowledged)) {
    throw validationError(INVALID_SAVED_PREFERENCE_STATE, value);
  }
  if (pending !== undefined && !isPending(pending)) throw validationError(INVALID_SAVED_PREFERENCE_STATE, value);
  return {
    acknowledged: acknowledged ? clonePreferenceRecord(acknowledged) : null,
    pending: pending ? { desired: clonePreferenceWrite(pending.desired), dirtyPaths: [...pending.dirtyPaths] } : null,
  };
}

/** A broken saved state is kept as it came when it says why; anything else is a failed read. */
function loadFailure(error: unknown): CloudError {
  if (isCloudError(error) && (error.code === 'validation' || error.code === 'app_update_required')) {
    return toCloudError(error);
  }
  return new CloudError({ status: null, code: 'retryable', message: PREFERENCE_STATE_LOAD_FAILED, details: error });
}

const sameView = (a: PreferenceSyncView, b: PreferenceSyncView) =>
  (Object.keys(a) as (keyof PreferenceSyncView)[]).every((key) => a[key] === b[key]);

const alwaysOnline: PreferenceSyncConnectivity = { isOnline: () => true, subscribe: () => () => undefined };
const keepNothing: PreferenceSyncPersistence = {
  load: () => Promise.resolve({}),
  save: () => Promise.resolve(),
};
const applyNowhere: PreferenceMutation = { setPreferences: () => Promise.resolve(false) };

const disposedError = () => new Error(PREFERENCE_SYNC_DISPOSED);

export function createPreferenceSyncController(options: PreferenceSyncControllerOptions): PreferenceSyncController {
  const { cloud } = options;
  const persistence = options.persistence ?? keepNothing;
  const connectivity = options.connectivity ?? alwaysOnline;
  const mutation = options.preferenceMutation ?? applyNowhere;
  const listeners = createListeners<[PreferenceSyncView]>();
  // Aborted on dispose, so a request nobody will read is cancelled in the native core.
  const lifetime = new AbortController();

  let local: CloudPreferenceWrite | null = null;
  let acknowledged: CloudPreferenceRecord | null = null;
  let pending: PreferenceSyncPending | null = null;
  let attempt: Attempt | null = null;
  let enabled = false;
  let paused = options.paused ?? false;
  let online = connectivity.isOnline();
  let initialized = false;
  let disposed = false;
  let suppressInitialWrite = false;
  let offlineFailure = false;
  let retryReadOnReconnect = false;
  let blocked: PreferenceSyncBlock | null = null;
  let error: string | null = null;
  let persistenceLoadFailure: CloudError | null = null;

  let queueTail: Promise<unknown> = Promise.resolve();
  let pumpRun: Promise<void> | null = null;
  let lastSave: Promise<unknown> = Promise.resolve();
  let view = buildView();

  function buildView(): PreferenceSyncView {
    const offline = !online || offlineFailure;
    const phase: PreferenceSyncPhase = !enabled
      ? 'disabled'
      : blocked === 'conflict'
        ? 'conflict'
        : error !== null || blocked !== null
          ? 'error'
          : attempt
            ? 'saving'
            : pending
              ? 'pending'
              : offline
                ? 'offline'
                : 'idle';
    return {
      enabled,
      phase,
      pending: pending !== null || attempt !== null,
      saving: attempt !== null,
      offline,
      error,
      errorCode: blocked,
      conflict: blocked === 'conflict',
      revision: acknowledged?.revision ?? null,
      updatedAt: acknowledged?.updatedAt ?? null,
    };
  }

  function publish() {
    if (disposed) return;
    const next = buildView();
    if (sameView(next, view)) return;
    view = next;
    listeners.notify(view);
  }

  const isCurrent = () => !disposed;

  function assertAlive() {
    if (disposed) throw disposedError();
  }

  /**
   * Runs after everything queued before it has settled; once disposed, a task that starts does
   * nothing. A task that starts the pump does so before it settles, so waiting for the queue and
   * then for the pump never misses a pump about to start.
   */
  function enqueue(task: () => Promise<void>): Promise<void> {
    const run = queueTail.then(() => (disposed ? undefined : task()));
    queueTail = run.catch(() => undefined);
    return run;
  }

  const canWrite = () =>
    initialized &&
    enabled &&
    online &&
    !paused &&
    persistenceLoadFailure === null &&
    blocked === null &&
    !retryReadOnReconnect &&
    !disposed;

  const clearFailure = () => {
    blocked = null;
    error = null;
    offlineFailure = false;
  };

  /** Pending changes are whatever local holds that the service has not confirmed. */
  function derivePending() {
    if (!local || (!acknowledged && suppressInitialWrite)) {
      pending = null;
      return;
    }
    const paths = changedPaths(acknowledged, local);
    pending = paths.length > 0 ? { desired: clonePreferenceWrite(local), dirtyPaths: paths } : null;
  }

  /** Pending changes of `desired` against the record now acknowledged. */
  function pendingAgainstAcknowledged(desired: CloudPreferenceWrite) {
    const paths = changedPaths(acknowledged, desired);
    pending = paths.length > 0 ? { desired: clonePreferenceWrite(desired), dirtyPaths: paths } : null;
  }

  function recordFailure(failure: unknown, { read = false, network }: { read?: boolean; network?: boolean } = {}) {
    const cloudError = toCloudError(failure);
    error = cloudError.message;
    offlineFailure = network ?? isNetworkFailure(failure, cloudError);
    if (isBlock(cloudError.code)) blocked = cloudError.code;
    else if (read) retryReadOnReconnect = true;
    return cloudError;
  }

  /** False when the device refused the state; the error then says why. */
  async function save(): Promise<boolean> {
    if (disposed || persistenceLoadFailure) return true;
    const state: PreferenceSyncState = {};
    if (acknowledged) state.acknowledged = clonePreferenceRecord(acknowledged);
    if (pending)
      state.pending = { desired: clonePreferenceWrite(pending.desired), dirtyPaths: [...pending.dirtyPaths] };
    const run = Promise.resolve().then(() => persistence.save(state));
    lastSave = run.catch(() => undefined);
    try {
      await run;
      return true;
    } catch (failure) {
      error = errorMessage(failure);
      return false;
    }
  }

  async function applyToPad(write: CloudPreferenceWrite) {
    if (disposed) return;
    await mutation.setPreferences(clonePreferenceWrite(write), isCurrent);
  }

  async function readRecord(): Promise<CloudPreferenceRecord | null> {
    const record: unknown = await cloud.getPreferenceRecord(lifetime.signal);
    if (record == null) return null;
    if (!isPreferenceRecord(record)) throw validationError(INVALID_PREFERENCE_RECORD, record);
    return clonePreferenceRecord(record);
  }

  /** Takes in a record just read; `localBefore` is what local was when the read started. */
  function applyRemote(record: CloudPreferenceRecord | null, localBefore: CloudPreferenceWrite | null) {
    const localMoved = local !== null && (localBefore === null || !preferenceWritesEqual(localBefore, local));
    if (localMoved && !pending) derivePending();
    if (record) {
      acknowledged = record;
      suppressInitialWrite = false;
      if (pending) {
        const desired = rebasePreference(record, pending.desired, pending.dirtyPaths);
        local = desired;
        pendingAgainstAcknowledged(desired);
      } else {
        local = clonePreferenceWrite(record);
      }
    } else {
      acknowledged = null;
      if (pending) local = clonePreferenceWrite(pending.desired);
      else derivePending();
    }
    clearFailure();
  }

  /** Reads the record, merges it and hands the result to the pad; a failure is recorded and thrown. */
  async function readAndApply() {
    const localBefore = local && clonePreferenceWrite(local);
    try {
      const record = await readRecord();
      if (disposed) return;
      retryReadOnReconnect = false;
      applyRemote(record, localBefore);
      if (record && local) await applyToPad(local);
    } catch (failure) {
      if (disposed) throw failure;
      const cloudError = recordFailure(failure, { read: true });
      await save();
      publish();
      throw cloudError;
    }
    await save();
    publish();
  }

  async function readAndReconcile(allowPaused: boolean) {
    if (!initialized || !enabled || !online || (paused && !allowPaused)) return;
    await readAndApply();
  }

  function captureAttempt(conflictRetries: 0 | 1): Attempt | null {
    if (!pending) return null;
    return {
      sent: clonePreferenceWrite(pending.desired),
      dirtyPaths: [...pending.dirtyPaths],
      precondition: acknowledged ? { kind: 'match', revision: acknowledged.revision } : { kind: 'create' },
      conflictRetries,
    };
  }

  async function failAttempt(failure: unknown, read = false) {
    attempt = null;
    if (disposed) return;
    recordFailure(failure, { read });
    derivePending();
    await save();
    publish();
  }

  /** The service stored `sent`; local changes made meanwhile stay pending on top of the record. */
  async function acknowledge(sentAttempt: Attempt, stored: unknown) {
    if (!isPreferenceRecord(stored)) throw validationError(INVALID_SAVED_RECORD, stored);
    const record = clonePreferenceRecord(stored);
    acknowledged = record;
    attempt = null;
    clearFailure();
    retryReadOnReconnect = false;
    if (!enabled) {
      pending = null;
      await save();
      publish();
      return;
    }
    const { sent } = sentAttempt;
    const inAttempt = new Set(sentAttempt.dirtyPaths);
    const movedSinceSent = local ? changedPaths(sent, local) : [];
    const candidates = new Set([...sentAttempt.dirtyPaths, ...(pending?.dirtyPaths ?? []), ...movedSinceSent]);
    const retained = [...candidates].filter(
      (path) =>
        !inAttempt.has(path) ||
        (local !== null && !preferenceValuesEqual(preferencePathValue(local, path), preferencePathValue(sent, path))),
    );
    if (!local || retained.length === 0) {
      pending = null;
      // Only when the service kept something else than what was sent does the pad need telling.
      if (!local || !preferenceWritesEqual(local, record)) {
        local = clonePreferenceWrite(record);
        await applyToPad(local);
      }
    } else {
      pendingAgainstAcknowledged(rebasePreference(record, local, retained));
    }
    await save();
    publish();
  }

  /**
   * The service refused the precondition: another machine wrote first, or this very write was
   * stored and its answer lost. Answers the attempt to send next, or whether the pump may go on.
   */
  async function resolveConflict(current: Attempt): Promise<Attempt | boolean> {
    let record: CloudPreferenceRecord | null;
    try {
      record = await readRecord();
    } catch (failure) {
      await failAttempt(failure, true);
      return false;
    }
    if (disposed) return false;
    if (record && preferenceWritesEqual(record, current.sent)) {
      acknowledged = record;
      attempt = null;
      clearFailure();
      retryReadOnReconnect = false;
      if (!enabled) pending = null;
      else if (!local || preferenceWritesEqual(local, current.sent)) {
        pending = null;
        local = clonePreferenceWrite(record);
        await applyToPad(local);
      } else pendingAgainstAcknowledged(local);
      await save();
      publish();
      return true;
    }
    const start = pending?.desired ?? local ?? current.sent;
    const paths = pending?.dirtyPaths ?? [];
    const desired = record ? rebasePreference(record, start, paths) : clonePreferenceWrite(start);
    acknowledged = record;
    if (!enabled) {
      attempt = null;
      pending = null;
      await save();
      publish();
      return false;
    }
    local = desired;
    pendingAgainstAcknowledged(desired);
    if (record) await applyToPad(desired);
    if (current.conflictRetries > 0) {
      attempt = null;
      blocked = 'conflict';
      error = PREFERENCE_CONFLICT_MESSAGE;
      offlineFailure = false;
      retryReadOnReconnect = false;
      await save();
      publish();
      return false;
    }
    const next = captureAttempt(1);
    attempt = next;
    clearFailure();
    if (!next) {
      await save();
      publish();
      return false;
    }
    publish();
    if (!(await save())) {
      attempt = null;
      publish();
      return false;
    }
    return next;
  }

  /** Sends one attempt until it is stored, given up or failed; true when the pump may go on. */
  async function send(first: Attempt): Promise<boolean> {
    let current = first;
    for (;;) {
      let stored: unknown;
      try {
        stored = await cloud.putPreference(
          { resource: clonePreferenceWrite(current.sent), precondition: { ...current.precondition } },
          lifetime.signal,
        );
      } catch (failure) {
        if (disposed) return false;
        if (toCloudError(failure).code !== 'conflict') {
          await failAttempt(failure);
          return false;
        }
        const next = await resolveConflict(current);
        if (typeof next === 'boolean') return next && !disposed;
        current = next;
        continue;
      }
      if (disposed) return false;
      await acknowledge(current, stored);
      return true;
    }
  }

  async function runPump() {
    while (canWrite() && pending) {
      const next = captureAttempt(0);
      if (!next) return;
      attempt = next;
      publish();
      if (!(await save())) {
        attempt = null;
        publish();
        return;
      }
      if (disposed) return;
      try {
        if (!(await send(next))) return;
      } catch (failure) {
        // Applying the answer to the pad or reading it failed; the changes stay pending.
        await failAttempt(failure);
        return;
      }
    }
  }

  /** At most one pump; asking while one runs joins it. */
  function startPump(): Promise<void> {
    if (pumpRun) return pumpRun;
    if (!canWrite() || !pending) return Promise.resolve();
    const run = runPump().finally(() => {
      if (pumpRun === run) pumpRun = null;
    });
    pumpRun = run;
    return run;
  }

  /** A failure inside the background pump is already in the view; nobody else waits for it. */
  const pumpInBackground = () => {
    startPump().catch(() => undefined);
  };

  /** Pays an owed reread before anything is written again. */
  function catchUp() {
    if (disposed || !initialized || !enabled || persistenceLoadFailure) return;
    enqueue(async () => {
      if (retryReadOnReconnect && online && !paused) await readAndApply();
      if (!paused) pumpInBackground();
    }).catch(() => undefined);
  }

  const unsubscribeConnectivity = connectivity.subscribe((reported?: boolean) => {
    if (disposed) return;
    online = typeof reported === 'boolean' ? reported : connectivity.isOnline();
    offlineFailure = !online;
    publish();
    if (online && !paused) catchUp();
  });

  return {
    async initialize(init) {
      assertAlive();
      const write = requireWrite(init.local);
      await enqueue(async () => {
        local = write;
        enabled = init.enabled;
        suppressInitialWrite = init.suppressInitialWrite ?? false;
        let saved: ReturnType<typeof readSavedState>;
        try {
          saved = readSavedState(await persistence.load());
        } catch (failure) {
          if (disposed) return;
          persistenceLoadFailure = loadFailure(failure);
          recordFailure(persistenceLoadFailure, { network: false });
          initialized = true;
          publish();
          return;
        }
        if (disposed) return;
        acknowledged = saved.acknowledged;
        pending = saved.pending;
        if (pending) local = clonePreferenceWrite(pending.desired);
        if (enabled && online && !paused) {
          try {
            await readAndApply();
          } catch {
            // Recorded in the view; an owed reread or a block keeps the pump from writing.
          }
        } else if (enabled && !online) {
          offlineFailure = true;
          retryReadOnReconnect = true;
        }
        initialized = true;
        await save();
        publish();
        if (enabled && !paused) pumpInBackground();
      });
    },

    async setEnabled(on, input) {
      assertAlive();
      const write = input === undefined ? null : requireWrite(input);
      await enqueue(async () => {
        const wasEnabled = enabled;
        enabled = on;
        if (persistenceLoadFailure) {
          publish();
          return;
        }
        if (on) {
          if (!wasEnabled) {
            if (write) local = write;
            derivePending();
          }
          clearFailure();
        }
        await save();
        publish();
        if (on && !paused) pumpInBackground();
      });
    },

    async setLocalPreferences(input) {
      assertAlive();
      const write = requireWrite(input);
      const previous = local;
      local = write;
      const changed = previous === null || !preferenceWritesEqual(previous, write);
      // A reset device pushes nothing until the user actually changes something.
      if (changed) suppressInitialWrite = false;
      if (enabled && initialized && !persistenceLoadFailure) derivePending();
      // A rejected value may be fixed by the next one; an unreadable saved state never is.
      if (changed && blocked === 'validation' && !persistenceLoadFailure) {
        clearFailure();
        retryReadOnReconnect = false;
      }
      publish();
      await enqueue(async () => {
        if (persistenceLoadFailure) return;
        if (enabled) derivePending();
        await save();
        publish();
        if (enabled && !paused) pumpInBackground();
      });
    },

    async reconcile(reconcileOptions) {
      assertAlive();
      if (persistenceLoadFailure) throw persistenceLoadFailure;
      const written = { pump: Promise.resolve() };
      await enqueue(async () => {
        await readAndReconcile(reconcileOptions?.allowPaused ?? false);
        if (enabled && !paused) written.pump = startPump();
      });
      await written.pump;
    },

    async retry() {
      assertAlive();
      if (persistenceLoadFailure) throw persistenceLoadFailure;
      const written = { pump: Promise.resolve() };
      await enqueue(async () => {
        clearFailure();
        if (initialized && enabled && online && !paused) await readAndApply();
        else {
          if (!retryReadOnReconnect) derivePending();
          await save();
          publish();
        }
        if (enabled && !paused) written.pump = startPump();
      });
      await written.pump;
    },

    pause() {
      if (disposed) return;
      paused = true;
      publish();
    },

    resume() {
      if (disposed) return;
      paused = false;
      publish();
      catchUp();
    },

    async waitForIdle() {
      for (;;) {
        const queued = queueTail;
        const pump = pumpRun;
        const saving = lastSave;
        await Promise.allSettled([queued, pump, saving]);
        if (queued === queueTail && pumpRun === null && saving === lastSave) return;
      }
    },

    subscribe(listener) {
      const remove = listeners.add(listener);
      listener(view);
      return remove;
    },

    getViewState: () => view,

    dispose() {
      if (disposed) return;
      disposed = true;
      unsubscribeConnectivity();
      listeners.clear();
      lifetime.abort();
    },
  };
}
