import { describe, expect, it } from 'vitest';
import { isCloudAuthenticationError } from '../cloud/cloudSessionPolicy';
import type { CloudSessionConnectionState, CloudSessionToken } from '../cloud/types';
import type { AppToastInput } from '../toast';
import { MemoryStorage } from '../../test/fakeCloudBridge';
import { deferred } from '../../test/fakeTransport';
import { LIVE_SEND_ENABLED_STORAGE_KEY } from './preference';
import {
  createLiveSendRuntime,
  LIVE_SEND_DISCONNECTED,
  LIVE_SEND_UNAVAILABLE,
  type LiveSendRuntimeOptions,
  type LiveSendSession,
} from './runtime';
import {
  isSuperseded,
  type LiveSendAvatarAsset,
  type LiveSendAvatarMetadata,
  type LiveSendClient,
  type LiveSendConnectionState,
  type LiveSendContactRequestResult,
  type LiveSendDebugEvent,
  type LiveSendDirectory,
  type LiveSendDirectoryChangedEvent,
  type LiveSendDirectoryEntry,
  type LiveSendIdentity,
  type LiveSendRealtimeConnection,
  type LiveSendRealtimeHandlers,
  type LiveSendRealtimeTicket,
  type LiveSendReceivedEvent,
  type LiveSendSendAck,
  type LiveSendSendRequest,
  NO_LIVE_SEND_DEBUG,
} from './types';

/** Lets every pending promise chain run to its end. */
const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

const NO_AVATAR: LiveSendAvatarMetadata = { hasAvatar: false, contentType: null };
const avatarV = (version: number, animated = false): LiveSendAvatarMetadata => ({
  hasAvatar: true,
  contentType: 'image/png',
  version,
  animated,
});

const identity = (zestId: string, username: string, avatar = NO_AVATAR): LiveSendIdentity => ({
  zestId,
  username,
  avatar,
});
const accepted = (zestId: string, username: string, avatar = NO_AVATAR): LiveSendDirectoryEntry => ({
  ...identity(zestId, username, avatar),
  status: 'accepted',
});
const directoryOf = (...contacts: LiveSendDirectoryEntry[]): LiveSendDirectory => ({
  contacts,
  incomingRequests: [],
  outgoingRequests: [],
});

const ME = identity('abc001', 'Me');
const ADA = accepted('ada001', 'Ada');
const BOB = accepted('b0b001', 'Bob');
const STRANGER = identity('5e1f00', 'Stranger');
const DIRECTORY = directoryOf(ADA, BOB);

const message = (messageId: string, sender: LiveSendIdentity = ADA, text = `text ${messageId}`) =>
  ({ messageId, timestamp: 1_700_000_000_000, sender, text }) satisfies LiveSendReceivedEvent;

const authError = () => Object.assign(new Error('Zest realtime authentication failed.'), { code: 'auth' });
const invalidResponse = () =>
  Object.assign(new Error('Zest returned an invalid response.'), { code: 'invalid_response' });

/** The cloud session as the test sets it; it ends itself on an authentication failure, as the real one does. */
class FakeSession implements LiveSendSession {
  connectionState: CloudSessionConnectionState = {
    configured: true,
    connected: true,
    phase: 'connected',
    error: null,
    invalidApiKey: false,
  };
  generation = 1;
  accountId: string | null = ME.zestId;
  /** Whether a reported authentication failure ends the session. */
  invalidates = true;
  readonly reports: unknown[] = [];
  private readonly listeners = new Set<() => void>();

  private usable() {
    const c = this.connectionState;
    return c.configured && !c.invalidApiKey && c.phase !== 'connecting';
  }
  capture = (): CloudSessionToken | null =>
    this.usable() && this.accountId !== null ? { generation: this.generation, accountId: this.accountId } : null;
  isCurrent = (token: CloudSessionToken | null | undefined) =>
    token != null && this.usable() && token.generation === this.generation && token.accountId === this.accountId;
  reportAuthFailure = (error: unknown, token: CloudSessionToken | null | undefined) => {
    this.reports.push(error);
    if (!this.invalidates || !isCloudAuthenticationError(error) || !this.isCurrent(token)) return false;
    this.generation += 1;
    this.set({ connected: false, phase: 'error', invalidApiKey: true });
    return true;
  };
  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };
  set(change: Partial<CloudSessionConnectionState>) {
    this.connectionState = { ...this.connectionState, ...change };
    for (const listener of [...this.listeners]) listener();
  }
  switchAccount(accountId: string) {
    this.generation += 1;
    this.accountId = accountId;
    this.set({});
  }
}

