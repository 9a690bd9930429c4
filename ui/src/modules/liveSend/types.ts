/*
 * Live Send's shapes, as the page holds them once the client has checked an answer or the
 * realtime connection has checked an event. Nothing from the network reaches the runtime or a
 * view in any other form.
 */

/** What the service tells about a user's avatar; only checked members are kept. */
export interface LiveSendAvatarMetadata {
  hasAvatar: boolean;
  contentType: string | null;
  /** A positive safe integer. */
  version?: number;
  animated?: boolean;
}

export interface LiveSendIdentity {
  /** Six lower-case hexadecimal characters. */
  zestId: string;
  /** Not blank; kept untrimmed. */
  username: string;
  avatar: LiveSendAvatarMetadata;
}

export type LiveSendEntryStatus = 'accepted' | 'pending';

export interface LiveSendDirectoryEntry extends LiveSendIdentity {
  status: LiveSendEntryStatus;
  /** Present on requests. */
  requestedAt?: string;
}

export interface LiveSendDirectory {
  contacts: LiveSendDirectoryEntry[];
  incomingRequests: LiveSendDirectoryEntry[];
  outgoingRequests: LiveSendDirectoryEntry[];
}

export interface LiveSendContactRequestResult {
  request: LiveSendDirectoryEntry;
  directory: LiveSendDirectory;
}

export interface LiveSendRealtimeTicket {
  ticket: string;
  socketOrigin: string;
  namespace: '/zest';
  path: '/socket.io';
  expiresAt: string;
}

export interface LiveSendAvatarAsset {
  hasAvatar: true;
  /** "data:" + content type + ";base64," + the bytes. */
  data: string;
  contentType: string;
}

export type LiveSendConnectionState = 'idle' | 'connecting' | 'connected' | 'reconnecting' | 'disconnected' | 'revoked';

export const LIVE_SEND_SEND_FAILURE_CODES = [
  'recipient_offline',
  'not_contact',
  'payload_too_large',
  'rate_limited',
  'delivery_unknown',
] as const;
export type LiveSendSendFailureCode = (typeof LIVE_SEND_SEND_FAILURE_CODES)[number];

export type LiveSendSendAck =
  | { ok: true; messageId: string; deliveredSessions: number }
  | { ok: false; code: LiveSendSendFailureCode; message: string };

export interface LiveSendSendRequest {
  recipientZestId: string;
  text: string;
}

export interface LiveSendPresenceEvent {
  zestId: string;
  online: boolean;
}

export const LIVE_SEND_CHANGE_TYPES = ['request_received', 'request_accepted', 'request_declined'] as const;
export type LiveSendChangeType = (typeof LIVE_SEND_CHANGE_TYPES)[number];

export interface LiveSendDirectoryChangedEvent {
  directory?: LiveSendDirectory;
  change?: { type: LiveSendChangeType; actor: LiveSendIdentity };
}

export interface LiveSendReceivedEvent {
  messageId: string;
  timestamp: string | number;
  sender: LiveSendIdentity;
  text: string;
}

export interface LiveSendRealtimeHandlers {
  onPresenceSnapshot?(onlineZestIds: string[]): void;
  onPresence?(event: LiveSendPresenceEvent): void;
  onDirectoryChanged?(event: LiveSendDirectoryChangedEvent): void;
  onReceived?(event: LiveSendReceivedEvent): void;
  onStateChange?(state: LiveSendConnectionState): void;
}

export interface LiveSendRealtimeConnection {
  readonly state: LiveSendConnectionState;
  /** Never rejects: what cannot be confirmed is a "delivery_unknown" failure. */
  send(request: LiveSendSendRequest): Promise<LiveSendSendAck>;
  /** Idempotent; nothing that arrives afterwards has an effect. */
  close(): void;
}

/** The page's one client of the Live Send commands; every failure is a `LiveSendClientError`. */
export interface LiveSendClient {
  getProfile(): Promise<LiveSendIdentity>;
  getDirectory(): Promise<LiveSendDirectory>;
  requestContact(zestId: string): Promise<LiveSendContactRequestResult>;
  acceptContact(zestId: string): Promise<LiveSendDirectory>;
  declineContact(zestId: string): Promise<LiveSendDirectory>;
  cancelContact(zestId: string): Promise<LiveSendDirectory>;
  removeContact(zestId: string): Promise<LiveSendDirectory>;
  /** Null when the user has no avatar. */
  fetchAvatar(zestId: string, version: number, animated: boolean): Promise<LiveSendAvatarAsset | null>;
  issueRealtimeTicket(): Promise<LiveSendRealtimeTicket>;
  connectRealtime(handlers: LiveSendRealtimeHandlers): Promise<LiveSendRealtimeConnection>;
  resetAvatarCache(): void;
}

/*
 * The network debug log's view of Live Send. The log itself (its sanitizing and storage) lives
 * elsewhere; Live Send only says what happened, with the subsystem "live-send" implied.
 */
export type LiveSendDebugPhase = 'start' | 'finish' | 'event';

export interface LiveSendDebugEvent {
  transport: 'http' | 'socket.io';
  phase: LiveSendDebugPhase;
  operation: string;
  correlationId?: string;
  method?: string;
  route?: string;
  status?: number | null;
  code?: string;
  message?: string;
  durationMs?: number;
  /** Never a Zest ID, a ticket or a text. */
  metadata?: Record<string, string | number | boolean | null>;
}

