/*
 * The preference sync runtime: binds one preference sync controller to one account of the cloud
 * session and to the pad's preferences. It hands the controller a persistence scoped to that
 * account, lets remote preferences reach the pad only while the binding still holds, pauses the
 * controller while the session is not connected, reconciles on every newly connected session
 * generation and when the pad regains attention, and replaces the controller when the account
 * changes. Failures that mean a rejected key or a required update end the session.
 *
 * A binding holds while it is the current one, was not given up, belongs to the current
 * persistence generation and the session still vouches for it (see `bindingHolds`). Every await
 * is followed by that test, so work for an earlier account or session is dropped, never applied
 * or saved.
 */
import type { PreferenceSyncState } from '../../../model/preferenceSyncStore';
import { CloudError } from '../../../model/cloudError';
import type { CloudConnectivity, CloudSessionRuntime } from '../cloudSession';
import {
  APP_UPDATE_REQUIRED_CODE,
  cloudActionError,
  isCloudAuthenticationError,
  isCloudAuthenticationMessage,
  isCloudUpdateRequiredError,
} from '../cloudSessionPolicy';
import type { CloudSessionToken } from '../types';
import { createListeners } from '../../../model/listeners';
import type {
  PreferenceSyncController,
  PreferenceSyncInit,
  PreferenceSyncPersistence,
  PreferenceSyncView,
} from './controller';

export const PREFERENCE_STATE_NOT_SAVED = 'Couldn’t save cloud preference state on this device';
export const PREFERENCES_NOT_RECONCILED = 'Cloud preferences could not be reconciled';
/** How often a pad that stays in front still picks up other machines' changes. */
export const PREFERENCE_CATCH_UP_INTERVAL_MS = 30000;

export const INITIAL_PREFERENCE_SYNC_VIEW: Readonly<PreferenceSyncView> = Object.freeze({
  enabled: false,
  phase: 'disabled',
  pending: false,
  saving: false,
  offline: false,
  error: null,
  errorCode: null,
  conflict: false,
  revision: null,
  updatedAt: null,
});

/** The controller operations the runtime drives, with the pad's preferences typed as `W`. */
export type PreferenceSyncControllerPort<W> = Omit<
  PreferenceSyncController,
  'initialize' | 'setEnabled' | 'setLocalPreferences'
> & {
  initialize(init: PreferenceSyncInit & { local: W; suppressInitialWrite: boolean }): Promise<void>;
  setEnabled(enabled: boolean, local?: W): Promise<void>;
  setLocalPreferences(local: W): Promise<void>;
};

export interface PreferenceSyncControllerOptions<W, C> {
  cloud: C;
  persistence: PreferenceSyncPersistence;
  connectivity: CloudConnectivity;
  preferenceMutation: { setPreferences(write: W, isCurrent: () => boolean): Promise<boolean> };
  paused: true;
}

/** The native store commands for the account-scoped saved sync state. */
export interface PreferenceSyncStoreBridge {
  getPreferenceSyncStore(): Promise<unknown>;
  /** False when the core refused to keep it. */
  setPreferenceSyncStore(store: unknown): Promise<boolean>;
}

/** Reads and replaces one account's entry of the account-scoped store value. */
export interface AccountPreferenceSyncStore {
  load(store: unknown, accountId: string): PreferenceSyncState;
  save(store: unknown, accountId: string, state: PreferenceSyncState): unknown;
}

