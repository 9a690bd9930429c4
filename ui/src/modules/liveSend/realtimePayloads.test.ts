import { describe, expect, it } from 'vitest';
import {
  LIVE_SEND_MAX_TEXT_BYTES,
  readDirectoryChanged,
  readPresence,
  readPresenceSnapshot,
  readReceived,
  utf8ByteLength,
} from './realtimePayloads';

const sender = { zestId: 'a1b2c3', username: 'Ada', avatar: { hasAvatar: false, contentType: null } };
const contact = { zestId: 'b2c3d4', username: 'Bo', avatar: { hasAvatar: true, contentType: 'image/png', version: 2 } };
const directory = {
  contacts: [{ ...contact, status: 'accepted' }],
  incomingRequests: [],
  outgoingRequests: [],
};
const message = { messageId: 'm-1', timestamp: 1_700_000_000_000, sender, text: 'hello' };

describe('readPresenceSnapshot', () => {
  it('normalizes the IDs and keeps each once', () => {
    expect(readPresenceSnapshot({ onlineZestIds: [' A1B2C3 ', 'a1b2c3', 'b2c3d4'] })).toEqual(['a1b2c3', 'b2c3d4']);
    expect(readPresenceSnapshot({ onlineZestIds: [] })).toEqual([]);
  });

  it.each([
    ['no object', null],
    ['an array', [['a1b2c3']]],
    ['no list', {}],
    ['a list that is no array', { onlineZestIds: 'a1b2c3' }],
    ['a short ID', { onlineZestIds: ['a1b2c3', 'a1b2c'] }],
    ['an ID that is no string', { onlineZestIds: [0xa1b2c3] }],
    ['a non-hex ID', { onlineZestIds: ['zzzzzz'] }],
  ])('drops %s', (_case, payload) => {
    expect(readPresenceSnapshot(payload)).toBeNull();
  });
});

describe('readPresence', () => {
  it('normalizes the ID', () => {
    expect(readPresence({ zestId: 'A1B2C3', online: false })).toEqual({ zestId: 'a1b2c3', online: false });
  });

  it.each([
    ['no object', 'a1b2c3'],
    ['a bad ID', { zestId: 'a1b2', online: true }],
    ['no ID', { online: true }],
    ['an online flag that is no boolean', { zestId: 'a1b2c3', online: 'true' }],
    ['no online flag', { zestId: 'a1b2c3' }],
  ])('drops %s', (_case, payload) => {
    expect(readPresence(payload)).toBeNull();
  });
});

describe('readDirectoryChanged', () => {
  const change = { type: 'request_received', actor: sender };
  const expectedDirectory = {
    contacts: [{ ...contact, status: 'accepted' }],
    incomingRequests: [],
    outgoingRequests: [],
  };

  it.each([
    ['nothing (a refresh)', {}, {}],
    ['null members (a refresh)', { directory: null, change: null }, {}],
    ['a directory', { directory }, { directory: expectedDirectory }],
    ['a change', { change }, { change }],
    ['both', { directory, change }, { directory: expectedDirectory, change }],
  ])('reads %s', (_case, payload, event) => {
    expect(readDirectoryChanged(payload)).toEqual({ event, changeRejected: false });
  });

  it.each([
    ['no object', 'changed'],
    ['a directory without its lists', { directory: { contacts: [] }, change }],
    ['a directory with a bad entry', { directory: { ...directory, contacts: [{ ...contact, zestId: 'nope' }] } }],
    ['a directory that is no object', { directory: 'new' }],
  ])('drops %s', (_case, payload) => {
    expect(readDirectoryChanged(payload)).toBeNull();
  });

  it.each([
    ['an unknown type', { type: 'request_cancelled', actor: sender }],
    ['no type', { actor: sender }],
    ['a bad actor', { type: 'request_accepted', actor: { zestId: 'a1b2c3', username: '  ' } }],
    ['no actor', { type: 'request_accepted' }],
    ['a change that is no object', 'request_accepted'],
  ])('leaves out a change with %s but keeps the directory', (_case, badChange) => {
    expect(readDirectoryChanged({ directory, change: badChange })).toEqual({
      event: { directory: expectedDirectory },
      changeRejected: true,
    });
  });
});

describe('readReceived', () => {
  it.each([
    ['a numeric timestamp', message],
    ['a string timestamp', { ...message, timestamp: '2026-12-17T10:00:00Z' }],
    ['an empty text', { ...message, text: '' }],
  ])('reads a message with %s', (_case, payload) => {
    expect(readReceived(payload)).toEqual({ ...payload, sender });
  });

  it('normalizes the sender', () => {
    expect(readReceived({ ...message, sender: { ...sender, zestId: 'A1B2C3' } })?.sender.zestId).toBe('a1b2c3');
  });

  it.each([
    ['no object', 'hello'],
    ['no message id', { ...message, messageId: undefined }],
    ['an empty message id', { ...message, messageId: '' }],
    ['a numeric message id', { ...message, messageId: 7 }],
    ['no timestamp', { ...message, timestamp: undefined }],
    ['an infinite timestamp', { ...message, timestamp: Infinity }],
    ['a NaN timestamp', { ...message, timestamp: NaN }],
    ['an object timestamp', { ...message, timestamp: {} }],
    ['no sender', { ...message, sender: undefined }],
    ['a sender with a bad ID', { ...message, sender: { ...sender, zestId: 'xyz' } }],
    ['a text that is no string', { ...message, text: 42 }],
    ['no text', { ...message, text: undefined }],
  ])('drops %s', (_case, payload) => {
    expect(readReceived(payload)).toBeNull();
  });

  // "é" takes two bytes, "€" three, "😀" (a surrogate pair) four.
  it.each([
    ['ASCII at the limit', 'a'.repeat(LIVE_SEND_MAX_TEXT_BYTES), true],
    ['ASCII one byte over', 'a'.repeat(LIVE_SEND_MAX_TEXT_BYTES + 1), false],
    ['two-byte characters at the limit', 'é'.repeat(LIVE_SEND_MAX_TEXT_BYTES / 2), true],
    ['two-byte characters one byte over', 'é'.repeat(LIVE_SEND_MAX_TEXT_BYTES / 2) + 'a', false],
    ['four-byte characters at the limit', '😀'.repeat(LIVE_SEND_MAX_TEXT_BYTES / 4), true],
    ['four-byte characters one byte over', '😀'.repeat(LIVE_SEND_MAX_TEXT_BYTES / 4) + 'a', false],
    ['three-byte characters, 16,383 bytes plus two', '€'.repeat(5461) + 'é', false],
  ])('counts the text in UTF-8 bytes: %s', (_case, text, accepted) => {
    expect(readReceived({ ...message, text }) !== null).toBe(accepted);
  });
});

describe('utf8ByteLength', () => {
  it.each(['', 'abc', 'é€😀', 'a\ud800b', '\udc00', 'x\ud83d'])('agrees with the encoder for %j', (text) => {
    expect(utf8ByteLength(text)).toBe(new TextEncoder().encode(text).length);
  });
});
