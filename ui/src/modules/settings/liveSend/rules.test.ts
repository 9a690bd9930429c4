import { describe, expect, it } from 'vitest';
import type { LiveSendDirectory, LiveSendDirectoryEntry, LiveSendSettings } from '../../liveSend/types';
import {
  connectionBadge,
  directoryStatus,
  displayName,
  emptyListText,
  errorMessage,
  filterPeople,
  identityLabel,
  identityPlaceholder,
  isOnline,
  peopleList,
  removalHeading,
  removalText,
  zestIdFieldError,
} from './rules';

const entry = (
  zestId: string,
  username: string,
  status: 'accepted' | 'pending' = 'accepted',
): LiveSendDirectoryEntry => ({
  zestId,
  username,
  avatar: { hasAvatar: false, contentType: null },
  status,
});

const directory: LiveSendDirectory = {
  contacts: [entry('c00003', 'zoe'), entry('c00001', '  Bob '), entry('c00002', 'alice'), entry('c00004', '   ')],
  incomingRequests: [entry('a00001', 'Ivy', 'pending'), entry('a00002', 'Hal', 'pending')],
  outgoingRequests: [entry('b00001', 'Olga', 'pending')],
};

describe('names', () => {
  it.each([
    [{ username: '  Ada Lovelace ', zestId: 'a1b2c3' }, 'Ada Lovelace', 'Ada Lovelace#a1b2c3'],
    [{ username: '   ', zestId: 'a1b2c3' }, 'a1b2c3', 'a1b2c3#a1b2c3'],
  ])('%o is called %j, labelled %j', (identity, name, label) => {
    expect(displayName(identity)).toBe(name);
    expect(identityLabel(identity)).toBe(label);
  });

  it('asks about the removal by name', () => {
    expect(removalHeading({ username: ' Bob ', zestId: 'c00001' })).toBe('Remove Bob?');
    expect(removalText({ username: '', zestId: 'c00001' })).toBe('This removes c00001 from your Live Send contacts.');
  });
});

describe('the people list', () => {
  it('lists incoming requests, then outgoing ones, then contacts by display name', () => {
    expect(peopleList(directory).map((p) => [p.relationship, p.label])).toEqual([
      ['Incoming', 'Ivy#a00001'],
      ['Incoming', 'Hal#a00002'],
      ['Outgoing', 'Olga#b00001'],
      ['Contact', 'alice#c00002'],
      ['Contact', 'Bob#c00001'],
      ['Contact', 'c00004#c00004'],
      ['Contact', 'zoe#c00003'],
    ]);
    expect(peopleList(null)).toEqual([]);
  });

  const people = peopleList(directory);
  it.each<[string, 'contacts' | 'requests', string, string[]]>([
    ['contacts only', 'contacts', '', ['c00002', 'c00001', 'c00004', 'c00003']],
    ['requests only, incoming first', 'requests', '', ['a00001', 'a00002', 'b00001']],
    ['by name, ignoring case and spaces around the text', 'contacts', '  BO ', ['c00001']],
    ['by Zest ID', 'contacts', 'c00003', ['c00003']],
    ['a blank name by its ID', 'contacts', '04', ['c00004']],
    ['nobody', 'requests', 'zoe', []],
  ])('the filter keeps %s', (_name, filter, text, expected) => {
    expect(filterPeople(people, filter, text).map((p) => p.entry.zestId)).toEqual(expected);
  });

  it.each<['contacts' | 'requests', string, string]>([
    ['contacts', '', 'No contacts yet.'],
    ['requests', '  ', 'No requests yet.'],
    ['contacts', 'x', 'No people match this view.'],
    ['requests', 'x', 'No people match this view.'],
  ])('an empty %s view with the text %j says %j', (filter, text, expected) => {
    expect(emptyListText(filter, text)).toBe(expected);
  });
});

describe('the invite field', () => {
  it.each<[string, string, boolean, string | null]>([
    ['empty', '', false, null],
    ['empty, after sending', '', true, null],
    ['five characters', 'abcde', false, null],
    ['five bad characters', 'ghijk', false, null],
    ['five characters, after sending', 'abcde', true, 'Enter a valid Zest ID.'],
    ['six characters with a g', 'abcdeg', false, 'Enter a valid Zest ID.'],
    ['seven characters', 'abcdef1', false, 'Enter a valid Zest ID.'],
    ['an upper-case ID with spaces around it', '  ABC123 ', false, null],
    ['six characters with a space inside', 'abc 12', false, 'Enter a valid Zest ID.'],
  ])('%s: %j', (_name, typed, submitted, expected) => {
    expect(zestIdFieldError(typed, submitted)).toBe(expected);
  });
});

