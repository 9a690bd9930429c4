import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { AVATAR_MAX_BYTES } from '../src/validation.js';
import { errorCode, startService, type Harness, type User } from './helpers.js';

const SNIPPETS = [
  { id: 's1', name: 'Upper', snippet_content: 'return text.toUpperCase()', is_executable: true, is_bookmarked: true },
  {
    id: 's2',
    name: 'Note',
    comment: 'kept',
    snippet_content: 'x',
    is_executable: false,
    is_bookmarked: true,
    mode: 'text',
  },
];

// A 1x1 PNG is enough for the service: it stores and answers bytes, it does not decode them.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);

describe('snippets', () => {
  let h: Harness;
  let user: User;
  before(async () => {
    h = await startService();
    user = await h.user('sam');
  });
  after(() => h.close());

  test('a new account has an empty feed with a sync time', async () => {
    const answer = await h.call('GET', '/api/v1/zest/snippets', { key: user.key });
    assert.equal(answer.status, 200);
    const body = answer.json as { data: unknown[]; meta: { syncedAt: string } };
    assert.deepEqual(body.data, []);
    assert.ok(!Number.isNaN(Date.parse(body.meta.syncedAt)));
  });

  test('seeded snippets are answered to their owner only', async () => {
    assert.equal((await h.call('PUT', `/__test/accounts/${user.zestId}/snippets`, { body: SNIPPETS })).status, 204);
    const body = (await h.call('GET', '/api/v1/zest/snippets', { key: user.key })).json as { data: unknown[] };
    assert.deepEqual(body.data, SNIPPETS);
    const other = await h.user('other');
    assert.deepEqual(
      ((await h.call('GET', '/api/v1/zest/snippets', { key: other.key })).json as { data: unknown[] }).data,
      [],
    );
  });

  test('a feed the pad would drop whole cannot be seeded', async () => {
    const first = SNIPPETS[0]!;
    const nameless = Object.fromEntries(Object.entries(first).filter(([member]) => member !== 'name'));
    const lists: [string, unknown][] = [
      ['not a list', { id: 's1' }],
      ['a missing name', [nameless]],
      ['a string flag', [{ ...first, is_bookmarked: 'yes' }]],
      ['an empty id', [{ ...first, id: '' }]],
      ['a repeated id', [first, first]],
      ['an unknown member', [{ ...first, owner: 'x' }]],
    ];
    for (const [label, list] of lists) {
      const answer = await h.call('PUT', `/__test/accounts/${user.zestId}/snippets`, { body: list });
      assert.equal(answer.status, 400, label);
    }
    assert.equal(
      ((await h.call('GET', '/api/v1/zest/snippets', { key: user.key })).json as { data: unknown[] }).data.length,
      2,
    );
  });
});

describe('profile and avatars', () => {
  let h: Harness;
  let owner: User;
  let friend: User;
  let stranger: User;
  before(async () => {
    h = await startService();
    [owner, friend, stranger] = [await h.user('olive'), await h.user('fred'), await h.user('stan')];
    await h.ok('POST', '/api/v1/zest/requests', 201, { key: friend.key, body: { zestId: owner.zestId } });
    await h.ok('POST', `/api/v1/zest/requests/${friend.zestId}/accept`, 200, { key: owner.key });
  });
  after(() => h.close());

  const setAvatar = (user: User, contentType: string, bytes: Buffer, animated = false) =>
    h.call('PUT', `/__test/accounts/${user.zestId}/avatar`, {
      body: { contentType, base64: bytes.toString('base64'), animated },
    });

  test('the profile tells whether there is an avatar and its version', async () => {
    assert.deepEqual(await h.ok('GET', '/api/v1/zest/profile', 200, { key: owner.key }), {
      zestId: owner.zestId,
      username: 'olive',
      avatar: { hasAvatar: false, contentType: null },
    });
    assert.equal((await setAvatar(owner, 'image/png', PNG)).status, 200);
    const profile = await h.ok('GET', '/api/v1/zest/profile', 200, { key: owner.key });
    assert.deepEqual(profile.avatar, { hasAvatar: true, contentType: 'image/png', version: 1, animated: false });
    const contacts = (
      (await h.ok('GET', '/api/v1/zest/directory', 200, { key: friend.key })) as { contacts: { avatar: unknown }[] }
    ).contacts;
    assert.deepEqual(contacts[0]!.avatar, profile.avatar);
  });

  test('the owner and contacts get the bytes; strangers and bad versions do not', async () => {
    await setAvatar(owner, 'image/png', PNG);
    for (const user of [owner, friend]) {
      const answer = await h.call('GET', `/api/v1/zest/avatar/${owner.zestId}?v=1`, { key: user.key });
      assert.equal(answer.status, 200);
      assert.equal(answer.headers.get('content-type'), 'image/png');
      assert.deepEqual(answer.bytes, PNG);
    }
    const cases: [User, string, number, string][] = [
      [stranger, `${owner.zestId}?v=1`, 403, 'avatar_forbidden'],
      [friend, `${owner.zestId}?v=1&variant=animated`, 404, 'animated_avatar_not_found'],
      [owner, `${friend.zestId}?v=1`, 404, 'avatar_not_found'],
      [friend, owner.zestId, 400, 'invalid_avatar_version'],
      [friend, `${owner.zestId}?v=0`, 400, 'invalid_avatar_version'],
      [friend, `${owner.zestId}?v=1.5`, 400, 'invalid_avatar_version'],
      [friend, `${owner.zestId}?v=99999999999999999`, 400, 'invalid_avatar_version'],
      [friend, `${owner.zestId}?v=1&variant=huge`, 400, 'validation'],
      [friend, `000000?v=1`, 404, 'user_not_found'],
    ];
    for (const [user, query, status, code] of cases) {
      const answer = await h.call('GET', `/api/v1/zest/avatar/${query}`, { key: user.key });
      assert.equal(answer.status, status, query);
      assert.equal(errorCode(answer), code, query);
    }
  });

  test('an animated variant is served on request and bumps the version', async () => {
    const gif = Buffer.from('GIF89a-animated');
    assert.equal((await setAvatar(owner, 'image/gif', gif, true)).status, 200);
    const profile = await h.ok('GET', '/api/v1/zest/profile', 200, { key: owner.key });
    const avatar = profile.avatar as { version: number; animated: boolean };
    assert.equal(avatar.animated, true);
    const answer = await h.call('GET', `/api/v1/zest/avatar/${owner.zestId}?v=${avatar.version}&variant=animated`, {
      key: friend.key,
    });
    assert.equal(answer.headers.get('content-type'), 'image/gif');
    assert.deepEqual(answer.bytes, gif);
  });

  test('an avatar of exactly the size limit is kept; one byte more, or a type the pad refuses, is not', async () => {
    assert.equal((await setAvatar(stranger, 'image/png', Buffer.alloc(AVATAR_MAX_BYTES, 1))).status, 200);
    const refused: [string, Buffer][] = [
      ['image/png', Buffer.alloc(AVATAR_MAX_BYTES + 1, 1)],
      ['text/plain', PNG],
      ['image/p ng', PNG],
      ['image', PNG],
      ['image/png\\x', PNG],
      ['image/png', Buffer.alloc(0)],
    ];
    for (const [contentType, bytes] of refused) {
      const answer = await setAvatar(stranger, contentType, bytes);
      assert.equal(answer.status, 400, `${contentType} ${bytes.length}`);
    }
    const answer = await h.call('GET', `/api/v1/zest/avatar/${stranger.zestId}?v=1`, { key: stranger.key });
    assert.equal(answer.bytes.length, AVATAR_MAX_BYTES);
  });
});
