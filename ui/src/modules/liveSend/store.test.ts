import { describe, expect, it } from 'vitest';
import {
  clearCards,
  dismissCard,
  INITIAL_LIVE_SEND_STORE,
  LIVE_SEND_MAX_RECEIVED_CARDS,
  LIVE_SEND_MAX_SEEN_MESSAGE_IDS,
  type LiveSendStoreState,
  markPaneOpened,
  pickerContacts,
  receivedPreview,
  receiveMessage,
  replacePresence,
  storeDirectory,
} from './store';
import type { LiveSendDirectory, LiveSendDirectoryEntry, LiveSendReceivedEvent } from './types';

const NOW = Date.UTC(2026, 0, 2, 3, 4, 5);

const contact = (zestId: string, username: string): LiveSendDirectoryEntry => ({
  zestId,
  username,
  avatar: { hasAvatar: false, contentType: null },
  status: 'accepted',
});

const directoryOf = (...contacts: LiveSendDirectoryEntry[]): LiveSendDirectory => ({
  contacts,
  incomingRequests: [],
  outgoingRequests: [],
});

const message = (messageId: string, overrides: Partial<LiveSendReceivedEvent> = {}): LiveSendReceivedEvent => ({
  messageId,
  timestamp: NOW,
  sender: { zestId: 'aaaaaa', username: 'Ada', avatar: { hasAvatar: false, contentType: null } },
  text: `text ${messageId}`,
  ...overrides,
});

function receiveAll(state: LiveSendStoreState, ids: string[]): LiveSendStoreState {
  return ids.reduce((current, id) => receiveMessage(current, message(id), NOW).state, state);
}

const range = (count: number, from = 1) => Array.from({ length: count }, (_, i) => `m${i + from}`);

describe('receiving', () => {
  it('ignores a message id it has seen, even after its card was dismissed', () => {
    let state = receiveAll(INITIAL_LIVE_SEND_STORE, ['m1']);
    const again = receiveMessage(state, message('m1', { text: 'other' }), NOW);
    expect(again.item).toBeNull();
    expect(again.state).toBe(state);

    state = dismissCard(state, 'm1');
    expect(receiveMessage(state, message('m1'), NOW).item).toBeNull();
  });

  it('keeps the newest 250 cards and 500 seen ids, and never counts more unread than cards', () => {
    let state = receiveAll(INITIAL_LIVE_SEND_STORE, range(LIVE_SEND_MAX_RECEIVED_CARDS + 1));
    expect(state.receivedCards).toHaveLength(LIVE_SEND_MAX_RECEIVED_CARDS);
    expect(state.receivedCards[0]?.id).toBe('m2');
    expect(state.receivedCards.at(-1)?.id).toBe('m251');
    expect(state.unreadCount).toBe(LIVE_SEND_MAX_RECEIVED_CARDS);

    state = receiveAll(state, range(300, 252));
    expect(state.seenMessageIds).toHaveLength(LIVE_SEND_MAX_SEEN_MESSAGE_IDS);
    expect(state.seenMessageIds[0]).toBe('m52');
    // The oldest id was forgotten, so its redelivery counts as new.
    expect(receiveMessage(state, message('m1'), NOW).item).not.toBeNull();
    expect(receiveMessage(state, message('m52'), NOW).item).toBeNull();
  });

  it.each([
    ['a number', 1_700_000_000_000, 1_700_000_000_000],
    ['a date string', '2026-03-04T05:06:07.000Z', Date.UTC(2026, 2, 4, 5, 6, 7)],
    ['a string that is no date', 'yesterday-ish', NOW],
    ['a number that is no time', Number.NaN, NOW],
  ])('takes the time from %s', (_name, timestamp, expected) => {
    const { item } = receiveMessage(INITIAL_LIVE_SEND_STORE, message('m1', { timestamp }), NOW);
    expect(item?.receivedAt).toBe(expected);
  });

  it('makes a card of the sender and the text as they came', () => {
    const sender = { zestId: 'abc123', username: ' <b>Ada</b> ', avatar: { hasAvatar: true, contentType: null } };
    const { item } = receiveMessage(INITIAL_LIVE_SEND_STORE, message('m1', { sender, text: '<i>x</i>' }), NOW);
    expect(item).toEqual({
      id: 'm1',
      fromUserId: 'abc123',
      fromZestId: 'abc123',
      fromName: ' <b>Ada</b> ',
      fromUsername: ' <b>Ada</b> ',
      fromAvatar: sender.avatar,
      text: '<i>x</i>',
      receivedAt: NOW,
    });
  });
});