type Connection = Pick<LiveSendSettings, 'loading' | 'connectionState' | 'error' | 'errorSource' | 'connected'>;
const idle: Connection = { loading: false, connectionState: 'idle', error: null, errorSource: null, connected: false };

describe('the connection', () => {
  it.each<[string, Partial<Connection>, string, string, string | null, string | null]>([
    ['loading the profile', { loading: true }, 'Connecting', 'loading', null, 'Loading your profile…'],
    ['connecting', { connectionState: 'connecting' }, 'Connecting', 'loading', null, 'Loading your profile…'],
    [
      'reconnecting',
      { connectionState: 'reconnecting', error: 'x' },
      'Reconnecting',
      'loading',
      null,
      'Loading your profile…',
    ],
    [
      'revoked',
      { connectionState: 'revoked' },
      'Access revoked',
      'danger',
      'Live Send access revoked: Live Send access was revoked.',
      'Access revoked',
    ],
    [
      'a profile failure',
      { error: 'No profile.', errorSource: 'profile' },
      'Profile unavailable',
      'danger',
      'Profile unavailable: No profile.',
      'Profile unavailable',
    ],
    [
      'a connection failure',
      { error: 'Socket closed.', errorSource: 'connection', connectionState: 'disconnected' },
      'Connection failed',
      'danger',
      'Connection failed: Socket closed.',
      'Connection failed',
    ],
    [
      'connected',
      { connected: true, connectionState: 'connected' },
      'Connected',
      'success',
      null,
      'Waiting for connection',
    ],
    ['disconnected', { connectionState: 'disconnected' }, 'Disconnected', 'neutral', null, 'Waiting for connection'],
  ])('%s: the badge says %j', (_name, changed, text, tone, failure, placeholder) => {
    const input = { ...idle, ...changed };
    const badge = connectionBadge(input);
    expect([badge.text, badge.tone]).toEqual([text, tone]);
    expect(badge.failure && `${badge.failure.label}: ${badge.failure.detail}`).toBe(failure);
    expect(identityPlaceholder(input)).toBe(placeholder);
  });

  it('shows a contact online only while the link that reports presence is up', () => {
    const presence = new Set(['c00001']);
    expect(isOnline({ connectionState: 'connected', presence }, 'c00001')).toBe(true);
    expect(isOnline({ connectionState: 'connected', presence }, 'c00002')).toBe(false);
    expect(isOnline({ connectionState: 'reconnecting', presence }, 'c00001')).toBe(false);
  });
});

describe('the directory status', () => {
  type Input = Parameters<typeof directoryStatus>[0];
  const base: Input = { directory, directoryError: null, connectionState: 'connected', loading: false };
  it.each<[string, Partial<Input>, string | null]>([
    ['fresh data', {}, null],
    ['while loading', { directory: null, loading: true }, null],
    [
      'no data while disconnected',
      { directory: null, connectionState: 'disconnected' },
      'error: Contacts unavailable while disconnected / Contact data is unavailable right now.',
    ],
    [
      'no data after a failure while disconnected',
      { directory: null, connectionState: 'disconnected', directoryError: 'Timed out.' },
      'error: Contacts unavailable / Timed out.',
    ],
    [
      'no data while connected',
      { directory: null },
      'error: Contacts unavailable / Contact data is unavailable right now.',
    ],
    ['stale data', { directoryError: 'Timed out.' }, 'warning: Contacts may be out of date / Timed out.'],
  ])('%s', (_name, changed, expected) => {
    const status = directoryStatus({ ...base, ...changed });
    expect(status && `${status.tone}: ${status.title} / ${status.detail}`).toBe(expected);
  });
});

describe('error messages', () => {
  it.each<[unknown, string | undefined, string]>([
    [new Error('Not a contact.'), undefined, 'Not a contact.'],
    [{ message: 'From the service.' }, undefined, 'From the service.'],
    [new Error('  '), undefined, 'The action could not be completed.'],
    [null, undefined, 'The action could not be completed.'],
    [
      new Error(''),
      'Couldn’t update contact. Refresh and try again.',
      'Couldn’t update contact. Refresh and try again.',
    ],
  ])('%o reads %j', (error, fallback, expected) => {
    expect(errorMessage(error, fallback)).toBe(expected);
  });
});
