import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { ROUTES } from '../src/service.js';
import { errorCode, startService, type Harness, type User } from './helpers.js';

describe('identity and keys', () => {
  let h: Harness;
  let alice: User;
  before(async () => {
    h = await startService();
    alice = await h.user('alice');
  });
  after(() => h.close());

  test('the identity names the account behind the key', async () => {
    const data = await h.ok('GET', '/api/v1/zest/identity', 200, { key: alice.key });
    assert.deepEqual(data.identity, {
      zestId: alice.zestId,
      username: 'alice',
      avatar: { hasAvatar: false, contentType: null },
    });
    assert.match(alice.zestId, /^[0-9a-f]{6}$/);
    assert.match(alice.key, /^zestkey_[A-Za-z0-9_-]{12}_[A-Za-z0-9_-]{43}$/);
  });

  const keyedRoutes = ROUTES.filter((route) => route !== 'GET /api/v1/apps/compatibility');
  const badKeys: [string, Record<string, string>, string][] = [
    ['no Authorization header', {}, 'auth'],
    ['a key of another form', { authorization: 'Bearer not-a-key' }, 'invalid_api_key'],
    [
      'a well-formed unknown key',
      { authorization: `Bearer zestkey_${'a'.repeat(12)}_${'b'.repeat(43)}` },
      'invalid_api_key',
    ],
    ['a scheme other than Bearer', { authorization: 'Basic YWxpY2U6c2VjcmV0' }, 'auth'],
  ];
  for (const [label, headers, code] of badKeys) {
    test(`every keyed route refuses ${label} with 401`, async () => {
      for (const route of keyedRoutes) {
        const [method, pattern] = route.split(' ') as [string, string];
        const path = pattern.replace(':zestId', alice.zestId) + (route.includes('avatar') ? '?v=1' : '');
        const answer = await h.call(method, path, { headers, body: method === 'POST' ? {} : undefined });
        assert.equal(answer.status, 401, route);
        assert.equal(errorCode(answer), code, route);
      }
    });
  }

  test('a key whose account exists under another prefix setting is refused', async () => {
    const other = await startService({ keyPrefix: 'otherkey' });
    try {
      const bob = await other.user('bob');
      assert.match(bob.key, /^otherkey/);
      await other.ok('GET', '/api/v1/zest/identity', 200, { key: bob.key });
      const answer = await h.call('GET', '/api/v1/zest/identity', { key: bob.key });
      assert.equal(answer.status, 401);
    } finally {
      await other.close();
    }
  });
});

describe('compatibility', () => {
  let h: Harness;
  before(async () => {
    h = await startService({ minimumVersion: '1.2.0', latestVersion: '1.4.0' });
  });
  after(() => h.close());

  // A blank header stands for a missing one: fetch would otherwise send the harness default.
  const cases: [string, number, string, boolean][] = [
    ['1.1.9', 403, 'required', false],
    ['1.2.0', 200, 'available', true],
    ['1.3.7', 200, 'available', true],
    ['1.4.0', 200, 'none', true],
    ['1.10.0', 200, 'none', true],
    ['not-a-version', 403, 'required', false],
    ['', 403, 'required', false],
  ];
  for (const [version, status, updateState, compatible] of cases) {
    test(`version "${version}" is ${updateState}`, async () => {
      const answer = await h.call('GET', '/api/v1/apps/compatibility', { headers: { 'x-zest-version': version } });
      assert.equal(answer.status, status);
      const body = answer.json as Record<string, unknown>;
      assert.equal(body.app, 'zest');
      assert.equal(body.appName, 'Zest');
      assert.equal(body.compatible, compatible);
      assert.equal(body.updateState, updateState);
      assert.equal(body.currentVersion, version || null);
      assert.equal(body.minimumVersion, '1.2.0');
      assert.equal(body.latestVersion, '1.4.0');
      assert.equal(body.code, compatible ? undefined : 'app_update_required');
      if (updateState === 'none') {
        assert.equal(body.download, null);
      } else {
        const download = body.download as { url: string; direct: boolean; label: string };
        assert.equal(new URL(download.url).host, new URL(h.origin).host);
        assert.equal(typeof download.direct, 'boolean');
        assert.ok(download.label.length > 0);
      }
    });
  }

  test('the download link is served by the service itself', async () => {
    const answer = await h.call('GET', '/api/v1/apps/compatibility', { headers: { 'x-zest-version': '1.3.0' } });
    const url = (answer.json as { download: { url: string } }).download.url;
    const page = await fetch(url);
    assert.equal(page.status, 200);
  });
});
