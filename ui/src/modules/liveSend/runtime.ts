/*
 * The Live Send runtime: decides when Live Send runs, loads the user's profile and contacts,
 * keeps the realtime connection, and turns what arrives into cards, toasts and the state the
 * picker, the pane and the settings read.
 *
 * It runs while the build offers Live Send, the device's switch is on and the cloud session is
 * connected with a usable key. Each run is an epoch, tied to one session generation and
 * account: a new key, another account or any pause ends the epoch, and everything still on its
 * way from the old one (answers, acknowledgements, avatars, toast buttons) is dropped.
 *
 * Names and texts from other users are handed on untouched, as plain strings; the views and
 * the toast host render them as text.
 */
import { createListeners } from '../../model/listeners';
import type { CloudSessionRuntime } from '../cloud/cloudSession';
import { isCloudAuthenticationError } from '../cloud/cloudSessionPolicy';
import type { CloudSessionToken } from '../cloud/types';
import { type AppToastInput, notifyAppToast } from '../toast';
import { type AvatarOwner, createAvatarLoader } from './avatars';
import { isFields } from './checks';
import {
  defaultLiveSendPreferenceStorage,
  type LiveSendPreferenceStorage,
  readLiveSendEnabled,
  writeLiveSendEnabled,
} from './preference';
import {
  clearCards,
  dismissCard,
  INITIAL_LIVE_SEND_STORE,
  isAcceptedContact,
  type LiveSendStoreState,
  markPaneOpened,
  pickerContacts,
  receivedPreview,
  receiveMessage,
  replacePresence,
  setConnectionState,
  setPresence,
  storeDirectory,
  storeProfile,
} from './store';
import {
  LIVE_SEND_CHANGE_TYPES,
  LIVE_SEND_SUPERSEDED,
  type LiveSendActionOutcome,
  type LiveSendChangeType,
  type LiveSendClient,
  type LiveSendConnectionState,
  type LiveSendDebugRecorder,
  type LiveSendDirectory,
  type LiveSendDirectoryChangedEvent,
  type LiveSendErrorSource,
  type LiveSendRealtimeConnection,
  type LiveSendRealtimeHandlers,
  type LiveSendReceivedEvent,
  type LiveSendRuntime,
  type LiveSendSendAck,
  type LiveSendSendOutcome,
  type LiveSendSettings,
  type LiveSendSnapshot,
  NO_LIVE_SEND_DEBUG,
} from './types';

export const LIVE_SEND_UNAVAILABLE = 'Live Send is unavailable right now.';
export const LIVE_SEND_DISABLED = 'Live Send is disabled.';
export const LIVE_SEND_DISCONNECTED = 'Live Send is disconnected.';
export const LIVE_SEND_COPY_FAILED = 'Live Send text could not be copied.';
export const ZEST_ID_COPY_FAILED = 'Zest ID could not be copied.';

export type LiveSendRuntimeErrorCode = 'disabled' | 'disconnected' | 'realtime_unavailable' | 'copy_failed';

/** A refusal of the runtime itself, before anything reached the service. */
export class LiveSendRuntimeError extends Error {
  override readonly name = 'LiveSendRuntimeError';
  constructor(
    readonly code: LiveSendRuntimeErrorCode,
    message: string,
  ) {
    super(message);
  }
}

/** What the runtime needs of the cloud session. */
export type LiveSendSession = Pick<
  CloudSessionRuntime,
  'connectionState' | 'generation' | 'accountId' | 'capture' | 'isCurrent' | 'reportAuthFailure' | 'subscribe'
>;

export interface LiveSendRuntimeOptions {
  client: LiveSendClient;
  session: LiveSendSession;
  /** The build offers Live Send and no update is required. */
  available(): boolean;
  /** Tells when `available` may answer differently; returns the unsubscribe. */
  subscribeAvailable?(listener: () => void): () => void;
  /** The clipboard. */
  copyText(text: string): Promise<void>;
  /** Appends the text to the active tab and shows the editor. */
  pasteText(text: string): void;
  isPaneOpen(): boolean;
  /** Opens the settings on the contact requests; without it the request toast has no button. */
  onViewFriendRequests?: () => void;
  notify?: (toast: AppToastInput) => string;
  debug?: LiveSendDebugRecorder;
  /** Local storage by default; null when there is none. */
  storage?: LiveSendPreferenceStorage | null;
}