describe('cards', () => {
  const three = () => receiveAll(INITIAL_LIVE_SEND_STORE, ['m1', 'm2', 'm3']);

  it.each([
    ['dismissing one card caps the unread count', (s: LiveSendStoreState) => dismissCard(s, 'm2'), 2, 2, 3],
    ['dismissing an unknown card changes nothing', (s: LiveSendStoreState) => dismissCard(s, 'zz'), 3, 3, 3],
    ['clearing forgets the seen ids too', clearCards, 0, 0, 0],
    ['opening the pane reads everything', markPaneOpened, 3, 0, 3],
  ])('%s', (_name, change, cards, unread, seen) => {
    const state = change(three());
    expect(state.receivedCards).toHaveLength(cards);
    expect(state.unreadCount).toBe(unread);
    expect(state.seenMessageIds).toHaveLength(seen);
  });

  it('accepts a message id again after clearing', () => {
    expect(receiveMessage(clearCards(three()), message('m1'), NOW).item).not.toBeNull();
  });
});

describe('contacts', () => {
  it('keeps only the online entries that are still contacts when the directory changes', () => {
    let state = storeDirectory(INITIAL_LIVE_SEND_STORE, directoryOf(contact('aaaaaa', 'A'), contact('bbbbbb', 'B')));
    state = replacePresence(state, ['aaaaaa', 'bbbbbb']);
    state = storeDirectory(state, directoryOf(contact('aaaaaa', 'A')));
    expect([...state.presence]).toEqual(['aaaaaa']);
    expect([...storeDirectory(state, null).presence]).toEqual([]);
  });

  it('lists online contacts first, then by username ignoring case, then by Zest ID', () => {
    let state = storeDirectory(
      INITIAL_LIVE_SEND_STORE,
      directoryOf(
        contact('ffffff', 'zed'),
        contact('eeeeee', 'bob'),
        contact('dddddd', 'Bob'),
        contact('cccccc', 'Ann'),
        contact('bbbbbb', 'carl'),
        contact('aaaaaa', 'Abe'),
      ),
    );
    state = replacePresence(state, ['ffffff', 'bbbbbb']);
    expect(pickerContacts(state).map((c) => `${c.username}:${c.zestId}:${String(c.online)}`)).toEqual([
      'carl:bbbbbb:true',
      'zed:ffffff:true',
      'Abe:aaaaaa:false',
      'Ann:cccccc:false',
      'Bob:dddddd:false',
      'bob:eeeeee:false',
    ]);
  });
});

describe('received preview', () => {
  it.each([
    ['collapses white space', '  one\n\n two\tthree  ', 'one two three'],
    ['reads spaces only as a temporary message', '   \n\t ', 'Received a temporary message.'],
    ['keeps exactly 120 characters', 'x'.repeat(120), 'x'.repeat(120)],
    ['cuts 200 characters to 117 and an ellipsis', 'y'.repeat(200), `${'y'.repeat(117)}...`],
    ['never cuts a character in half', '👍🏽'.repeat(121), `${'👍🏽'.repeat(117)}...`],
  ])('%s', (_name, text, expected) => {
    expect(receivedPreview(text)).toBe(expected);
  });
});