type Call = ReturnType<typeof deferred<unknown>> & { name: string; args: unknown[] };

/** The client: every call waits until the test answers it. */
class FakeClient implements LiveSendClient {
  readonly calls: Call[] = [];
  readonly handlers: LiveSendRealtimeHandlers[] = [];
  avatarResets = 0;
  private readonly answered = new Set<Call>();

  private call<T>(name: string, ...args: unknown[]): Promise<T> {
    const d = deferred<unknown>();
    this.calls.push({ ...d, name, args });
    return d.promise as Promise<T>;
  }
  getProfile = () => this.call<LiveSendIdentity>('getProfile');
  getDirectory = () => this.call<LiveSendDirectory>('getDirectory');
  requestContact = (zestId: string) => this.call<LiveSendContactRequestResult>('requestContact', zestId);
  acceptContact = (zestId: string) => this.call<LiveSendDirectory>('acceptContact', zestId);
  declineContact = (zestId: string) => this.call<LiveSendDirectory>('declineContact', zestId);
  cancelContact = (zestId: string) => this.call<LiveSendDirectory>('cancelContact', zestId);
  removeContact = (zestId: string) => this.call<LiveSendDirectory>('removeContact', zestId);
  fetchAvatar = (zestId: string, version: number, animated: boolean) =>
    this.call<LiveSendAvatarAsset | null>('fetchAvatar', zestId, version, animated);
  issueRealtimeTicket = () => this.call<LiveSendRealtimeTicket>('issueRealtimeTicket');
  connectRealtime = (handlers: LiveSendRealtimeHandlers) => {
    this.handlers.push(handlers);
    return this.call<LiveSendRealtimeConnection>('connectRealtime');
  };
  resetAvatarCache = () => {
    this.avatarResets += 1;
  };

  next(name: string): Call {
    const call = this.calls.find((c) => c.name === name && !this.answered.has(c));
    if (!call) throw new Error(`no pending ${name}`);
    this.answered.add(call);
    return call;
  }
  count(name: string): number {
    return this.calls.filter((c) => c.name === name).length;
  }
  pending(name: string): number {
    return this.calls.filter((c) => c.name === name && !this.answered.has(c)).length;
  }
}

class FakeConnection implements LiveSendRealtimeConnection {
  state: LiveSendConnectionState = 'connected';
  closed = false;
  readonly sent: LiveSendSendRequest[] = [];
  readonly acks: ReturnType<typeof deferred<LiveSendSendAck>>[] = [];
  send(request: LiveSendSendRequest): Promise<LiveSendSendAck> {
    this.sent.push(request);
    const d = deferred<LiveSendSendAck>();
    this.acks.push(d);
    return d.promise;
  }
  close() {
    this.closed = true;
    this.state = 'disconnected';
  }
}

function setup(overrides: Partial<LiveSendRuntimeOptions> = {}, initially: { available?: boolean } = {}) {
  const session = new FakeSession();
  const client = new FakeClient();
  const toasts: AppToastInput[] = [];
  const copied: string[] = [];
  const pasted: string[] = [];
  const debugEvents: LiveSendDebugEvent[] = [];
  const storage = new MemoryStorage();
  const world = { available: initially.available ?? true, paneOpen: false, copyFails: false, views: 0 };
  let availableListener: () => void = () => undefined;
  const runtime = createLiveSendRuntime({
    client,
    session,
    available: () => world.available,
    subscribeAvailable: (listener) => {
      availableListener = listener;
      return () => undefined;
    },
    copyText: async (text) => {
      if (world.copyFails) throw new Error('clipboard refused');
      copied.push(text);
    },
    pasteText: (text) => pasted.push(text),
    isPaneOpen: () => world.paneOpen,
    onViewFriendRequests: () => {
      world.views += 1;
    },
    notify: (toast) => {
      toasts.push(toast);
      return toast.id ?? '';
    },
    debug: { ...NO_LIVE_SEND_DEBUG, record: (event) => debugEvents.push(event), correlationId: () => 'c-1' },
    storage,
    ...overrides,
  });
  const setAvailable = (value: boolean) => {
    world.available = value;
    availableListener();
  };
  const settings = () => {
    const value = runtime.getSnapshot().settings;
    if (value === undefined) throw new Error('no settings');
    return value;
  };
  const avatarCalls = () => client.calls.filter((c) => c.name === 'fetchAvatar').map((c) => c.args.join(' '));
  return {
    session,
    client,
    runtime,
    toasts,
    copied,
    pasted,
    debugEvents,
    storage,
    world,
    setAvailable,
    settings,
    avatarCalls,
  };
}
type Harness = ReturnType<typeof setup>;
type Running = Awaited<ReturnType<typeof running>>;

