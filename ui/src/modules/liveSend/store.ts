/*
 * What the Live Send runtime knows at one moment: who the user is, their contacts and who of
 * them is online, the texts received so far and the connection's state. Every change makes a
 * new state; nothing here is ever changed in place, so a view holding an older state keeps a
 * consistent picture of it.
 */
import type {
  LiveSendConnectionState,
  LiveSendContact,
  LiveSendDirectory,
  LiveSendIdentity,
  LiveSendItem,
  LiveSendReceivedEvent,
} from './types';

/** The pane is a scratchpad, not an archive: the oldest texts make way for new ones. */
export const LIVE_SEND_MAX_RECEIVED_CARDS = 250;
/** Enough to recognize a redelivery long after its card scrolled out of the pane. */
export const LIVE_SEND_MAX_SEEN_MESSAGE_IDS = 500;
/** Toast previews stay on one short line. */
export const LIVE_SEND_PREVIEW_MAX_CHARS = 120;
export const LIVE_SEND_EMPTY_PREVIEW = 'Received a temporary message.';

export interface LiveSendStoreState {
  profile: LiveSendIdentity | null;
  directory: LiveSendDirectory | null;
  /** Zest IDs of the contacts online now. */
  presence: ReadonlySet<string>;
  /** Oldest first. */
  receivedCards: readonly LiveSendItem[];
  /** Never more than the number of cards. */
  unreadCount: number;
  /** In arrival order, oldest first. */
  seenMessageIds: readonly string[];
  connectionState: LiveSendConnectionState;
}

export const INITIAL_LIVE_SEND_STORE: LiveSendStoreState = Object.freeze({
  profile: null,
  directory: null,
  presence: new Set<string>(),
  receivedCards: [],
  unreadCount: 0,
  seenMessageIds: [],
  connectionState: 'idle',
});

export function storeProfile(state: LiveSendStoreState, profile: LiveSendIdentity | null): LiveSendStoreState {
  return { ...state, profile };
}

export const isAcceptedContact = (directory: LiveSendDirectory | null, zestId: string): boolean =>
  directory?.contacts.some((contact) => contact.zestId === zestId) ?? false;

/** Someone removed as a contact is no longer shown online, whatever presence said last. */
export function storeDirectory(state: LiveSendStoreState, directory: LiveSendDirectory | null): LiveSendStoreState {
  const presence = new Set([...state.presence].filter((zestId) => isAcceptedContact(directory, zestId)));
  return { ...state, directory, presence };
}

export function replacePresence(state: LiveSendStoreState, onlineZestIds: Iterable<string>): LiveSendStoreState {
  return { ...state, presence: new Set(onlineZestIds) };
}

export function setPresence(state: LiveSendStoreState, zestId: string, online: boolean): LiveSendStoreState {
  if (state.presence.has(zestId) === online) return state;
  const presence = new Set(state.presence);
  if (online) presence.add(zestId);
  else presence.delete(zestId);
  return { ...state, presence };
}

export function setConnectionState(
  state: LiveSendStoreState,
  connectionState: LiveSendConnectionState,
): LiveSendStoreState {
  return state.connectionState === connectionState ? state : { ...state, connectionState };
}

export const hasSeenMessage = (state: LiveSendStoreState, messageId: string): boolean =>
  state.seenMessageIds.includes(messageId);

/** The event's own time when it reads as one, else the moment it arrived. */
export function receivedAt(timestamp: unknown, now: number): number {
  if (typeof timestamp === 'number') return Number.isFinite(timestamp) ? timestamp : now;
  if (typeof timestamp === 'string') {
    const parsed = Date.parse(timestamp);
    return Number.isNaN(parsed) ? now : parsed;
  }
  return now;
}

export function receivedItem(event: LiveSendReceivedEvent, now: number): LiveSendItem {
  const { sender } = event;
  return {
    id: event.messageId,
    fromUserId: sender.zestId,
    fromZestId: sender.zestId,
    fromName: sender.username,
    fromUsername: sender.username,
    fromAvatar: sender.avatar,
    text: event.text,
    receivedAt: receivedAt(event.timestamp, now),
  };
}

/** The new state and the card it added; no card for a message already seen. */
export function receiveMessage(
  state: LiveSendStoreState,
  event: LiveSendReceivedEvent,
  now: number,
): { state: LiveSendStoreState; item: LiveSendItem | null } {
  if (hasSeenMessage(state, event.messageId)) return { state, item: null };
  const item = receivedItem(event, now);
  const receivedCards = [...state.receivedCards, item].slice(-LIVE_SEND_MAX_RECEIVED_CARDS);
  const seenMessageIds = [...state.seenMessageIds, item.id].slice(-LIVE_SEND_MAX_SEEN_MESSAGE_IDS);
  const unreadCount = Math.min(state.unreadCount + 1, receivedCards.length);
  return { state: { ...state, receivedCards, seenMessageIds, unreadCount }, item };
}

/** The seen ids stay, so a redelivery of a dismissed text does not bring it back. */
export function dismissCard(state: LiveSendStoreState, id: string): LiveSendStoreState {
  const receivedCards = state.receivedCards.filter((card) => card.id !== id);
  if (receivedCards.length === state.receivedCards.length) return state;
  return { ...state, receivedCards, unreadCount: Math.min(state.unreadCount, receivedCards.length) };
}

export function clearCards(state: LiveSendStoreState): LiveSendStoreState {
  return { ...state, receivedCards: [], seenMessageIds: [], unreadCount: 0 };
}

export function markPaneOpened(state: LiveSendStoreState): LiveSendStoreState {
  return state.unreadCount === 0 ? state : { ...state, unreadCount: 0 };
}

const lower = (text: string) => text.toLowerCase();
const compareText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** The accepted contacts, online first, then by username ignoring case, then by Zest ID. */
export function pickerContacts(state: LiveSendStoreState): LiveSendContact[] {
  const contacts = (state.directory?.contacts ?? []).map((entry): LiveSendContact => ({
    id: entry.zestId,
    name: entry.username,
    username: entry.username,
    zestId: entry.zestId,
    avatar: entry.avatar,
    online: state.presence.has(entry.zestId),
  }));
  return contacts.sort(
    (a, b) =>
      Number(b.online) - Number(a.online) ||
      compareText(lower(a.username), lower(b.username)) ||
      compareText(a.zestId, b.zestId),
  );
}

const graphemes = new Intl.Segmenter(undefined, { granularity: 'grapheme' });

/** One line of at most 120 characters, counted as the user sees them so none is cut in half. */
export function receivedPreview(text: string): string {
  const line = text.replace(/\s+/gu, ' ').trim();
  if (line === '') return LIVE_SEND_EMPTY_PREVIEW;
  const chars = Array.from(graphemes.segment(line), (part) => part.segment);
  if (chars.length <= LIVE_SEND_PREVIEW_MAX_CHARS) return line;
  return `${chars.slice(0, LIVE_SEND_PREVIEW_MAX_CHARS - 3).join('')}...`;
}
