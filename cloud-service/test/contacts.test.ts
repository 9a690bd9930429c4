import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { errorCode, startService, type Harness, type User } from './helpers.js';

interface Entry {
  zestId: string;
  username: string;
  status: string;
  requestedAt?: string;
  avatar: unknown;
}
interface Directory {
  contacts: Entry[];
  incomingRequests: Entry[];
  outgoingRequests: Entry[];
}

const ids = (entries: Entry[]) => entries.map((entry) => entry.zestId);

describe('contacts and requests', () => {
  let h: Harness;
  before(async () => {
    h = await startService({ contactLimit: 2, requestsPerMinute: 1000 });
  });
  after(() => h.close());

  const directory = async (user: User) =>
    (await h.ok('GET', '/api/v1/zest/directory', 200, { key: user.key })) as unknown as Directory;
  const send = (from: User, to: string) =>
    h.call('POST', '/api/v1/zest/requests', { key: from.key, body: { zestId: to } });

  test('a request shows on both sides, and accepting makes both contacts', async () => {
    const [ann, ben] = [await h.user('ann'), await h.user('ben')];
    const answer = await send(ann, ben.zestId);
    assert.equal(answer.status, 201);
    const { request, directory: after } = (answer.json as { data: { request: Entry; directory: Directory } }).data;
    assert.equal(request.zestId, ben.zestId);
    assert.equal(request.username, 'ben');
    assert.equal(request.status, 'pending');
    assert.ok(!Number.isNaN(Date.parse(request.requestedAt ?? '')));
    assert.deepEqual(after, await directory(ann));
    assert.deepEqual(ids(after.outgoingRequests), [ben.zestId]);

    const bens = await directory(ben);
    assert.deepEqual(ids(bens.incomingRequests), [ann.zestId]);
    assert.equal(bens.incomingRequests[0]!.requestedAt, request.requestedAt);

    const accepted = (await h.ok('POST', `/api/v1/zest/requests/${ann.zestId}/accept`, 200, {
      key: ben.key,
    })) as unknown as Directory;
    assert.deepEqual(ids(accepted.contacts), [ann.zestId]);
    assert.equal(accepted.contacts[0]!.status, 'accepted');
    assert.deepEqual(accepted.incomingRequests, []);
    const anns = await directory(ann);
    assert.deepEqual(ids(anns.contacts), [ben.zestId]);
    assert.deepEqual(anns.outgoingRequests, []);

    const removed = (await h.ok('DELETE', `/api/v1/zest/contacts/${ben.zestId}`, 200, {
      key: ann.key,
    })) as unknown as Directory;
    assert.deepEqual(removed, { contacts: [], incomingRequests: [], outgoingRequests: [] });
    assert.deepEqual((await directory(ben)).contacts, []);
  });

  test('the recipient declines and the sender cancels through the same route', async () => {
    for (const remover of ['recipient', 'sender'] as const) {
      const [from, to] = [await h.user('from'), await h.user('to')];
      assert.equal((await send(from, to.zestId)).status, 201);
      const [caller, other] = remover === 'recipient' ? [to, from] : [from, to];
      await h.ok('DELETE', `/api/v1/zest/requests/${other.zestId}`, 200, { key: caller.key });
      for (const user of [from, to]) {
        assert.deepEqual(await directory(user), { contacts: [], incomingRequests: [], outgoingRequests: [] }, remover);
      }
    }
  });

  test('each refusal has its status and code', async () => {
    const [me, pal, asker, asked, stranger] = [
      await h.user('me'),
      await h.user('pal'),
      await h.user('asker'),
      await h.user('asked'),
      await h.user('stranger'),
    ];
    assert.equal((await send(me, pal.zestId)).status, 201);
    await h.ok('POST', `/api/v1/zest/requests/${me.zestId}/accept`, 200, { key: pal.key });
    assert.equal((await send(asker, me.zestId)).status, 201);
    assert.equal((await send(me, asked.zestId)).status, 201);

    const cases: [string, string, string, unknown, number, string][] = [
      ['POST', '/api/v1/zest/requests', 'to myself', { zestId: me.zestId }, 400, 'self_request'],
      ['POST', '/api/v1/zest/requests', 'to nobody', { zestId: '000000' }, 404, 'user_not_found'],
      ['POST', '/api/v1/zest/requests', 'to a contact', { zestId: pal.zestId }, 409, 'already_contact'],
      ['POST', '/api/v1/zest/requests', 'twice', { zestId: asked.zestId }, 409, 'request_already_pending'],
      ['POST', '/api/v1/zest/requests', 'back', { zestId: asker.zestId }, 409, 'incoming_request_exists'],
      [
        'POST',
        '/api/v1/zest/requests',
        'upper case',
        { zestId: pal.zestId.toUpperCase() + 'X' },
        400,
        'invalid_zest_id',
      ],
      ['POST', '/api/v1/zest/requests', 'a number', { zestId: 123456 }, 400, 'invalid_zest_id'],
      ['POST', '/api/v1/zest/requests', 'extra members', { zestId: pal.zestId, note: 'hi' }, 400, 'validation'],
      ['POST', '/api/v1/zest/requests', 'no body', undefined, 400, 'validation'],
      [
        'POST',
        `/api/v1/zest/requests/${asked.zestId}/accept`,
        'my own request',
        undefined,
        403,
        'not_request_recipient',
      ],
      ['POST', `/api/v1/zest/requests/${stranger.zestId}/accept`, 'no request', undefined, 404, 'request_not_found'],
      ['POST', `/api/v1/zest/requests/${pal.zestId}/accept`, 'already accepted', undefined, 409, 'request_changed'],
      ['POST', `/api/v1/zest/requests/${me.zestId}/accept`, 'from myself', undefined, 400, 'self_request'],
      ['POST', '/api/v1/zest/requests/ABCDEF/accept', 'a bad ID', undefined, 400, 'invalid_zest_id'],
      ['DELETE', `/api/v1/zest/requests/${stranger.zestId}`, 'no request', undefined, 404, 'request_not_found'],
      ['DELETE', `/api/v1/zest/requests/${pal.zestId}`, 'an accepted one', undefined, 409, 'request_changed'],
      ['DELETE', `/api/v1/zest/contacts/${stranger.zestId}`, 'a stranger', undefined, 404, 'contact_not_found'],
      ['DELETE', `/api/v1/zest/contacts/${asked.zestId}`, 'a pending one', undefined, 409, 'contact_changed'],
      ['DELETE', `/api/v1/zest/contacts/${me.zestId}`, 'myself', undefined, 400, 'self_request'],
    ];
    const before = await directory(me);
    for (const [method, path, label, body, status, code] of cases) {
      const answer = await h.call(method, path, { key: me.key, body });
      assert.equal(answer.status, status, `${method} ${path} ${label}: ${answer.text}`);
      assert.equal(errorCode(answer), code, `${method} ${path} ${label}`);
    }
    assert.deepEqual(await directory(me), before);
  });

  test('the contact limit holds on either side', async () => {
    const [full, a, b, c] = [await h.user('full'), await h.user('a'), await h.user('b'), await h.user('c')];
    for (const friend of [a, b]) {
      assert.equal((await send(full, friend.zestId)).status, 201);
      await h.ok('POST', `/api/v1/zest/requests/${full.zestId}/accept`, 200, { key: friend.key });
    }
    for (const [from, to] of [
      [full, c.zestId],
      [c, full.zestId],
    ] as const) {
      const answer = await send(from, to);
      assert.equal(answer.status, 409);
      assert.equal(errorCode(answer), 'contact_limit_reached');
    }
  });
});

describe('request rate limit', () => {
  let h: Harness;
  before(async () => {
    h = await startService({ requestsPerMinute: 2 });
  });
  after(() => h.close());

  test('past the per-minute allowance requests are 429 rate_limited', async () => {
    const sender = await h.user('eager');
    const codes: number[] = [];
    for (const name of ['x', 'y', 'z']) {
      const target = await h.user(name);
      codes.push(
        (await h.call('POST', '/api/v1/zest/requests', { key: sender.key, body: { zestId: target.zestId } })).status,
      );
    }
    assert.deepEqual(codes, [201, 201, 429]);
  });
});