/** Answers the start's requests and opens the connection; the handlers of the connection. */
async function connect(
  h: Harness,
  { profile = ME, directory = DIRECTORY }: { profile?: LiveSendIdentity; directory?: LiveSendDirectory } = {},
) {
  h.client.next('getProfile').resolve(profile);
  h.client.next('getDirectory').resolve(directory);
  await settle();
  const connection = new FakeConnection();
  h.client.next('connectRealtime').resolve(connection);
  await settle();
  const handlers = h.client.handlers.at(-1);
  if (!handlers) throw new Error('not connected');
  return { connection, handlers };
}

async function running(overrides: Partial<LiveSendRuntimeOptions> = {}) {
  const h = setup(overrides);
  const link = await connect(h);
  return { ...h, ...link };
}

const receivedToasts = (h: Harness) => h.toasts.filter((t) => t.id?.startsWith('live-send-received-'));

describe('when Live Send runs', () => {
  it.each<[string, (h: Harness) => void]>([
    ['not in the build', (h) => h.setAvailable(false)],
    ['switched off', (h) => h.settings().onEnabledChange(false)],
    ['without a key', (h) => h.session.set({ configured: false, connected: false, phase: 'idle' })],
    ['with a rejected key', (h) => h.session.set({ invalidApiKey: true, connected: false, phase: 'error' })],
    ['while the session is offline', (h) => h.session.set({ connected: false, phase: 'offline' })],
  ])('stops %s', async (_name, stop) => {
    const h = await running();
    stop(h);
    const snapshot = h.runtime.getSnapshot();
    expect(snapshot.runtimeEnabled).toBe(false);
    expect(h.connection.closed).toBe(true);
    expect(snapshot.settings?.onAcceptContact).toBeUndefined();
    expect(snapshot.settings?.busy ?? true).toBe(true);
  });

  it('offers no settings when the build has no Live Send, and starts once it does', async () => {
    const h = setup({}, { available: false });
    expect(h.runtime.getSnapshot().settings).toBeUndefined();
    expect(h.client.count('getProfile')).toBe(0);
    h.setAvailable(true);
    await connect(h);
    expect(h.runtime.getSnapshot()).toMatchObject({ runtimeEnabled: true, settings: { connectionState: 'connected' } });
  });

  it('reads the switch from storage and keeps it there', async () => {
    const storage = new MemoryStorage();
    storage.setItem(LIVE_SEND_ENABLED_STORAGE_KEY, '0');
    const h = setup({ storage });
    expect(h.client.count('getProfile')).toBe(0);
    expect(h.settings()).toMatchObject({ enabled: false, runtimeEnabled: false });
    h.settings().onEnabledChange(true);
    expect(storage.getItem(LIVE_SEND_ENABLED_STORAGE_KEY)).toBe('1');
    await connect(h);
    expect(h.settings()).toMatchObject({ enabled: true, runtimeEnabled: true, connected: true });
  });

  it('still follows the switch when storage refuses it', async () => {
    const refusing = {
      getItem: () => null,
      setItem: () => {
        throw new Error('full');
      },
    };
    const h = await running({ storage: refusing });
    h.settings().onEnabledChange(false);
    expect(h.settings()).toMatchObject({ enabled: false, runtimeEnabled: false });
  });
});