export interface LiveSendDebugRecorder {
  record(event: LiveSendDebugEvent): void;
  correlationId(): string;
  /** Runs a request between a "start" and a "finish" event; answers or throws what `run` does. */
  trace<T>(event: Omit<LiveSendDebugEvent, 'phase'>, run: () => Promise<T>): Promise<T>;
}

/** Records nothing: the pad without a debug log. */
export const NO_LIVE_SEND_DEBUG: LiveSendDebugRecorder = Object.freeze({
  record: () => undefined,
  correlationId: () => '00000000-0000-4000-8000-000000000000',
  trace: <T>(_event: Omit<LiveSendDebugEvent, 'phase'>, run: () => Promise<T>) => run(),
});

/* What the runtime shows: the picker, the pane, and the settings (contacts panel, Connect switch). */

/** A received text, as a card of the pane. */
export interface LiveSendItem {
  id: string;
  fromUserId: string;
  fromZestId: string;
  fromName: string;
  fromUsername: string;
  fromAvatar: LiveSendAvatarMetadata;
  text: string;
  /** Milliseconds since the epoch. */
  receivedAt: number;
}

/** A row of the recipient picker. */
export interface LiveSendContact {
  id: string;
  name: string;
  username: string;
  zestId: string;
  avatar: LiveSendAvatarMetadata;
  online: boolean;
}

/** An action or send whose answer came after the epoch, the session or another action moved on. */
export interface LiveSendSuperseded {
  superseded: true;
}
export const LIVE_SEND_SUPERSEDED: LiveSendSuperseded = Object.freeze({ superseded: true });
export const isSuperseded = (value: unknown): value is LiveSendSuperseded =>
  typeof value === 'object' && value !== null && (value as Partial<LiveSendSuperseded>).superseded === true;

/** A directory action: done, or superseded. Failures reject with an error that has a `message`. */
export type LiveSendActionOutcome = { superseded: false } | LiveSendSuperseded;

/** A send: the acknowledgement, or superseded. Errors reject with a `code` and a `message`. */
export type LiveSendSendOutcome = { superseded: false; ack: LiveSendSendAck } | LiveSendSuperseded;

export type LiveSendErrorSource = 'profile' | 'connection';

/** The settings interface: the contacts panel and the Connect tab's Live Send switch read this. */
export interface LiveSendSettings {
  profile: LiveSendIdentity | null;
  directory: LiveSendDirectory | null;
  presence: ReadonlySet<string>;
  /** Present only while the runtime is enabled. */
  onRequestContact?: (zestId: string) => Promise<LiveSendActionOutcome>;
  onAcceptContact?: (zestId: string) => Promise<LiveSendActionOutcome>;
  onDeclineContact?: (zestId: string) => Promise<LiveSendActionOutcome>;
  onCancelContact?: (zestId: string) => Promise<LiveSendActionOutcome>;
  onRemoveContact?: (zestId: string) => Promise<LiveSendActionOutcome>;
  /** Rejects with "Zest ID could not be copied." */
  onCopyZestId: () => Promise<void>;
  /** The device's preference (the switch). */
  enabled: boolean;
  onEnabledChange: (enabled: boolean) => void;
  /** The runtime runs: available, switched on, and the cloud session connected. */
  runtimeEnabled: boolean;
  runtimeEpoch: number;
  /** A data URL once the avatar is loaded; null while initials stand in. */
  avatarSource: (identity: Pick<LiveSendIdentity, 'zestId' | 'avatar'>) => string | null;
  loading: boolean;
  /** An action is running, or the runtime is not enabled. */
  busy: boolean;
  connected: boolean;
  connectionState: LiveSendConnectionState;
  error: string | null;
  errorSource: LiveSendErrorSource | null;
  directoryError: string | null;
  actionError: string | null;
  /** The cloud session is configured (a key is stored and not marked invalid). */
  configured: boolean;
  /** The cloud session's own state, for the Connect row's offline and disconnected texts. */
  cloudOffline: boolean;
  cloudConnected: boolean;
  onRefreshDirectory: () => Promise<void>;
}

export interface LiveSendSnapshot {
  runtimeEnabled: boolean;
  runtimeEpoch: number;
  /** For the title bar's badge. */
  unreadCount: number;
  pickerContacts: LiveSendContact[];
  paneItems: LiveSendItem[];
  /** Absent when Live Send is not in the build or an update is required. */
  settings: LiveSendSettings | undefined;
}

/** The runtime as the views use it; snapshots are replaced as a whole on every change. */
export interface LiveSendRuntime {
  subscribe(listener: () => void): () => void;
  getSnapshot(): LiveSendSnapshot;
  /** Clears the unread count; refused (false) unless the runtime is enabled. */
  openPane(): boolean;
  send(contact: LiveSendContact, text: string): Promise<LiveSendSendOutcome>;
  dismiss(id: string): void;
  clear(): void;
  refreshDirectory(): Promise<void>;
  pickerAvatar(contact: LiveSendContact): string | null;
  paneAvatar(item: LiveSendItem): string | null;
  dispose(): void;
}