type DirectoryAction = 'request' | 'accept' | 'decline' | 'cancel' | 'remove';

const RELATIONSHIP_TOASTS: Record<
  LiveSendChangeType,
  { title: string; message: (name: string) => string; view: boolean }
> = {
  request_received: { title: 'Friend request', message: (name) => `${name} sent you a friend request.`, view: true },
  request_accepted: {
    title: 'Friend request accepted',
    message: (name) => `${name} accepted your friend request.`,
    view: false,
  },
  request_declined: {
    title: 'Friend request declined',
    message: (name) => `${name} declined your friend request.`,
    view: false,
  },
};

/** The failure's own message when it has one; the client's messages are fixed texts, never the service's. */
function failureMessage(error: unknown): string {
  if (error instanceof Error && error.message.trim() !== '') return error.message;
  if (isFields(error) && typeof error.message === 'string' && error.message.trim() !== '') return error.message;
  return LIVE_SEND_UNAVAILABLE;
}

/** The name other users see for someone: their username, or their Zest ID when it is blank. */
const displayName = (identity: { username: string; zestId: string }) => identity.username.trim() || identity.zestId;

export function createLiveSendRuntime(options: LiveSendRuntimeOptions): LiveSendRuntime {
  const { client, session } = options;
  const notify = options.notify ?? notifyAppToast;
  const debug = options.debug ?? NO_LIVE_SEND_DEBUG;
  const storage = options.storage === undefined ? defaultLiveSendPreferenceStorage() : options.storage;
  const listeners = createListeners();

  let preference = readLiveSendEnabled(storage);
  let store: LiveSendStoreState = INITIAL_LIVE_SEND_STORE;
  let enabled = false;
  /** The session generation and account of the running epoch; null while not running. */
  let runKey: string | null = null;
  let epoch = 0;
  let token: CloudSessionToken | null = null;
  let connection: LiveSendRealtimeConnection | null = null;
  let loading = false;
  let error: string | null = null;
  let errorSource: LiveSendErrorSource | null = null;
  let directoryError: string | null = null;
  let actionError: string | null = null;
  /** Raised by every action and every new epoch; an action's answer counts only while it is the latest. */
  let action = 0;
  let busy = false;
  let disposed = false;
  /** A directory read on its way, and one more that starts when it is done. */
  let reloadRunning: Promise<void> | null = null;
  let reloadQueued: Promise<void> | null = null;
  /** Messages whose sender is being checked against a fresh directory. */
  const checkingSenders = new Set<string>();

  /** Whether an answer that belongs to `of` may still change anything. */
  const live = (of: number) => of === epoch && enabled && !disposed && session.isCurrent(token);

  const report = (failure: unknown, scope: CloudSessionToken | null) => {
    session.reportAuthFailure(failure, scope);
  };

  const avatars = createAvatarLoader({
    fetch: async (zestId, version, animated) => {
      const scope = token;
      try {
        return await client.fetchAvatar(zestId, version, animated);
      } catch (failure) {
        report(failure, scope);
        throw failure;
      }
    },
    onLoaded: () => {
      publish();
    },
  });

  const ensureAvatar = (owner: AvatarOwner | null | undefined) => {
    if (owner != null && enabled) avatars.ensure(owner);
  };

  const ensureDirectoryAvatars = (directory: LiveSendDirectory | null) => {
    if (directory === null) return;
    for (const entry of [...directory.contacts, ...directory.incomingRequests, ...directory.outgoingRequests]) {
      ensureAvatar(entry);
    }
  };

  const computeEnabled = () => {
    const { configured, invalidApiKey, connected } = session.connectionState;
    return !disposed && options.available() && preference && configured && !invalidApiKey && connected;
  };

  let snapshot: LiveSendSnapshot = buildSnapshot();

  function buildSettings(): LiveSendSettings {
    const cloud = session.connectionState;
    const settings: LiveSendSettings = {
      profile: store.profile,
      directory: store.directory,
      presence: store.presence,
      onCopyZestId: copyZestId,
      enabled: preference,
      onEnabledChange: setPreference,
      runtimeEnabled: enabled,
      runtimeEpoch: epoch,
      avatarSource: (owner) => avatars.source(owner),
      loading,
      busy: busy || !enabled,
      connected: store.connectionState === 'connected',
      connectionState: store.connectionState,
      error,
      errorSource,
      directoryError,
      actionError,
      configured: cloud.configured && !cloud.invalidApiKey,
      cloudOffline: cloud.phase === 'offline',
      cloudConnected: cloud.connected,
      onRefreshDirectory: refreshDirectory,
    };
    if (enabled) {
      settings.onRequestContact = (zestId) => runAction('request', zestId);
      settings.onAcceptContact = (zestId) => runAction('accept', zestId);
      settings.onDeclineContact = (zestId) => runAction('decline', zestId);
      settings.onCancelContact = (zestId) => runAction('cancel', zestId);
      settings.onRemoveContact = (zestId) => runAction('remove', zestId);
    }
    return settings;
  }

  function buildSnapshot(): LiveSendSnapshot {
    return {
      runtimeEnabled: enabled,
      runtimeEpoch: epoch,
      unreadCount: store.unreadCount,
      pickerContacts: pickerContacts(store),
      paneItems: [...store.receivedCards],
      settings: options.available() ? buildSettings() : undefined,
    };
  }

  function publish() {
    if (disposed) return;
    snapshot = buildSnapshot();
    listeners.notify();
  }

  /** Ends whatever ran: the connection, the avatars, a running action, the errors and the store. */
  function teardown() {
    const closing = connection;
    connection = null;
    token = null;
    closing?.close();
    client.resetAvatarCache();
    avatars.reset();
    action += 1;
    busy = false;
    loading = false;
    error = null;
    errorSource = null;
    directoryError = null;
    actionError = null;
    reloadRunning = null;
    reloadQueued = null;
    checkingSenders.clear();
    store = INITIAL_LIVE_SEND_STORE;
  }

  /** Follows the preference, the availability and the session; a changed key starts a new epoch. */
  function reconcile() {
    const next = computeEnabled();
    const key = next ? `${String(session.generation)}:${session.accountId ?? ''}` : null;
    if (key !== runKey) {
      runKey = key;
      epoch += 1;
      enabled = next;
      teardown();
      if (enabled) void start(epoch);
    }
    publish();
  }

  async function start(of: number) {
    token = session.capture();
    loading = true;
    store = setConnectionState(store, 'connecting');
    publish();
    const scope = token;
    if (scope === null) {
      // A connected session always has an account; without one there is nobody to ask for.
      loading = false;
      store = setConnectionState(store, 'disconnected');
      publish();
      return;
    }

    const [profile, directory] = await Promise.allSettled([client.getProfile(), client.getDirectory()]);
    if (profile.status === 'rejected') report(profile.reason, scope);
    if (directory.status === 'rejected') report(directory.reason, scope);
    if (!live(of)) return;

    if (profile.status === 'fulfilled') {
      store = storeProfile(store, profile.value);
      ensureAvatar(profile.value);
    } else {
      store = storeProfile(store, null);
      error = failureMessage(profile.reason);
      errorSource = 'profile';
    }
    if (directory.status === 'fulfilled') {
      store = storeDirectory(store, directory.value);
      directoryError = null;
      ensureDirectoryAvatars(directory.value);
    } else {
      store = storeDirectory(store, null);
      directoryError = failureMessage(directory.reason);
    }
    loading = false;

    const directoryRefusedKey = directory.status === 'rejected' && isCloudAuthenticationError(directory.reason);
    if (profile.status === 'rejected' || directoryRefusedKey) {
      store = setConnectionState(store, 'disconnected');
      publish();
      return;
    }
    publish();

    let opened: LiveSendRealtimeConnection;
    try {
      opened = await client.connectRealtime(handlersFor(of));
    } catch (failure) {
      report(failure, scope);
      if (!live(of)) return;
      store = setConnectionState(store, 'disconnected');
      error = failureMessage(failure);
      errorSource = 'connection';
      publish();
      return;
    }
    if (!live(of)) {
      opened.close();
      return;
    }
    connection = opened;
    adoptState(opened.state);
  }

  function adoptState(state: LiveSendConnectionState) {
    store = setConnectionState(store, state);
    if (state === 'connected') {
      error = null;
      errorSource = null;
    }
    publish();
  }

  function handlersFor(of: number): LiveSendRealtimeHandlers {
    return {
      onPresenceSnapshot(onlineZestIds) {
        if (!live(of)) return;
        store = replacePresence(store, onlineZestIds);
        publish();
      },
      onPresence(event) {
        if (!live(of)) return;
        store = setPresence(store, event.zestId, event.online);
        publish();
      },
      onDirectoryChanged(event) {
        if (live(of)) directoryChanged(of, event);
      },
      onReceived(event) {
        if (live(of)) received(of, event);
      },
      onStateChange(state) {
        if (live(of)) adoptState(state);
      },
    };
  }

  function applyDirectory(directory: LiveSendDirectory) {
    store = storeDirectory(store, directory);
    directoryError = null;
    ensureDirectoryAvatars(directory);
  }

  /** One directory read; its failure is kept as the directory error. Never rejects. */
  async function readDirectory(of: number) {
    const scope = token;
    try {
      const directory = await client.getDirectory();
      if (!live(of)) return;
      applyDirectory(directory);
    } catch (failure) {
      report(failure, scope);
      if (!live(of)) return;
      directoryError = failureMessage(failure);
    }
    publish();
  }

  /**
   * Resolves once a directory read that started after this call has finished. Calls that come
   * while a read runs share one more read after it, so a burst costs at most two.
   */
  function freshDirectory(of: number): Promise<void> {
    if (reloadRunning === null) {
      const running = readDirectory(of).finally(() => {
        if (reloadRunning === running) reloadRunning = null;
      });
      reloadRunning = running;
      return running;
    }
    if (reloadQueued === null) {
      const queued = reloadRunning.then(() => {
        if (reloadQueued === queued) reloadQueued = null;
        return live(of) ? freshDirectory(of) : undefined;
      });
      reloadQueued = queued;
    }
    return reloadQueued;
  }

  function directoryChanged(of: number, event: LiveSendDirectoryChangedEvent) {
    if (event.directory !== undefined) {
      applyDirectory(event.directory);
      publish();
    } else {
      void freshDirectory(of);
    }
    const change = event.change;
    if (change === undefined || !LIVE_SEND_CHANGE_TYPES.includes(change.type)) return;
    const actorId = change.actor.zestId.trim();
    if (actorId === '') return;
    const toast = RELATIONSHIP_TOASTS[change.type];
    const input: AppToastInput = {
      id: `live-send-relationship-${change.type}-${actorId.toLowerCase()}`,
      title: toast.title,
      message: toast.message(displayName(change.actor)),
    };
    const view = options.onViewFriendRequests;
    if (toast.view && view !== undefined) {
      input.action = { label: 'View', onInvoke: whileLive(of, view) };
    }
    notify(input);
  }

  /** A toast button that does nothing once its epoch or session is over. */
  const whileLive =
    (of: number, run: () => void): (() => void) =>
    () => {
      if (live(of)) run();
    };

  /** Only accepted contacts may put text on this pad; a stranger's message is dropped unseen. */
  function received(of: number, event: LiveSendReceivedEvent) {
    const { messageId } = event;
    if (store.seenMessageIds.includes(messageId) || checkingSenders.has(messageId)) return;
    if (isAcceptedContact(store.directory, event.sender.zestId)) {
      accept(of, event);
      return;
    }
    // The sender may have become a contact since the directory was read: ask once more.
    checkingSenders.add(messageId);
    void freshDirectory(of).then(() => {
      if (!live(of) || !checkingSenders.delete(messageId)) return;
      if (isAcceptedContact(store.directory, event.sender.zestId)) accept(of, event);
    });
  }

  function accept(of: number, event: LiveSendReceivedEvent) {
    const result = receiveMessage(store, event, Date.now());
    const item = result.item;
    if (item === null) return;
    store = options.isPaneOpen() ? markPaneOpened(result.state) : result.state;
    ensureAvatar(event.sender);
    publish();
    const { text } = item;
    notify({
      id: `live-send-received-${item.id}`,
      title: `Live Send from ${displayName(event.sender)}`,
      message: receivedPreview(text),
      actions: [
        {
          label: 'Copy',
          onInvoke: whileLive(of, () => {
            void copyReceived(text);
          }),
        },
        { label: 'Paste', onInvoke: whileLive(of, () => options.pasteText(text)) },
      ],
    });
  }

  async function copyReceived(text: string) {
    try {
      await options.copyText(text);
    } catch {
      notify({ title: 'Live Send', message: LIVE_SEND_COPY_FAILED, kind: 'error' });
    }
  }

  function recordOfflineSend() {
    const event = {
      transport: 'socket.io' as const,
      operation: 'message.send',
      correlationId: debug.correlationId(),
      method: 'EMIT',
      route: '/zest/liveSend:send',
    };
    debug.record({ ...event, phase: 'start' });
    debug.record({ ...event, phase: 'finish', code: 'offline', message: 'Network unavailable.', durationMs: 0 });
  }

  async function send(contact: { zestId: string }, text: string): Promise<LiveSendSendOutcome> {
    const of = epoch;
    const scope = token;
    if (enabled && !session.isCurrent(scope)) return LIVE_SEND_SUPERSEDED;
    const open = connection;
    if (!enabled || open?.state !== 'connected') {
      recordOfflineSend();
      throw new LiveSendRuntimeError('realtime_unavailable', LIVE_SEND_DISCONNECTED);
    }
    let ack: LiveSendSendAck;
    try {
      ack = await open.send({ recipientZestId: contact.zestId, text });
    } catch (failure) {
      report(failure, scope);
      if (!live(of)) return LIVE_SEND_SUPERSEDED;
      throw failure;
    }
    if (!ack.ok && isCloudAuthenticationError(ack)) report(ack, scope);
    if (!live(of)) return LIVE_SEND_SUPERSEDED;
    return { superseded: false, ack };
  }

  const callAction = (kind: DirectoryAction, zestId: string): Promise<LiveSendDirectory> => {
    switch (kind) {
      case 'request':
        return client.requestContact(zestId).then((result) => result.directory);
      case 'accept':
        return client.acceptContact(zestId);
      case 'decline':
        return client.declineContact(zestId);
      case 'cancel':
        return client.cancelContact(zestId);
      case 'remove':
        return client.removeContact(zestId);
    }
  };

  async function runAction(kind: DirectoryAction, zestId: string): Promise<LiveSendActionOutcome> {
    if (!enabled) throw new LiveSendRuntimeError('disabled', LIVE_SEND_DISABLED);
    const of = epoch;
    const scope = token;
    if (!session.isCurrent(scope)) throw new LiveSendRuntimeError('disconnected', LIVE_SEND_DISCONNECTED);
    action += 1;
    const mine = action;
    busy = true;
    actionError = null;
    publish();
    const latest = () => mine === action && live(of);
    let directory: LiveSendDirectory;
    try {
      directory = await callAction(kind, zestId);
    } catch (failure) {
      report(failure, scope);
      if (!latest()) return LIVE_SEND_SUPERSEDED;
      busy = false;
      // A request's failure belongs to the form that asked, which shows it beside the field.
      if (kind !== 'request') actionError = failureMessage(failure);
      publish();
      throw failure;
    }
    if (!latest()) return LIVE_SEND_SUPERSEDED;
    busy = false;
    applyDirectory(directory);
    publish();
    return { superseded: false };
  }

  async function refreshDirectory(): Promise<void> {
    if (!enabled || !session.isCurrent(token)) return;
    await freshDirectory(epoch);
  }

  async function copyZestId(): Promise<void> {
    const zestId = store.profile?.zestId;
    if (zestId === undefined) throw new LiveSendRuntimeError('copy_failed', ZEST_ID_COPY_FAILED);
    try {
      await options.copyText(zestId);
    } catch {
      throw new LiveSendRuntimeError('copy_failed', ZEST_ID_COPY_FAILED);
    }
  }

  function setPreference(next: boolean) {
    writeLiveSendEnabled(storage, next);
    if (next === preference) return;
    preference = next;
    reconcile();
  }

  const unsubscribeSession = session.subscribe(reconcile);
  const unsubscribeAvailable = options.subscribeAvailable?.(reconcile);
  reconcile();

  return {
    subscribe: (listener) => listeners.add(listener),
    getSnapshot: () => snapshot,
    openPane() {
      if (!enabled) return false;
      store = markPaneOpened(store);
      publish();
      return true;
    },
    send,
    dismiss(id) {
      store = dismissCard(store, id);
      publish();
    },
    clear() {
      store = clearCards(store);
      publish();
    },
    refreshDirectory,
    pickerAvatar: (contact) => avatars.source(contact),
    paneAvatar: (item) => avatars.source({ zestId: item.fromZestId, avatar: item.fromAvatar }),
    dispose() {
      if (disposed) return;
      unsubscribeSession();
      unsubscribeAvailable?.();
      epoch += 1;
      enabled = false;
      teardown();
      disposed = true;
      listeners.clear();
    },
  };
}