describe('starting', () => {
  it('asks for the profile and the directory together, then connects and shows both', async () => {
    const h = setup();
    expect(h.settings()).toMatchObject({ loading: true, connectionState: 'connecting' });
    expect([h.client.pending('getProfile'), h.client.pending('getDirectory')]).toEqual([1, 1]);
    const { handlers } = await connect(h);
    handlers.onPresenceSnapshot?.(['ada001']);
    expect(h.settings()).toMatchObject({
      loading: false,
      profile: ME,
      directory: DIRECTORY,
      connected: true,
      error: null,
      directoryError: null,
      busy: false,
    });
    expect(h.runtime.getSnapshot().pickerContacts.map((c) => [c.zestId, c.online])).toEqual([
      ['ada001', true],
      ['b0b001', false],
    ]);
  });

  it.each([
    ['its message', invalidResponse(), 'Zest returned an invalid response.'],
    ['the fallback when it has none', {}, LIVE_SEND_UNAVAILABLE],
  ])('does not connect after the profile failed, and shows %s', async (_name, failure, shown) => {
    const h = setup();
    h.client.next('getProfile').reject(failure);
    h.client.next('getDirectory').resolve(DIRECTORY);
    await settle();
    expect(h.client.count('connectRealtime')).toBe(0);
    expect(h.session.reports).toEqual([failure]);
    expect(h.settings()).toMatchObject({
      profile: null,
      directory: DIRECTORY,
      error: shown,
      errorSource: 'profile',
      connectionState: 'disconnected',
      loading: false,
    });
  });

  it.each([
    ['the session keeps the key', false, { runtimeEnabled: false, connectionState: 'disconnected' }],
    ['the session ends', true, { runtimeEnabled: false, connectionState: 'idle' }],
  ])('does not connect when the directory refused the key and %s', async (_name, invalidates, expected) => {
    const h = setup();
    h.session.invalidates = invalidates;
    const failure = authError();
    h.client.next('getProfile').resolve(ME);
    h.client.next('getDirectory').reject(failure);
    await settle();
    expect(h.client.count('connectRealtime')).toBe(0);
    expect(h.session.reports).toEqual([failure]);
    expect(h.settings()).toMatchObject({ ...expected, runtimeEnabled: !invalidates });
    if (!invalidates) expect(h.settings().directoryError).toBe('Zest realtime authentication failed.');
  });

  it('connects with a stale-data warning when the directory failed otherwise', async () => {
    const h = setup();
    h.client.next('getProfile').resolve(ME);
    h.client.next('getDirectory').reject(invalidResponse());
    await settle();
    h.client.next('connectRealtime').resolve(new FakeConnection());
    await settle();
    expect(h.settings()).toMatchObject({
      profile: ME,
      directory: null,
      directoryError: 'Zest returned an invalid response.',
      connected: true,
      error: null,
    });
  });

  it('reports a failed connection and stays disconnected', async () => {
    const h = setup();
    h.client.next('getProfile').resolve(ME);
    h.client.next('getDirectory').resolve(DIRECTORY);
    await settle();
    const failure = Object.assign(new Error('Zest realtime is disconnected.'), { code: 'realtime_unavailable' });
    h.client.next('connectRealtime').reject(failure);
    await settle();
    expect(h.session.reports).toEqual([failure]);
    expect(h.settings()).toMatchObject({
      connectionState: 'disconnected',
      error: 'Zest realtime is disconnected.',
      errorSource: 'connection',
      directory: DIRECTORY,
    });
  });

  it('closes a connection that opens after the account changed', async () => {
    const h = setup();
    h.client.next('getProfile').resolve(ME);
    h.client.next('getDirectory').resolve(DIRECTORY);
    await settle();
    h.session.switchAccount('abc002');
    const late = new FakeConnection();
    h.client.next('connectRealtime').resolve(late);
    await settle();
    expect(late.closed).toBe(true);
    expect(h.settings()).toMatchObject({ profile: null, connectionState: 'connecting' });
  });

  it('starts again from nothing when the key moves to another account', async () => {
    const h = await running();
    h.handlers.onPresenceSnapshot?.(['ada001']);
    h.handlers.onReceived?.(message('m1', { ...ADA, avatar: avatarV(3) }));
    h.client
      .next('fetchAvatar')
      .resolve({ hasAvatar: true, data: 'data:image/png;base64,QQ==', contentType: 'image/png' });
    await settle();
    const [card] = h.runtime.getSnapshot().paneItems;
    if (!card) throw new Error('no card');
    expect(h.runtime.paneAvatar(card)).not.toBeNull();
    const epoch = h.runtime.getSnapshot().runtimeEpoch;
    const resets = h.client.avatarResets;

    h.session.switchAccount('abc002');
    expect(h.connection.closed).toBe(true);
    expect(h.client.avatarResets).toBe(resets + 1);
    expect(h.runtime.getSnapshot()).toMatchObject({ runtimeEpoch: epoch + 1, unreadCount: 0, paneItems: [] });
    expect(h.settings()).toMatchObject({ profile: null, directory: null, presence: new Set() });
    expect(h.runtime.paneAvatar(card)).toBeNull();

    // Whatever the old connection still says is not heard.
    h.handlers.onReceived?.(message('m2'));
    h.handlers.onPresence?.({ zestId: 'ada001', online: true });
    expect(h.runtime.getSnapshot().paneItems).toEqual([]);

    await connect(h);
    expect(h.client.count('getProfile')).toBe(2);
    expect(h.settings()).toMatchObject({ connected: true, presence: new Set() });
  });
});

