import { describe, expect, it } from 'vitest';
import { readAvatarAsset, readAvatarMetadata, readDirectory, readIdentity } from './checks';

describe('readAvatarMetadata', () => {
  it.each([
    [
      'all members',
      { hasAvatar: true, contentType: 'image/png', version: 3, animated: true },
      { hasAvatar: true, contentType: 'image/png', version: 3, animated: true },
    ],
    [
      'a truthy hasAvatar',
      { hasAvatar: 'true', contentType: 'image/png' },
      { hasAvatar: false, contentType: 'image/png' },
    ],
    ['a content type that is no string', { hasAvatar: true, contentType: 5 }, { hasAvatar: true, contentType: null }],
    ['version zero', { hasAvatar: true, version: 0 }, { hasAvatar: true, contentType: null }],
    ['a fractional version', { hasAvatar: true, version: 2.5 }, { hasAvatar: true, contentType: null }],
    ['a version in a string', { hasAvatar: true, version: '4' }, { hasAvatar: true, contentType: null }],
    ['an unsafe version', { hasAvatar: true, version: 2 ** 53 }, { hasAvatar: true, contentType: null }],
    [
      'the largest safe version',
      { hasAvatar: true, version: 2 ** 53 - 1 },
      { hasAvatar: true, contentType: null, version: 2 ** 53 - 1 },
    ],
    ['animated as a string', { hasAvatar: true, animated: 'yes' }, { hasAvatar: true, contentType: null }],
    ['animated false', { hasAvatar: true, animated: false }, { hasAvatar: true, contentType: null, animated: false }],
    ['null', null, { hasAvatar: false, contentType: null }],
    ['an array', [true], { hasAvatar: false, contentType: null }],
  ])('keeps what checks out of %s', (_name, value, expected) => {
    expect(readAvatarMetadata(value)).toEqual(expected);
  });
});

describe('readIdentity', () => {
  it('lower-cases and trims the Zest ID, keeps the username as it came, drops other members', () => {
    expect(readIdentity({ zestId: ' 0AbCdE\n', username: ' Ann ', extra: 1 })).toEqual({
      zestId: '0abcde',
      username: ' Ann ',
      avatar: { hasAvatar: false, contentType: null },
    });
  });

  it.each([
    ['a non-hexadecimal ID', { zestId: 'abcdeg', username: 'a' }],
    ['a numeric ID', { zestId: 123456, username: 'a' }],
    ['no username', { zestId: 'abcdef' }],
    ['a username that is no string', { zestId: 'abcdef', username: 7 }],
    ['an array', ['abcdef', 'a']],
  ])('refuses %s', (_name, value) => {
    expect(readIdentity(value)).toBeNull();
  });
});

describe('readDirectory', () => {
  const entry = { zestId: 'abcdef', username: 'a' };

  it('assumes the expected status where the answer gives none', () => {
    expect(
      readDirectory({ contacts: [entry], incomingRequests: [{ ...entry, requestedAt: 'r' }], outgoingRequests: [] }),
    ).toEqual({
      contacts: [{ ...readIdentity(entry), status: 'accepted' }],
      incomingRequests: [{ ...readIdentity(entry), status: 'pending', requestedAt: 'r' }],
      outgoingRequests: [],
    });
  });

  it.each([
    ['a request with status accepted', { incomingRequests: [{ ...entry, status: 'accepted', requestedAt: 'r' }] }],
    ['a request with requestedAt as a number', { outgoingRequests: [{ ...entry, requestedAt: 5 }] }],
    ['a list that is an object', { contacts: { 0: entry } }],
    ['one bad entry among good ones', { contacts: [entry, { ...entry, zestId: 'nope' }] }],
  ])('refuses %s', (_name, change) => {
    expect(readDirectory({ contacts: [], incomingRequests: [], outgoingRequests: [], ...change })).toBeNull();
  });
});

describe('readAvatarAsset', () => {
  const asset = (contentType: string) => ({
    hasAvatar: true,
    contentType,
    data: `data:${contentType};base64,AAAA`,
  });

  it.each(['image/png', 'image/svg+xml', 'image/png;q=1', `image/${'x'.repeat(58)}`, 'image/'])(
    'accepts %j',
    (type) => {
      expect(readAvatarAsset(asset(type))).toEqual(asset(type));
    },
  );

  it.each([
    'image/ png',
    'image/png ',
    'image/\tpng',
    'image/p\\ng',
    'image/pñg',
    `image/${'x'.repeat(59)}`,
    'IMAGE/png',
    'text/plain',
  ])('refuses the content type %j', (type) => {
    expect(readAvatarAsset(asset(type))).toBeUndefined();
  });
});
