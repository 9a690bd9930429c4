/*
 * Cloud snippets in the palette: decides when to fill the palette from the native cache and when
 * to ask the native core for a download, scopes every answer to the session token that asked
 * for it, and keeps the failure the settings show.
 *
 * The native core owns the download, its five-minute freshness window and the cache; asking
 * often is cheap, so every palette opening asks. Whatever arrives after the account or the
 * session changed is dropped, since the palette then belongs to someone else.
 */
import { type CloudCategoryState, IDLE_CLOUD_CATEGORY } from '../../../model/cloudCategories';
import { createListeners } from '../../../model/listeners';
import type { Snippet } from '../../../model/snippet';
import type { SnippetsSlice, SnippetSyncResult, SyncStatus } from '../../../platform/snippetsSlice';
import { snippetFromWire } from '../../snippets/model';
import type { CloudSessionRuntime } from '../cloudSession';
import { cloudActionError } from '../cloudSessionPolicy';
import type { CloudSessionToken } from '../types';

export const SNIPPETS_NOT_LOADED = 'Cloud snippets could not be loaded';

export type CloudSnippetsBridge = Pick<SnippetsSlice, 'getSyncStatus' | 'getCachedSnippets' | 'fetchSnippets'>;

export type CloudSnippetsSession = Pick<
  CloudSessionRuntime,
  'getState' | 'subscribe' | 'capture' | 'isCurrent' | 'reportAuthFailure'
>;

/** A sync answer that carried a failure; code "auth" when the key was missing or rejected. */
export class CloudSnippetsError extends Error {
  override readonly name = 'CloudSnippetsError';
  readonly code: 'auth' | undefined;

  constructor(message: string, auth: boolean) {
    super(message);
    this.code = auth ? 'auth' : undefined;
  }
}

export interface CloudSnippetsState {
  /** The native sync bookkeeping; null until it was first read. */
  syncStatus: SyncStatus | null;
  /** The failure of the last action, shown in settings; null when there is none. */
  error: string | null;
}

export interface CloudSnippetsOptions {
  bridge: CloudSnippetsBridge;
  session: CloudSnippetsSession;
  /** The build has the feature and no required update is stored. */
  available(): boolean;
  /** The local snippet runtime has loaded, so remote snippets can be merged in. */
  runtimeReady(): boolean;
  /** The user's snippets category switch on this device. */
  isEnabled(): boolean;
  /** The session is connected with a usable key and this release may go online. */
  canSync(): boolean;
  setRemoteBookmarks(snippets: readonly Snippet[]): void;
  clearRemoteBookmarks(): void;
}

export interface CloudSnippetsRuntime {
  getState(): CloudSnippetsState;
  subscribe(listener: () => void): () => void;
  /** What the settings show for the snippets category. */
  categoryState(): CloudCategoryState;
  /** Cache first, then the service; never rejects, a failure becomes the action error. */
  load(force?: boolean): Promise<void>;
  loadStatus(token?: CloudSessionToken | null): Promise<void>;
  /** Fills the palette from the cache for the token's account; never rejects. */
  loadCached(token?: CloudSessionToken | null): Promise<void>;
  /**
   * Asks for a download for the token's account; the status it published, or null when the
   * token or the preconditions no longer held. Rejects when the answer carried a failure.
   */
  refresh(force: boolean, token?: CloudSessionToken | null): Promise<SyncStatus | null>;
  /** Empties the palette's cloud snippets and forgets the action error. */
  clear(): void;
  /**
   * Shows `error` as the action error. With a token (by default the current one), an
   * authentication or update-required failure ends the session instead, and the message shows
   * only while the token is current; with an explicit null, it always shows.
   */
  setActionError(error: unknown, token?: CloudSessionToken | null): void;
  clearActionError(): void;
  paletteOpened(): Promise<void>;
  windowShown(): Promise<void>;
  /** The local snippet runtime became ready. */
  snippetRuntimeReady(): void;
  /**
   * Call after the choice is stored, so `isEnabled` already answers the new value. Never
   * rejects: the choice itself stands, and a failed download becomes the action error.
   */
  categorySwitched(enabled: boolean): Promise<void>;
  /** The settings "Sync": rejects with the failure after showing it. */
  syncNow(token?: CloudSessionToken | null): Promise<SyncStatus | null>;
  /** Stops following the session. */
  dispose(): void;
}