describe('realtime events', () => {
  it('follows presence and the connection state', async () => {
    const h = await running();
    h.handlers.onPresenceSnapshot?.(['ada001', 'b0b001']);
    h.handlers.onPresence?.({ zestId: 'ada001', online: false });
    expect([...h.settings().presence]).toEqual(['b0b001']);
    h.handlers.onStateChange?.('reconnecting');
    expect(h.settings()).toMatchObject({ connectionState: 'reconnecting', connected: false });
    h.handlers.onStateChange?.('revoked');
    expect(h.settings().connectionState).toBe('revoked');
  });

  it('stores a directory that comes with the event, and reloads when none does', async () => {
    const h = await running();
    const next = directoryOf(ADA);
    h.handlers.onPresenceSnapshot?.(['ada001', 'b0b001']);
    h.handlers.onDirectoryChanged?.({ directory: next });
    expect(h.settings()).toMatchObject({ directory: next, presence: new Set(['ada001']) });

    h.handlers.onDirectoryChanged?.({});
    h.client.next('getDirectory').reject(invalidResponse());
    await settle();
    expect(h.settings()).toMatchObject({ directory: next, directoryError: 'Zest returned an invalid response.' });
    h.handlers.onDirectoryChanged?.({});
    h.client.next('getDirectory').resolve(DIRECTORY);
    await settle();
    expect(h.settings()).toMatchObject({ directory: DIRECTORY, directoryError: null });
  });

  it.each([
    ['request_received', 'Friend request', 'Ann Lee sent you a friend request.', true],
    ['request_accepted', 'Friend request accepted', 'Ann Lee accepted your friend request.', false],
    ['request_declined', 'Friend request declined', 'Ann Lee declined your friend request.', false],
  ] as const)('raises a toast for %s', async (type, title, text, hasView) => {
    const h = await running();
    h.handlers.onDirectoryChanged?.({ directory: DIRECTORY, change: { type, actor: identity('abcdef', ' Ann Lee ') } });
    expect(h.toasts).toHaveLength(1);
    const toast = h.toasts[0];
    expect(toast).toMatchObject({ id: `live-send-relationship-${type}-abcdef`, title, message: text });
    expect(toast?.action?.label).toBe(hasView ? 'View' : undefined);
    toast?.action?.onInvoke();
    expect(h.world.views).toBe(hasView ? 1 : 0);
  });

  it('names a blank-named actor by Zest ID, offers no View without a requests view, and skips bad changes', async () => {
    const h = await running({ onViewFriendRequests: undefined });
    const actor = { ...identity('abcdef', 'x'), username: '   ' };
    h.handlers.onDirectoryChanged?.({ directory: DIRECTORY, change: { type: 'request_received', actor } });
    expect(h.toasts[0]).toMatchObject({ message: 'abcdef sent you a friend request.' });
    expect(h.toasts[0]?.action).toBeUndefined();
    const bad = { type: 'request_sent', actor } as unknown as LiveSendDirectoryChangedEvent['change'];
    h.handlers.onDirectoryChanged?.({ directory: DIRECTORY, change: bad });
    h.handlers.onDirectoryChanged?.({
      directory: DIRECTORY,
      change: { type: 'request_accepted', actor: { ...actor, zestId: ' ' } },
    });
    expect(h.toasts).toHaveLength(1);
  });
});