/** Where the periodic and attention-driven catch-up reads come from. */
export interface PreferenceCatchUpSources {
  /** The pad window gained focus; returns the unsubscribe. */
  onFocus(listener: () => void): () => void;
  /** The document became visible; returns the unsubscribe. */
  onVisible(listener: () => void): () => void;
  setInterval(callback: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export type PreferenceCloudSession = Pick<
  CloudSessionRuntime,
  | 'getState'
  | 'subscribe'
  | 'capture'
  | 'isCurrent'
  | 'reportAuthFailure'
  | 'connectionState'
  | 'accountId'
  | 'generation'
>;

export interface PreferenceCloudSyncOptions<W, C = unknown> {
  session: PreferenceCloudSession;
  connectivity: CloudConnectivity;
  /** The cloud adapter, handed to every controller as is. */
  cloud: C;
  /** Whether this build has any cloud feature; without one nothing is kept on the device. */
  hasCloudFeature: boolean;
  /** The preferences category is on and no required update is stored. */
  isEnabled(): boolean;
  preferences: {
    /** The pad's current local write. */
    snapshot(): W;
    /** Resolves false when `isCurrent` turned false before the write was fully applied. */
    applyRemote(write: W, isCurrent: () => boolean): Promise<boolean>;
  };
  store: PreferenceSyncStoreBridge;
  accountStore: AccountPreferenceSyncStore;
  createController(options: PreferenceSyncControllerOptions<W, C>): PreferenceSyncControllerPort<W>;
  /** The window and document of the page, and the global timers, by default. */
  catchUp?: PreferenceCatchUpSources;
  /** Called each time a controller finished initializing, including the ones the runtime starts itself. */
  onInitialized?(): void;
}

export type PreferenceInitializeResult = 'initialized' | 'failed' | 'stale';

export interface PreferenceCloudSyncState {
  view: PreferenceSyncView;
  /** The current controller is initialized and its view is followed. */
  ready: boolean;
  /** The last failure of an explicit action, for the Connect settings. */
  categoryError: string | null;
}

export type PreferenceCategoryPhase = 'idle' | 'saving' | 'pending' | 'offline' | 'conflict' | 'error' | 'saved';

export interface PreferenceCategoryState {
  phase: PreferenceCategoryPhase;
  error: string | null;
  lastSavedAt: string | null;
}

export interface PreferenceCloudSync<W> {
  /** An immutable state object, replaced on every change. */
  getState(): PreferenceCloudSyncState;
  subscribe(listener: () => void): () => void;
  initialize(
    local: W,
    enabled: boolean,
    suppressInitialWrite: boolean,
    isActive?: () => boolean,
  ): Promise<PreferenceInitializeResult>;
  setEnabled(enabled: boolean): Promise<void>;
  onLocalPreferencesChanged(write: W): void;
  retry(token?: CloudSessionToken | null): Promise<void>;
  reconcile(reuseRecovery?: boolean, token?: CloudSessionToken | null): Promise<void>;
  reconcileCurrentGeneration(): Promise<void>;
  quiesceForReset(): Promise<void>;
  recoverAfterResetFailure(): void;
  setActionError(error: unknown, token?: CloudSessionToken | null): void;
  clearActionError(): void;
  categoryState(): PreferenceCategoryState;
  dispose(): void;
}

interface Binding {
  token: CloudSessionToken | null;
  accountId: string | null;
  sessionGeneration: number;
  persistenceGeneration: number;
  bound: boolean;
  stale: boolean;
  initializing: Promise<PreferenceInitializeResult> | null;
  unsubscribeView: () => void;
}

const EMPTY_SYNC_STATE: PreferenceSyncState = Object.freeze({});

function defaultCatchUpSources(): PreferenceCatchUpSources {
  const listen = (target: EventTarget | undefined, type: string, listener: () => void, when = () => true) => {
    if (!target) return () => undefined;
    const handler = () => {
      if (when()) listener();
    };
    target.addEventListener(type, handler);
    return () => {
      target.removeEventListener(type, handler);
    };
  };
  const win = typeof window === 'undefined' ? undefined : window;
  const doc = typeof document === 'undefined' ? undefined : document;
  return {
    onFocus: (listener) => listen(win, 'focus', listener),
    onVisible: (listener) => listen(doc, 'visibilitychange', listener, () => doc?.visibilityState === 'visible'),
    setInterval: (callback, ms) => globalThis.setInterval(callback, ms),
    clearInterval: (handle) => {
      globalThis.clearInterval(handle as ReturnType<typeof globalThis.setInterval>);
    },
  };
}

/** What the Connect settings show for the preferences category. */
export function preferenceCategoryState(
  view: PreferenceSyncView,
  categoryError: string | null,
): PreferenceCategoryState {
  const lastSavedAt = view.updatedAt;
  const as = (phase: PreferenceCategoryPhase, error: string | null = null) => ({ phase, error, lastSavedAt });
  if (categoryError !== null) return as('error', categoryError);
  if (view.conflict) return as('conflict', view.error);
  if (view.error !== null) return as('error', view.error);
  if (view.saving) return as('saving');
  if (view.pending) return as('pending');
  if (view.offline) return as('offline');
  if (view.revision !== null || view.updatedAt !== null) return as('saved');
  return as('idle');
}

export function createPreferenceCloudSync<W, C = unknown>(
  options: PreferenceCloudSyncOptions<W, C>,
): PreferenceCloudSync<W> {
  const { session, preferences } = options;
  const isEnabled = () => options.isEnabled();
  const sources = options.catchUp ?? defaultCatchUpSources();
  const listeners = createListeners();

  let state: PreferenceCloudSyncState = { view: INITIAL_PREFERENCE_SYNC_VIEW, ready: false, categoryError: null };
  let disposed = false;
  let persistenceGeneration = 0;
  let persistenceChain: Promise<unknown> = Promise.resolve();
  let reconciledGeneration: number | null = null;
  let catchUpRunning = false;

  // What the pad last asked initialize with; a replacement controller is initialized the same way.
  let lastInitialize: { suppressInitialWrite: boolean; isActive: () => boolean } | null = null;
  let initializedOnce = false;
  let reinitializeOwed = false;

  // Account watch.
  let seenGeneration = session.generation;
  let seenAccount = session.accountId;
  let transitionUnderWay = false;
  let ignoredTokenlessConnect = false;

  const update = (patch: Partial<PreferenceCloudSyncState>) => {
    state = { ...state, ...patch };
    listeners.notify();
  };

  const connection = () => session.connectionState;
  const credentialUsable = () => connection().configured && !connection().invalidApiKey;
  const sessionInvalid = () => connection().invalidApiKey || connection().updateRequired === true;
  const connectingWithCredential = () => connection().phase === 'connecting' && credentialUsable();

  /** Runs persistence steps one after another; a failed step does not stop the ones after it. */
  function inPersistenceChain<T>(step: () => Promise<T>): Promise<T> {
    const run = persistenceChain.then(step);
    persistenceChain = run.catch(() => undefined);
    return run;
  }

  let binding: Binding;
  let controller: PreferenceSyncControllerPort<W>;

  function bindingHolds(b: Binding): boolean {
    if (b !== binding || b.stale || b.persistenceGeneration !== persistenceGeneration) return false;
    if (!b.bound) return session.capture() !== null || connectingWithCredential();
    if (b.token !== null) {
      const offlineOwner = connection().phase === 'offline' && session.accountId === b.accountId;
      return offlineOwner || session.isCurrent(b.token);
    }
    return session.capture() === null && session.generation === b.sessionGeneration;
  }

  /** Saves and loads only for an account the binding was bound to, and only while it was not given up. */
  const mayPersist = (b: Binding): b is Binding & { accountId: string } =>
    b.bound && b.accountId !== null && !b.stale && b.persistenceGeneration === persistenceGeneration;

  function persistenceFor(b: Binding): PreferenceSyncPersistence {
    if (!options.hasCloudFeature) {
      return { load: () => Promise.resolve(EMPTY_SYNC_STATE), save: () => Promise.resolve() };
    }
    return {
      load() {
        const accountId = b.bound ? b.accountId : null;
        if (accountId === null) return Promise.resolve(EMPTY_SYNC_STATE);
        return inPersistenceChain(async () => {
          const store = await options.store.getPreferenceSyncStore();
          return options.accountStore.load(store, accountId);
        });
      },
      async save(saved) {
        if (!mayPersist(b)) return;
        await inPersistenceChain(async () => {
          const store = await options.store.getPreferenceSyncStore();
          // A controller thrown away while this save waited its turn must not overwrite the
          // state its successor loads.
          if (!mayPersist(b)) return;
          const written = await options.store.setPreferenceSyncStore(
            options.accountStore.save(store, b.accountId, saved),
          );
          if (!written) throw new Error(PREFERENCE_STATE_NOT_SAVED);
        });
      },
    };
  }

  function createBinding(): void {
    const b: Binding = {
      token: null,
      accountId: null,
      sessionGeneration: session.generation,
      persistenceGeneration,
      bound: false,
      stale: false,
      initializing: null,
      unsubscribeView: () => undefined,
    };
    binding = b;
    const made = options.createController({
      cloud: options.cloud,
      persistence: persistenceFor(b),
      connectivity: options.connectivity,
      preferenceMutation: {
        setPreferences(write, isControllerCurrent) {
          const holds = () => isControllerCurrent() && bindingHolds(b);
          if (!holds()) return Promise.resolve(false);
          return preferences.applyRemote(write, holds);
        },
      },
      paused: true,
    });
    controller = made;
  }

  /** Gives up the current controller for good: nothing it applies or saves counts any more. */
  function throwAwayController(): void {
    if (!binding.stale) {
      binding.stale = true;
      binding.unsubscribeView();
      controller.pause();
      controller.dispose();
    }
    persistenceGeneration += 1;
  }

  /** A new controller and binding (for a new account, or after a failed reset). */
  function replaceController(): void {
    throwAwayController();
    createBinding();
    // A new controller starts paused; only the reconcile of a connected generation resumes it,
    // so the generation the old one reconciled must count as not reconciled yet.
    reconciledGeneration = null;
    update({ view: INITIAL_PREFERENCE_SYNC_VIEW, ready: false });
    reinitializeOwed = lastInitialize !== null;
    reinitializeIfOwed();
  }

  function reinitializeIfOwed(): void {
    if (!reinitializeOwed || disposed || lastInitialize === null) return;
    if (!session.getState().settled || !lastInitialize.isActive()) return;
    reinitializeOwed = false;
    const { isActive } = lastInitialize;
    const suppress = lastInitialize.suppressInitialWrite && !initializedOnce;
    void initializeBinding(
      binding,
      preferences.snapshot(),
      session.capture() !== null && isEnabled(),
      suppress,
      () => !disposed && isActive(),
    );
  }

  /** A view that says the key was rejected or the release is too old ends the session. */
  function reportView(view: PreferenceSyncView, token: CloudSessionToken | null): void {
    if (token === null) return;
    if (view.errorCode === APP_UPDATE_REQUIRED_CODE) {
      const message = view.error ?? APP_UPDATE_REQUIRED_CODE;
      session.reportAuthFailure(new CloudError({ status: 403, code: APP_UPDATE_REQUIRED_CODE, message }), token);
    } else if (view.error !== null && isCloudAuthenticationMessage(view.error)) {
      session.reportAuthFailure(new CloudError({ status: 401, code: 'auth', message: view.error }), token);
    }
  }

  async function initializeBinding(
    b: Binding,
    local: W,
    enabled: boolean,
    suppressInitialWrite: boolean,
    isActive: () => boolean,
  ): Promise<PreferenceInitializeResult> {
    if (b.initializing) return b.initializing;
    if (b.bound && !bindingHolds(b)) return 'stale';
    const run = (async (): Promise<PreferenceInitializeResult> => {
      if (!b.bound) {
        b.token = session.capture();
        b.accountId = b.token?.accountId ?? null;
        b.sessionGeneration = session.generation;
        b.persistenceGeneration = persistenceGeneration;
        b.bound = true;
      }
      const own = controller;
      const current = () => isActive() && bindingHolds(b);
      try {
        await own.initialize({ local, enabled, suppressInitialWrite });
        b.unsubscribeView = own.subscribe((view) => {
          if (!current()) return;
          reportView(view, b.token);
          // Reporting may have ended the session and replaced this controller.
          if (current()) update({ view });
        });
        // Also true when the first view ended the session (a required update, a rejected key).
        if (!current()) return 'stale';
        initializedOnce = true;
        update({ ready: true });
        options.onInitialized?.();
        syncConnection();
        return 'initialized';
      } catch (error) {
        if (!current()) return 'stale';
        setActionError(error);
        return 'failed';
      }
    })();
    b.initializing = run;
    return run;
  }

  function setActionError(error: unknown, token: CloudSessionToken | null = session.capture()): void {
    const message = cloudActionError(error);
    if (token !== null && (isCloudAuthenticationError(error) || isCloudUpdateRequiredError(error))) {
      session.reportAuthFailure(error, token);
    }
    if (token === null || session.isCurrent(token)) update({ categoryError: message });
  }

  function clearActionError(): void {
    if (state.categoryError !== null) update({ categoryError: null });
  }

  async function reconcile(reuseRecovery = false, token = session.capture()): Promise<void> {
    if (!session.isCurrent(token) || !bindingHolds(binding) || !isEnabled()) return;
    const own = controller;
    if (reuseRecovery) await own.waitForIdle();
    await own.reconcile({ allowPaused: true });
    const view = own.getViewState();
    if (view.error !== null) throw new Error(view.error);
    if (view.offline) throw new Error(PREFERENCES_NOT_RECONCILED);
  }

  /** Pauses while not connected; on a newly connected generation, brings the controller up to date and resumes it. */
  function syncConnection(): void {
    if (!state.ready || disposed) return;
    const own = controller;
    const b = binding;
    if (!connection().connected) {
      own.pause();
      return;
    }
    const token = session.capture();
    if (token === null || !bindingHolds(b) || token.generation === reconciledGeneration) return;
    reconciledGeneration = token.generation;
    own.pause();
    const stillConnected = () => connection().connected && !sessionInvalid();
    void (async () => {
      try {
        if (isEnabled()) await own.setEnabled(true, preferences.snapshot());
        else await own.setEnabled(false);
        if (stillConnected()) await reconcile(true, token);
      } catch (error) {
        setActionError(error, token);
      } finally {
        if (bindingHolds(b) && state.ready && stillConnected()) own.resume();
      }
    })();
  }

  function watchAccount(): void {
    const { generation, accountId } = session;
    const phase = connection().phase;
    if (phase === 'connecting') {
      transitionUnderWay = true;
      return;
    }
    if (generation === seenGeneration) return;
    if (
      !ignoredTokenlessConnect &&
      accountId === seenAccount &&
      phase === 'connected' &&
      !transitionUnderWay &&
      session.capture() === null
    ) {
      ignoredTokenlessConnect = true;
      return;
    }
    const previousAccount = seenAccount;
    seenGeneration = generation;
    seenAccount = accountId;
    transitionUnderWay = false;

    const sameAccount = accountId === previousAccount;
    const keep =
      (previousAccount === null && accountId === null) ||
      (sameAccount && phase === 'offline') ||
      (previousAccount === null && accountId !== null && !(binding.bound && binding.token === null)) ||
      (sameAccount && bindingHolds(binding));
    if (!keep) replaceController();
  }

  async function catchUp(): Promise<void> {
    if (catchUpRunning || !state.ready || disposed) return;
    const conn = connection();
    if (!conn.connected || session.accountId === null || sessionInvalid()) return;
    if (!isEnabled() || !bindingHolds(binding)) return;
    const token = session.capture();
    catchUpRunning = true;
    try {
      await controller.reconcile();
    } catch (error) {
      session.reportAuthFailure(error, token);
    } finally {
      catchUpRunning = false;
    }
  }

  createBinding();

  const onSession = () => {
    if (disposed) return;
    watchAccount();
    syncConnection();
    reinitializeIfOwed();
  };
  const stops = [
    session.subscribe(onSession),
    sources.onFocus(() => void catchUp()),
    sources.onVisible(() => void catchUp()),
  ];
  const interval = sources.setInterval(() => void catchUp(), PREFERENCE_CATCH_UP_INTERVAL_MS);

  return {
    getState: () => state,
    subscribe: (listener) => listeners.add(listener),

    initialize(local, enabled, suppressInitialWrite, isActive = () => true) {
      lastInitialize = { suppressInitialWrite, isActive };
      reinitializeOwed = false;
      return initializeBinding(binding, local, enabled, suppressInitialWrite, () => !disposed && isActive());
    },

    async setEnabled(enabled) {
      const token = session.capture();
      if (!credentialUsable() || token === null || !bindingHolds(binding)) return;
      try {
        if (enabled) await controller.setEnabled(true, preferences.snapshot());
        else await controller.setEnabled(false);
      } catch (error) {
        setActionError(error, token);
        throw error;
      }
    },

    onLocalPreferencesChanged(write) {
      if (!credentialUsable() || !isEnabled() || !bindingHolds(binding)) return;
      const token = session.capture();
      const owned = session.accountId !== null && token !== null;
      if (!owned && !(!binding.bound && connectingWithCredential())) return;
      controller.setLocalPreferences(write).catch((error: unknown) => {
        session.reportAuthFailure(error, token);
      });
    },

    async retry(token = session.capture()) {
      if (!session.isCurrent(token) || !bindingHolds(binding) || !isEnabled() || !connection().connected) return;
      try {
        await controller.retry();
        clearActionError();
      } catch (error) {
        setActionError(error, token);
        throw error;
      }
    },

    reconcile,

    async reconcileCurrentGeneration() {
      const token = session.capture();
      if (!state.ready || !bindingHolds(binding) || !isEnabled() || token === null) return;
      if (token.generation === reconciledGeneration) return;
      reconciledGeneration = token.generation;
      try {
        await controller.reconcile({ allowPaused: true });
      } catch (error) {
        setActionError(error, token);
      }
    },

    async quiesceForReset() {
      const own = controller;
      binding.stale = true;
      binding.unsubscribeView();
      own.dispose();
      await own.waitForIdle();
    },

    recoverAfterResetFailure() {
      replaceController();
    },

    setActionError,
    clearActionError,
    categoryState: () => preferenceCategoryState(state.view, state.categoryError),

    dispose() {
      if (disposed) return;
      disposed = true;
      for (const stop of stops) stop();
      sources.clearInterval(interval);
      throwAwayController();
      listeners.clear();
    },
  };
}