export function createCloudSnippetsRuntime(options: CloudSnippetsOptions): CloudSnippetsRuntime {
  const { bridge, session } = options;
  const listeners = createListeners();
  let state: CloudSnippetsState = { syncStatus: null, error: null };

  const update = (next: Partial<CloudSnippetsState>) => {
    state = { ...state, ...next };
    listeners.notify();
  };

  const publishStatus = (syncStatus: SyncStatus) => {
    update({ syncStatus });
  };

  const resolveToken = (token: CloudSessionToken | null | undefined) =>
    token === undefined ? session.capture() : token;

  const canLoad = (token: CloudSessionToken | null) =>
    options.runtimeReady() && session.isCurrent(token) && options.available() && options.isEnabled();

  const canRefresh = (token: CloudSessionToken | null) => canLoad(token) && options.canSync();

  const applySnippets = (result: SnippetSyncResult) => {
    options.setRemoteBookmarks(result.snippets.map(snippetFromWire));
  };

  function setActionError(error: unknown, token?: CloudSessionToken | null) {
    const message = cloudActionError(error);
    const scope = resolveToken(token);
    if (scope === null) {
      update({ error: message });
      return;
    }
    session.reportAuthFailure(error, scope);
    if (session.isCurrent(scope)) update({ error: message });
  }

  function clearActionError() {
    if (state.error !== null) update({ error: null });
  }

  async function loadStatus(token?: CloudSessionToken | null) {
    const scope = resolveToken(token);
    if (!session.isCurrent(scope)) return;
    let status: SyncStatus;
    try {
      status = await bridge.getSyncStatus();
    } catch {
      // The status only decorates the settings; the next sync reads it again.
      return;
    }
    if (session.isCurrent(scope)) publishStatus(status);
  }

  async function loadCached(token?: CloudSessionToken | null) {
    const scope = resolveToken(token);
    if (scope === null || !canLoad(scope)) return;
    let result: SnippetSyncResult;
    try {
      result = await bridge.getCachedSnippets(scope.accountId);
    } catch (error) {
      if (canLoad(scope)) setActionError(error, scope);
      return;
    }
    if (!canLoad(scope)) return;
    if (result.needsKey) {
      setActionError(new CloudSnippetsError(SNIPPETS_NOT_LOADED, true), scope);
      return;
    }
    applySnippets(result);
  }

  async function refresh(force: boolean, token?: CloudSessionToken | null): Promise<SyncStatus | null> {
    const scope = resolveToken(token);
    if (scope === null || !canRefresh(scope)) return null;
    const result = await bridge.fetchSnippets(force, scope.accountId);
    if (!session.isCurrent(scope)) return null;
    if (!result.ok || result.needsKey || result.error !== undefined) {
      throw new CloudSnippetsError(result.error ?? SNIPPETS_NOT_LOADED, result.needsKey);
    }
    if (!canRefresh(scope)) return null;
    applySnippets(result);
    const status = await bridge.getSyncStatus();
    if (!canRefresh(scope)) return null;
    publishStatus(status);
    return status;
  }

  /** A forced or plain refresh whose failure becomes the action error while the token holds. */
  async function refreshReporting(force: boolean, token: CloudSessionToken) {
    try {
      await refresh(force, token);
      if (session.isCurrent(token)) clearActionError();
    } catch (error) {
      if (session.isCurrent(token)) setActionError(error, token);
    }
  }

  async function load(force = false) {
    const token = session.capture();
    if (token === null) return;
    await loadCached(token);
    await refreshReporting(force, token);
  }

  function clear() {
    options.clearRemoteBookmarks();
    clearActionError();
  }

  async function categorySwitched(enabled: boolean) {
    clearActionError();
    if (!enabled) {
      options.clearRemoteBookmarks();
      return;
    }
    const token = session.capture();
    if (token === null) return;
    await loadCached(token);
    if (!session.isCurrent(token) || !options.canSync()) return;
    await refreshReporting(true, token);
  }

  async function syncNow(token?: CloudSessionToken | null) {
    const scope = resolveToken(token);
    try {
      const status = await refresh(true, scope);
      clearActionError();
      return status;
    } catch (error) {
      setActionError(error, scope);
      throw error;
    }
  }

  // The session's changes as edges: each action runs once when its condition starts to hold, and
  // again when the session moved to a new generation while it still holds.
  let seenAccount = session.getState().accountId;
  let seenGeneration = -1;
  let seenConnected = false;
  let seenConnectedReady = false;
  let seenOfflineReady = false;

  // Offline, or online with the service out of reach ("error" with a usable key): either way the
  // palette has only the cache to offer, and it should.
  const offlineReady = () => {
    const { connectionState: c } = session.getState();
    const unreachable = c.phase === 'offline' || (c.phase === 'error' && c.updateRequired !== true);
    return unreachable && c.configured && !c.invalidApiKey && options.runtimeReady();
  };

  function followReadiness(renewed: boolean) {
    const connectedReady = session.getState().connectionState.connected && options.runtimeReady();
    if (connectedReady && (!seenConnectedReady || renewed)) void load(true);
    seenConnectedReady = connectedReady;
    const offline = offlineReady();
    if (offline && (!seenOfflineReady || renewed)) void loadCached();
    seenOfflineReady = offline;
  }

  function followSession() {
    const { accountId, connectionState: c, generation } = session.getState();
    const renewed = generation !== seenGeneration;
    seenGeneration = generation;
    if (accountId !== seenAccount) {
      seenAccount = accountId;
      options.clearRemoteBookmarks();
    }
    if (!c.configured && state.syncStatus?.configured === true) {
      publishStatus({ ...state.syncStatus, configured: false });
    }
    if (c.connected && (!seenConnected || renewed)) void loadStatus();
    seenConnected = c.connected;
    followReadiness(renewed);
  }

  const unsubscribe = session.subscribe(followSession);
  followSession();

  return {
    getState: () => state,
    subscribe: (listener) => listeners.add(listener),
    categoryState() {
      if (!options.available()) return { ...IDLE_CLOUD_CATEGORY };
      const status = state.syncStatus;
      const lastSavedAt = status?.lastSyncedAt ?? null;
      const error = state.error ?? (status !== null && status.error !== '' ? status.error : null);
      if (error !== null) return { phase: 'error', error, lastSavedAt };
      return { phase: lastSavedAt !== null ? 'saved' : 'idle', error: null, lastSavedAt };
    },
    load,
    loadStatus,
    loadCached,
    refresh,
    clear,
    setActionError,
    clearActionError,
    paletteOpened: () => load(false),
    windowShown: () => load(false),
    snippetRuntimeReady() {
      followReadiness(false);
    },
    categorySwitched,
    syncNow,
    dispose: unsubscribe,
  };
}