describe('receiving', () => {
  it('shows one card and one toast for a message delivered twice', async () => {
    const h = await running();
    h.handlers.onReceived?.(message('m1'));
    h.handlers.onReceived?.(message('m1'));
    expect(h.runtime.getSnapshot()).toMatchObject({ unreadCount: 1, paneItems: [{ id: 'm1', text: 'text m1' }] });
    expect(receivedToasts(h)).toHaveLength(1);
    expect(receivedToasts(h)[0]).toMatchObject({ id: 'live-send-received-m1', title: 'Live Send from Ada' });
  });

  it.each([
    ['200 characters', 'z'.repeat(200), `${'z'.repeat(117)}...`],
    ['only spaces', '     ', 'Received a temporary message.'],
  ])('previews a text of %s', async (_name, text, preview) => {
    const h = await running();
    h.handlers.onReceived?.(message('m1', ADA, text));
    expect(receivedToasts(h)[0]?.message).toBe(preview);
    expect(h.runtime.getSnapshot().paneItems[0]?.text).toBe(text);
  });

  it('keeps the unread count at zero while the pane is open, and clears it when the pane opens', async () => {
    const h = await running();
    h.handlers.onReceived?.(message('m1'));
    expect(h.runtime.openPane()).toBe(true);
    expect(h.runtime.getSnapshot().unreadCount).toBe(0);
    h.world.paneOpen = true;
    h.handlers.onReceived?.(message('m2'));
    expect(h.runtime.getSnapshot()).toMatchObject({ unreadCount: 0, paneItems: [{ id: 'm1' }, { id: 'm2' }] });
    h.runtime.dismiss('m1');
    expect(h.runtime.getSnapshot().paneItems.map((i) => i.id)).toEqual(['m2']);
    h.runtime.clear();
    h.handlers.onReceived?.(message('m1'));
    expect(h.runtime.getSnapshot().paneItems.map((i) => i.id)).toEqual(['m1']);
  });

  it('refuses to open the pane while not running', () => {
    const h = setup();
    h.setAvailable(false);
    expect(h.runtime.openPane()).toBe(false);
  });

  it('copies and pastes from the toast, and says so when the copy fails', async () => {
    const h = await running();
    h.handlers.onReceived?.(message('m1', ADA, 'hello'));
    const [copy, paste] = receivedToasts(h)[0]?.actions ?? [];
    expect([copy?.label, paste?.label]).toEqual(['Copy', 'Paste']);
    copy?.onInvoke();
    paste?.onInvoke();
    await settle();
    expect([h.copied, h.pasted]).toEqual([['hello'], ['hello']]);

    h.world.copyFails = true;
    copy?.onInvoke();
    await settle();
    expect(h.toasts.at(-1)).toMatchObject({ message: 'Live Send text could not be copied.', kind: 'error' });
  });

  it('does nothing from a toast whose session is over', async () => {
    const h = await running();
    h.handlers.onReceived?.(message('m1', ADA, 'hello'));
    h.handlers.onDirectoryChanged?.({ directory: DIRECTORY, change: { type: 'request_received', actor: STRANGER } });
    h.session.switchAccount('abc002');
    for (const toast of h.toasts)
      for (const action of [...(toast.actions ?? []), ...(toast.action ? [toast.action] : [])]) action.onInvoke();
    await settle();
    expect([h.copied, h.pasted, h.world.views]).toEqual([[], [], 0]);
  });

  it('hands names and texts on exactly as they came', async () => {
    const markup = '<img src=x onerror="alert(1)">';
    const sender = accepted('ada001', `${markup} Ada`);
    const h = setup();
    const { handlers } = await connect(h, { directory: directoryOf(sender) });
    handlers.onReceived?.(message('m1', sender, `<b>${markup}</b>`));
    expect(receivedToasts(h)[0]).toMatchObject({ title: `Live Send from ${markup} Ada`, message: `<b>${markup}</b>` });
    expect(h.runtime.getSnapshot().paneItems[0]).toMatchObject({ fromName: `${markup} Ada`, text: `<b>${markup}</b>` });
    expect(h.runtime.getSnapshot().pickerContacts[0]).toMatchObject({ name: `${markup} Ada` });
  });
});

