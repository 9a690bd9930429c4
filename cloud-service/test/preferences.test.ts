import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { errorCode, startService, type Harness, type User } from './helpers.js';

function write(overrides: Record<string, unknown> = {}, appearance: Record<string, unknown> = {}) {
  return {
    kind: 'preferences',
    schemaVersion: 2,
    appearance: {
      backgroundColor: '#101820',
      transparent: false,
      opacity: 90,
      fontFamily: 'JetBrains Mono',
      fontSize: 14,
      fontColor: '#e0e0e0',
      googleFonts: [],
      syntaxTheme: 'github-dark',
      autoCloseBrackets: true,
      alwaysOnTop: false,
      titlebarActionOrder: ['settings', 'library', 'live-send', 'pin', 'highlight', 'recycle'],
      titlebarCollapsedCount: 2,
      ...appearance,
    },
    hotkeys: { toggle: 'CmdOrCtrl+Shift+KeyK', palette: null },
    ...overrides,
  };
}

const PATH = '/api/v1/zest/preferences';

describe('preferences', () => {
  let h: Harness;
  let user: User;
  before(async () => {
    h = await startService();
  });
  beforeEach(async () => {
    user = await h.user('pat');
  });
  after(() => h.close());

  test('an account without a record reads 404', async () => {
    const answer = await h.call('GET', PATH, { key: user.key });
    assert.equal(answer.status, 404);
    assert.equal(errorCode(answer), 'not_found');
  });

  test('create, read, match: every write gets a new revision and the record round-trips', async () => {
    const first = await h.ok('PUT', PATH, 200, {
      key: user.key,
      body: { resource: write(), precondition: { kind: 'create' } },
    });
    assert.deepEqual(Object.keys(first).sort(), [
      'appearance',
      'hotkeys',
      'kind',
      'revision',
      'schemaVersion',
      'updatedAt',
    ]);
    assert.equal(typeof first.revision, 'string');
    assert.ok(!Number.isNaN(Date.parse(first.updatedAt as string)));
    assert.deepEqual(await h.ok('GET', PATH, 200, { key: user.key }), first);

    const changed = write({}, { fontSize: 16 });
    const second = await h.ok('PUT', PATH, 200, {
      key: user.key,
      body: { resource: changed, precondition: { kind: 'match', revision: first.revision } },
    });
    assert.notEqual(second.revision, first.revision);
    assert.deepEqual(
      { ...second, revision: undefined, updatedAt: undefined },
      { ...changed, revision: undefined, updatedAt: undefined },
    );
    assert.deepEqual(await h.ok('GET', PATH, 200, { key: user.key }), second);
  });

  test('a failed precondition is 409 with the stored record and leaves it alone', async () => {
    const stored = await h.ok('PUT', PATH, 200, {
      key: user.key,
      body: { resource: write(), precondition: { kind: 'create' } },
    });
    const incoming = write({}, { opacity: 10 });
    const conflicts: [string, unknown, unknown][] = [
      ['create over a record', { kind: 'create' }, null],
      ['match of an old revision', { kind: 'match', revision: 'stale' }, 'stale'],
    ];
    for (const [label, precondition, expectedRevision] of conflicts) {
      const answer = await h.call('PUT', PATH, { key: user.key, body: { resource: incoming, precondition } });
      assert.equal(answer.status, 409, label);
      const body = answer.json as Record<string, unknown>;
      assert.equal(errorCode(answer), 'revision_conflict', label);
      assert.equal(body.expectedRevision, expectedRevision, label);
      assert.equal(body.actualRevision, stored.revision, label);
      assert.deepEqual(body.current, stored, label);
      assert.deepEqual(body.incoming, incoming, label);
    }
    assert.deepEqual(await h.ok('GET', PATH, 200, { key: user.key }), stored);
  });

  test('a match without any record is a 409 naming no current record', async () => {
    const answer = await h.call('PUT', PATH, {
      key: user.key,
      body: { resource: write(), precondition: { kind: 'match', revision: 'r1' } },
    });
    assert.equal(answer.status, 409);
    const body = answer.json as Record<string, unknown>;
    assert.equal(body.current, null);
    assert.equal(body.actualRevision, null);
  });

  test('a missing or unusable precondition is 428', async () => {
    const preconditions: unknown[] = [
      undefined,
      null,
      'create',
      {},
      { kind: 'replace' },
      { kind: 'match' },
      { kind: 'match', revision: '  ' },
      { kind: 'match', revision: 7 },
      { kind: 'create', revision: 'r1' },
    ];
    for (const precondition of preconditions) {
      const body = precondition === undefined ? { resource: write() } : { resource: write(), precondition };
      const answer = await h.call('PUT', PATH, { key: user.key, body });
      assert.equal(answer.status, 428, JSON.stringify(precondition));
      assert.equal(errorCode(answer), 'precondition_required');
      // The preference client reads the code and the message at the top level of the body.
      assert.equal((answer.json as { code?: unknown }).code, 'precondition_required');
      assert.equal(typeof (answer.json as { message?: unknown }).message, 'string');
    }
  });

  test('an invalid resource is refused with 422 and nothing is stored', async () => {
    const appearance = write().appearance;
    const withoutBrackets = Object.fromEntries(
      Object.entries(appearance).filter(([member]) => member !== 'autoCloseBrackets'),
    );
    const resources: [string, unknown][] = [
      ['not an object', []],
      ['an extra member', write({ extra: 1 })],
      ['schema version 1', write({ schemaVersion: 1 })],
      ['schema version 3', write({ schemaVersion: 3 })],
      ['another kind', write({ kind: 'settings' })],
      ['opacity 100.5', write({}, { opacity: 100.5 })],
      ['font size 8', write({}, { fontSize: 8 })],
      [
        'a repeated title bar action',
        write({}, { titlebarActionOrder: ['settings', 'settings', 'live-send', 'pin', 'highlight', 'recycle'] }),
      ],
      ['collapsed count 2.5', write({}, { titlebarCollapsedCount: 2.5 })],
      ['an unknown appearance member', write({}, { cursorColor: '#fff' })],
      ['a missing appearance member', write({ appearance: withoutBrackets })],
      ['a string flag', write({}, { transparent: 'no' })],
      ['an unknown hotkey slot', write({ hotkeys: { launchRocket: 'CmdOrCtrl+KeyR' } })],
      ['a numeric chord', write({ hotkeys: { toggle: 5 } })],
    ];
    for (const [label, resource] of resources) {
      const answer = await h.call('PUT', PATH, { key: user.key, body: { resource, precondition: { kind: 'create' } } });
      assert.equal(answer.status, 422, label);
      assert.equal(errorCode(answer), 'validation', label);
      assert.equal(typeof (answer.json as { message?: unknown }).message, 'string', label);
    }
    assert.equal((await h.call('GET', PATH, { key: user.key })).status, 404);
  });

  test('bodies that are not a write request are 400', async () => {
    const bodies: unknown[] = [[], 'text', { resource: write(), precondition: { kind: 'create' }, force: true }];
    for (const body of bodies) {
      const answer = await h.call('PUT', PATH, { key: user.key, body });
      assert.equal(answer.status, 400, JSON.stringify(body));
    }
    const broken = await fetch(h.origin + PATH, {
      method: 'PUT',
      headers: { authorization: `Bearer ${user.key}`, 'content-type': 'application/json' },
      body: '{"resource":',
    });
    assert.equal(broken.status, 400);
    assert.equal(((await broken.json()) as { error: { code: string } }).error.code, 'invalid_json');
  });

  test('records are per account', async () => {
    const other = await h.user('quinn');
    await h.ok('PUT', PATH, 200, { key: user.key, body: { resource: write(), precondition: { kind: 'create' } } });
    assert.equal((await h.call('GET', PATH, { key: other.key })).status, 404);
    await h.ok('PUT', PATH, 200, { key: other.key, body: { resource: write(), precondition: { kind: 'create' } } });
  });
});
