import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';
import { ROUTES } from '../src/service.js';
import { errorCode, startService, type Harness, type User } from './helpers.js';

describe('test-mode knobs', () => {
  let h: Harness;
  let user: User;
  let friend: User;
  before(async () => {
    h = await startService();
    [user, friend] = [await h.user('kim'), await h.user('kai')];
    await h.ok('POST', '/api/v1/zest/requests', 201, { key: friend.key, body: { zestId: user.zestId } });
    await h.ok('POST', `/api/v1/zest/requests/${friend.zestId}/accept`, 200, { key: user.key });
    await h.call('PUT', `/__test/accounts/${friend.zestId}/avatar`, {
      body: { contentType: 'image/png', base64: Buffer.from('png-bytes').toString('base64') },
    });
  });
  afterEach(async () => {
    assert.equal((await h.call('DELETE', '/__test/knobs')).status, 204);
  });
  after(() => h.close());

  const knob = async (value: Record<string, unknown>) => {
    const answer = await h.call('POST', '/__test/knobs', { body: value });
    assert.equal(answer.status, 204, answer.text);
  };

  /** A request of each route as the pad would send it; refusals must not hold the key either. */
  const requestOf = (route: string): [string, string, unknown] => {
    const [method, pattern] = route.split(' ') as [string, string];
    let path = pattern.replace(':zestId', friend.zestId);
    if (route.includes('avatar')) path += '?v=1';
    const body = route === 'POST /api/v1/zest/requests' ? { zestId: friend.zestId } : undefined;
    return [method, path, body];
  };

  test('no answer holds the key until the echo knob asks for it, on every route', async () => {
    for (const route of ROUTES) {
      const [method, path, body] = requestOf(route);
      // The pad sends no key for compatibility, so there is none to echo.
      const keyed = route !== 'GET /api/v1/apps/compatibility';
      const key = keyed ? user.key : undefined;
      // The harness fails any answer that holds a key it issued.
      await h.call(method, path, { key, body });
      await knob({ route, echoKey: true });
      const echoed = await h.call(method, path, { key, body, keyMayEcho: true });
      assert.equal(echoed.bytes.includes(Buffer.from(user.key)), keyed, `${route}: ${echoed.status}`);
    }
  });

  test('a status override answers the envelope for that status, even without a key', async () => {
    const cases: [number, string][] = [
      [401, 'auth'],
      [404, 'not_found'],
      [429, 'rate_limited'],
      [503, 'retryable'],
    ];
    for (const [status, code] of cases) {
      await knob({ route: 'GET /api/v1/zest/directory', status });
      const answer = await h.call('GET', '/api/v1/zest/directory');
      assert.equal(answer.status, status);
      assert.equal(errorCode(answer), code);
    }
  });

  test('body, raw body, filler bytes and content type replace what is answered', async () => {
    await knob({ route: 'GET /api/v1/zest/identity', body: { code: 'app_update_required' }, status: 426 });
    const identity = await h.call('GET', '/api/v1/zest/identity', { key: user.key });
    assert.equal(identity.status, 426);
    assert.deepEqual(identity.json, { code: 'app_update_required' });

    await knob({ route: 'GET /api/v1/apps/compatibility', rawBody: '<html>maintenance</html>', status: 403 });
    const compatibility = await h.call('GET', '/api/v1/apps/compatibility');
    assert.equal(compatibility.status, 403);
    assert.equal(compatibility.text, '<html>maintenance</html>');

    await knob({ route: 'GET /api/v1/zest/avatar/:zestId', bodySize: 2 * 1024 * 1024 + 1 });
    const big = await h.call('GET', `/api/v1/zest/avatar/${friend.zestId}?v=1`, { key: user.key });
    assert.equal(big.status, 200);
    assert.equal(big.bytes.length, 2 * 1024 * 1024 + 1);
    assert.equal(big.headers.get('content-length'), String(2 * 1024 * 1024 + 1));

    await knob({ route: 'GET /api/v1/zest/avatar/:zestId', contentType: 'image/p ng' });
    const typed = await h.call('GET', `/api/v1/zest/avatar/${friend.zestId}?v=1`, { key: friend.key });
    assert.equal(typed.headers.get('content-type'), 'image/p ng');
    assert.equal(typed.text, 'png-bytes');
  });

  test('a delay holds the real answer back', async () => {
    await knob({ route: 'GET /api/v1/zest/profile', delayMs: 300 });
    const started = Date.now();
    const profile = await h.ok('GET', '/api/v1/zest/profile', 200, { key: user.key });
    assert.ok(Date.now() - started >= 290);
    assert.equal(profile.zestId, user.zestId);
  });

  test('a knob with times lapses after that many requests', async () => {
    await knob({ route: 'GET /api/v1/zest/snippets', status: 500, times: 2 });
    const statuses = [];
    for (let i = 0; i < 3; i++) statuses.push((await h.call('GET', '/api/v1/zest/snippets', { key: user.key })).status);
    assert.deepEqual(statuses, [500, 500, 200]);
    assert.deepEqual((await h.call('GET', '/__test/knobs')).json, {});
  });

  test('malformed knobs are refused', async () => {
    const knobs: Record<string, unknown>[] = [
      { route: 'GET /nowhere', status: 500 },
      { route: 'GET /api/v1/zest/profile', status: 99 },
      { route: 'GET /api/v1/zest/profile', delayMs: -1 },
      { route: 'GET /api/v1/zest/profile', body: {}, rawBody: 'x' },
      { route: 'GET /api/v1/zest/profile', echoKey: 'yes' },
      { route: 'GET /api/v1/zest/profile', times: 0 },
      { route: 'GET /api/v1/zest/profile', colour: 'red' },
    ];
    for (const value of knobs) {
      const answer = await h.call('POST', '/__test/knobs', { body: value });
      assert.equal(answer.status, 400, JSON.stringify(value));
    }
  });

  test('accounts can be made through the test routes', async () => {
    const answer = await h.call('POST', '/__test/accounts', { body: { name: 'tess' }, keyMayEcho: true });
    assert.equal(answer.status, 201);
    const { zestId, apiKey } = answer.json as { zestId: string; apiKey: string };
    const data = await h.ok('GET', '/api/v1/zest/identity', 200, { key: apiKey, keyMayEcho: true });
    assert.equal((data.identity as { zestId: string }).zestId, zestId);
  });
});

describe('outside test mode', () => {
  let h: Harness;
  before(async () => {
    h = await startService({}, { testMode: false });
  });
  after(() => h.close());

  test('the test routes do not exist and knobs cannot be set', async () => {
    const calls: [string, string, unknown][] = [
      ['POST', '/__test/knobs', { route: 'GET /api/v1/zest/identity', status: 500 }],
      ['GET', '/__test/knobs', undefined],
      ['POST', '/__test/accounts', { name: 'x' }],
      ['POST', '/__test/realtime', { rejectNextHandshake: 'unauthorized' }],
      ['POST', '/__test/realtime/kick', { zestId: 'abc123' }],
      ['GET', '/__test/realtime/sessions', undefined],
    ];
    for (const [method, path, body] of calls) {
      assert.equal((await h.call(method, path, { body })).status, 404, `${method} ${path}`);
    }
    const user = await h.user('normal');
    await h.ok('GET', '/api/v1/zest/identity', 200, { key: user.key });
  });
});