describe('a sender who is not a contact', () => {
  it.each([
    ['dropped when the fresh directory still lacks them', DIRECTORY, 0],
    ['accepted when they became a contact meanwhile', directoryOf(ADA, BOB, accepted(STRANGER.zestId, 'Stranger')), 1],
  ])('is %s', async (_name, fresh, cards) => {
    const h = await running();
    h.handlers.onReceived?.(message('m1', STRANGER));
    expect(h.runtime.getSnapshot().paneItems).toEqual([]);
    expect(h.client.pending('getDirectory')).toBe(1);
    h.client.next('getDirectory').resolve(fresh);
    await settle();
    expect(h.client.pending('getDirectory')).toBe(0);
    expect(h.runtime.getSnapshot().paneItems).toHaveLength(cards);
    expect(receivedToasts(h)).toHaveLength(cards);
  });

  it('is dropped when the directory cannot be read again', async () => {
    const h = await running();
    h.handlers.onReceived?.(message('m1', STRANGER));
    h.client.next('getDirectory').reject(invalidResponse());
    await settle();
    expect(h.runtime.getSnapshot().paneItems).toEqual([]);
    expect(h.toasts).toEqual([]);
  });

  it('costs at most two directory reads for a burst, and each message is shown once', async () => {
    const h = await running();
    for (const id of ['m1', 'm2', 'm1', 'm3']) h.handlers.onReceived?.(message(id, STRANGER));
    expect(h.client.pending('getDirectory')).toBe(1);
    h.client.next('getDirectory').resolve(DIRECTORY);
    await settle();
    // m2 and m3 came while the first read ran, which might predate their sender's acceptance.
    expect(h.client.pending('getDirectory')).toBe(1);
    h.client.next('getDirectory').resolve(directoryOf(ADA, accepted(STRANGER.zestId, 'Stranger')));
    await settle();
    expect(h.client.count('getDirectory')).toBe(3);
    expect(h.runtime.getSnapshot().paneItems.map((i) => i.id)).toEqual(['m2', 'm3']);
  });
});

describe('sending', () => {
  const ada = () => ({ id: 'ada001', name: 'Ada', username: 'Ada', zestId: 'ada001', avatar: NO_AVATAR, online: true });

  it('sends through the connection and returns the acknowledgement', async () => {
    const h = await running();
    const sending = h.runtime.send(ada(), 'hi');
    expect(h.connection.sent).toEqual([{ recipientZestId: 'ada001', text: 'hi' }]);
    const ack: LiveSendSendAck = { ok: false, code: 'not_contact', message: 'Recipient is not an accepted contact.' };
    h.connection.acks[0]?.resolve(ack);
    expect(await sending).toEqual({ superseded: false, ack });
    expect(h.session.reports).toEqual([]);
  });

  it.each<[string, (h: Running) => void]>([
    [
      'the connection is reconnecting',
      (h) => {
        h.connection.state = 'reconnecting';
        h.handlers.onStateChange?.('reconnecting');
      },
    ],
    ['Live Send is switched off', (h) => h.settings().onEnabledChange(false)],
  ])('fails as disconnected while %s, and logs an offline send', async (_name, pause) => {
    const h = await running();
    pause(h);
    await expect(h.runtime.send(ada(), 'hi')).rejects.toMatchObject({
      code: 'realtime_unavailable',
      message: LIVE_SEND_DISCONNECTED,
    });
    expect(h.connection.sent).toEqual([]);
    expect(h.debugEvents).toEqual([
      expect.objectContaining({
        phase: 'start',
        operation: 'message.send',
        method: 'EMIT',
        route: '/zest/liveSend:send',
      }),
      expect.objectContaining({ phase: 'finish', code: 'offline', message: 'Network unavailable.', durationMs: 0 }),
    ]);
  });

  it('is superseded when the account changes before the acknowledgement', async () => {
    const h = await running();
    const sending = h.runtime.send(ada(), 'hi');
    h.session.switchAccount('abc002');
    h.connection.acks[0]?.resolve({ ok: true, messageId: 'x', deliveredSessions: 1 });
    expect(isSuperseded(await sending)).toBe(true);
  });

  it('reports an acknowledgement or a throw that refuses the key', async () => {
    const h = await running();
    h.session.invalidates = false;
    const refused = { ok: false, code: 'auth', message: 'x' } as unknown as LiveSendSendAck;
    const first = h.runtime.send(ada(), 'a');
    h.connection.acks[0]?.resolve(refused);
    expect(await first).toEqual({ superseded: false, ack: refused });
    const second = h.runtime.send(ada(), 'b');
    const thrown = authError();
    h.connection.acks[1]?.reject(thrown);
    await expect(second).rejects.toBe(thrown);
    expect(h.session.reports).toEqual([refused, thrown]);
  });
});

describe('directory actions', () => {
  it('runs one action: busy while it runs, then the returned directory', async () => {
    const h = await running();
    const next = directoryOf(ADA);
    const removing = h.settings().onRemoveContact?.('b0b001');
    expect(h.settings().busy).toBe(true);
    h.client.next('removeContact').resolve(next);
    expect(await removing).toEqual({ superseded: false });
    expect(h.settings()).toMatchObject({ busy: false, directory: next, actionError: null });
  });

  it.each([
    ['accept', 'acceptContact', 'Zest returned an invalid response.'],
    ['request', 'requestContact', null],
  ] as const)('shows a failed %s as the action error only when it is not a request', async (kind, call, shown) => {
    const h = await running();
    const settings = h.settings();
    const run = kind === 'accept' ? settings.onAcceptContact : settings.onRequestContact;
    const failure = invalidResponse();
    const pending = run?.('ada001');
    h.client.next(call).reject(failure);
    await expect(pending).rejects.toBe(failure);
    expect(h.session.reports).toEqual([failure]);
    expect(h.settings()).toMatchObject({ busy: false, actionError: shown });
  });

  it('drops the answer of an action once another started or the account changed', async () => {
    const h = await running();
    const first = h.settings().onDeclineContact?.('ada001');
    const second = h.settings().onCancelContact?.('b0b001');
    h.client.next('declineContact').resolve(directoryOf());
    expect(isSuperseded(await first)).toBe(true);
    expect(h.settings()).toMatchObject({ busy: true, directory: DIRECTORY });

    h.session.switchAccount('abc002');
    h.client.next('cancelContact').reject(invalidResponse());
    expect(isSuperseded(await second)).toBe(true);
    // The new account's runtime starts with no action running.
    expect(h.settings()).toMatchObject({ actionError: null, busy: false, runtimeEnabled: true });
  });

  it('refuses an action while Live Send does not run', async () => {
    const h = await running();
    const accept = h.settings().onAcceptContact;
    h.settings().onEnabledChange(false);
    await expect(accept?.('ada001')).rejects.toMatchObject({ message: 'Live Send is disabled.' });
  });

  it('copies the own Zest ID, and says so when it cannot', async () => {
    const h = await running();
    await h.settings().onCopyZestId();
    expect(h.copied).toEqual(['abc001']);
    h.world.copyFails = true;
    await expect(h.settings().onCopyZestId()).rejects.toMatchObject({ message: 'Zest ID could not be copied.' });
  });
});

describe('avatars', () => {
  it('loads the profile, contact and sender pictures and shows them once they arrive', async () => {
    const h = setup();
    let published = 0;
    h.runtime.subscribe(() => (published += 1));
    const withPicture = accepted('ada001', 'Ada', avatarV(2));
    await connect(h, { profile: identity('abc001', 'Me', avatarV(1, true)), directory: directoryOf(withPicture, BOB) });
    expect(h.avatarCalls()).toEqual(['abc001 1 true', 'ada001 2 false']);
    const contact = h.runtime.getSnapshot().pickerContacts[0];
    if (!contact) throw new Error('no contact');
    expect(h.runtime.pickerAvatar(contact)).toBeNull();
    const before = published;
    h.client.next('fetchAvatar');
    h.client
      .next('fetchAvatar')
      .resolve({ hasAvatar: true, data: 'data:image/png;base64,QQ==', contentType: 'image/png' });
    await settle();
    expect(published).toBe(before + 1);
    expect(h.runtime.pickerAvatar(contact)).toBe('data:image/png;base64,QQ==');
    expect(h.settings().avatarSource(withPicture)).toBe('data:image/png;base64,QQ==');
  });

  it('reports a failed picture to the session', async () => {
    const h = setup();
    h.session.invalidates = false;
    await connect(h, { directory: directoryOf(accepted('ada001', 'Ada', avatarV(2))) });
    const failure = authError();
    h.client.next('fetchAvatar').reject(failure);
    await settle();
    expect(h.session.reports).toEqual([failure]);
  });
});
