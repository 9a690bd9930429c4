import { describe, expect, it } from 'vitest';
import { CloudError } from '../model/cloudError';
import { DEFAULT_HOTKEYS } from '../model/hotkeyManifest';
import type { PreferenceWriteRequest } from '../model/preferenceShape';
import { deferred, FakeTransport, flush } from '../test/fakeTransport';
import { preferenceRecord, preferenceWrite, versionOneValue } from '../test/preferenceFixtures';
import { createPreferencesSlice } from './preferencesSlice';

const record = preferenceRecord('r2');
const write = preferenceWrite({ opacity: 70 });
const request: PreferenceWriteRequest = { resource: write, precondition: { kind: 'match', revision: 'r1' } };
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

const setup = () => {
  const transport = new FakeTransport();
  return { transport, slice: createPreferencesSlice(transport) };
};

const failure = (status: number | null, code: string, message: string, body: unknown = null) => ({
  status,
  code,
  message,
  body,
});

describe('the saved sync store', () => {
  const stored = { version: 1, accounts: { abc123: { storeVersion: 1, acknowledged: record } } };
  const filled = { ...record, hotkeys: { ...DEFAULT_HOTKEYS, ...record.hotkeys } };

  it.each([
    ['nothing saved', { ok: true, store: {} }, { version: 1, accounts: {} }],
    [
      'a saved store',
      { ok: true, store: stored },
      { version: 1, accounts: { abc123: { storeVersion: 1, acknowledged: filled } } },
    ],
  ])('loads %s', async (_name, answer, expected) => {
    const { transport, slice } = setup();
    transport.answer('get_preference_sync_store', answer);
    await expect(slice.getPreferenceSyncStore()).resolves.toEqual(expected);
    expect(transport.invokes).toEqual([{ cmd: 'get_preference_sync_store', args: undefined }]);
  });

  it.each([
    [
      'a refused read',
      'ok',
      { ok: false, error: 'disk I/O error' },
      null,
      'retryable',
      'Could not load saved cloud preference account state',
    ],
    [
      'a failed read',
      'fail',
      'database is locked',
      null,
      'retryable',
      'Could not load saved cloud preference account state',
    ],
    ['no store', 'ok', { ok: true }, 422, 'validation', 'Invalid saved cloud preference account state'],
    [
      'a store of another shape',
      'ok',
      { ok: true, store: { accounts: {} } },
      422,
      'validation',
      'Invalid saved cloud preference account state',
    ],
    [
      'an account with a damaged state',
      'ok',
      { ok: true, store: { version: 1, accounts: { abc123: { pending: { desired: write, dirtyPaths: [] } } } } },
      422,
      'validation',
      'Invalid saved cloud preference account state',
    ],
    [
      'a newer store',
      'ok',
      { ok: true, store: { version: 2, accounts: {} } },
      426,
      'app_update_required',
      'Saved cloud preference account state requires a newer version of Zest',
    ],
    [
      'an account with a newer state',
      'ok',
      { ok: true, store: { version: 1, accounts: { abc123: { storeVersion: 2 } } } },
      426,
      'app_update_required',
      'Saved cloud preference state requires a newer version of Zest',
    ],
  ])('fails to load %s', async (_name, how, answer, status, code, message) => {
    const { transport, slice } = setup();
    if (how === 'ok') transport.answer('get_preference_sync_store', answer);
    else transport.fail('get_preference_sync_store', answer);
    const error = await slice.getPreferenceSyncStore().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(CloudError);
    expect(error).toMatchObject({ status, code, message });
  });

  it('saves the store as read, and tells whether it was written', async () => {
    const { transport, slice } = setup();
    transport.answer('set_preference_sync_store', { ok: true });
    await expect(slice.setPreferenceSyncStore(stored)).resolves.toBe(true);
    transport.answer('set_preference_sync_store', { ok: false, error: 'disk full' });
    await expect(slice.setPreferenceSyncStore({})).resolves.toBe(false);
    expect(transport.invokes).toEqual([
      {
        cmd: 'set_preference_sync_store',
        args: { preferenceSyncStore: { version: 1, accounts: { abc123: { storeVersion: 1, acknowledged: filled } } } },
      },
      { cmd: 'set_preference_sync_store', args: { preferenceSyncStore: { version: 1, accounts: {} } } },
    ]);
  });

  it.each([
    ['nothing', null],
    ['a damaged account', { version: 1, accounts: { abc123: { acknowledged: write } } }],
  ])('refuses to save %s', async (_name, store) => {
    const { transport, slice } = setup();
    await expect(slice.setPreferenceSyncStore(store)).rejects.toMatchObject({
      status: 422,
      code: 'validation',
      message: 'Invalid saved cloud preference account state',
    });
    expect(transport.invokes).toEqual([]);
  });
});

describe('the preference record on the service', () => {
  const migrated = preferenceRecord('r2', preferenceWrite({ autoCloseBrackets: false }));

  it.each([
    ['the record', { ok: true, preferences: record }, record],
    ['no record', { ok: true, preferences: null }, null],
    ['the record under data', { ok: true, data: record }, record],
    ['a bare record', record, record],
    ['a bare nothing', null, null],
    ['a version 1 record', { ok: true, preferences: versionOneValue(record) }, migrated],
  ])('reads %s', async (_name, answer, expected) => {
    const { transport, slice } = setup();
    transport.answer('zest_get_preferences', answer);
    await expect(slice.cloud.getPreferenceRecord()).resolves.toEqual(expected);
    expect(transport.invokes).toEqual([
      { cmd: 'zest_get_preferences', args: { requestId: expect.stringMatching(UUID) as unknown } },
    ]);
  });

  it.each([
    [
      'a read',
      (s: ReturnType<typeof setup>) => s.slice.cloud.getPreferenceRecord(),
      'zest_get_preferences',
      { ok: true, preferences: { ...record, revision: '' } },
    ],
    [
      'a write answered with no record',
      (s: ReturnType<typeof setup>) => s.slice.cloud.putPreference(request),
      'zest_put_preferences',
      { ok: true, preferences: null },
    ],
    [
      'a write answered with a write',
      (s: ReturnType<typeof setup>) => s.slice.cloud.putPreference(request),
      'zest_put_preferences',
      { ok: true, preferences: write },
    ],
  ])('refuses %s whose answer is not a record', async (_name, run, cmd, answer) => {
    const s = setup();
    s.transport.answer(cmd, answer);
    await expect(run(s)).rejects.toMatchObject({
      status: 422,
      code: 'validation',
      message: 'Invalid cloud preference record',
    });
  });

  it('refuses a record of a newer schema as needing an update', async () => {
    const { transport, slice } = setup();
    transport.answer('zest_get_preferences', { ok: true, preferences: { ...record, schemaVersion: 3 } });
    await expect(slice.cloud.getPreferenceRecord()).rejects.toMatchObject({ status: 426, code: 'app_update_required' });
  });

  it('writes the request under a fresh request id each time and answers the stored record', async () => {
    const { transport, slice } = setup();
    transport.answer('zest_put_preferences', { ok: true, preferences: record });
    expect(slice.cloud.supportsAbortSignal).toBe(true);
    await expect(slice.cloud.putPreference(request)).resolves.toEqual(record);
    await slice.cloud.putPreference(request);
    const [first, second] = transport.invokes;
    expect(first).toEqual({
      cmd: 'zest_put_preferences',
      args: { requestId: expect.stringMatching(UUID) as unknown, preferences: request },
    });
    expect(second!.args!.requestId).not.toBe(first!.args!.requestId);
  });

  const conflict = { expectedRevision: 'r1', actualRevision: 'r2', current: record, incoming: write };

  it.each([
    [
      'a conflict with its payload in the body',
      failure(409, 'conflict', 'Zest cloud returned 409', conflict),
      {
        status: 409,
        code: 'conflict',
        message: 'Zest cloud returned 409',
        conflict: { kind: 'conflict', ...conflict },
      },
    ],
    [
      'a conflict with its payload on the error and a message in the body',
      { ...failure(409, 'conflict', 'Zest cloud returned 409', { message: 'Revision mismatch' }), ...conflict },
      { status: 409, code: 'conflict', message: 'Revision mismatch', conflict: { kind: 'conflict', ...conflict } },
    ],
    [
      'a revision conflict without a status',
      { ...failure(null, 'revision_conflict', 'stale'), ...conflict, current: null },
      { status: 409, code: 'conflict', message: 'stale', conflict: { kind: 'conflict', ...conflict, current: null } },
    ],
    [
      'a conflict whose payload is malformed',
      failure(409, 'conflict', 'Zest cloud returned 409', { current: 'r2' }),
      { status: 409, code: 'conflict', conflict: undefined },
    ],
    [
      'a missing precondition',
      failure(null, 'precondition_required', 'no precondition'),
      { status: 428, code: 'precondition-required' },
    ],
    [
      'a rejected key',
      failure(401, 'auth', 'Zest cloud returned 401'),
      { status: 401, code: 'auth', message: 'Zest cloud returned 401' },
    ],
    [
      'an update demand on a conflict status',
      failure(409, 'app_update_required', 'Update Zest', { code: 'app_update_required' }),
      { status: 409, code: 'app_update_required', message: 'Update Zest' },
    ],
    [
      'a write answered 404',
      failure(404, 'validation', 'Zest cloud returned 404'),
      { status: 404, code: 'validation' },
    ],
    [
      'a passing failure',
      failure(503, 'retryable', 'down', 'Service Unavailable'),
      { status: 503, code: 'retryable', message: 'down' },
    ],
    [
      'no key',
      failure(null, 'auth', 'Connect an API key to use Cloud save.'),
      { status: null, code: 'retryable', message: 'Connect an API key to use Cloud save.' },
    ],
    [
      'a bare bridge message',
      'Message handler "zest" is not available',
      { status: null, code: 'retryable', message: 'Message handler "zest" is not available' },
    ],
  ])('turns %s into a CloudError', async (_name, reason, expected) => {
    const { transport, slice } = setup();
    transport.fail('zest_put_preferences', reason);
    const error = await slice.cloud.putPreference(request).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(CloudError);
    expect(error).toMatchObject(expected);
    if (!('conflict' in expected)) return;
    expect((error as CloudError).conflict).toEqual(expected.conflict);
  });

  it('keeps the conflict body it was given as the details, untouched', async () => {
    const { transport, slice } = setup();
    const body = { ...conflict, code: 'revision_mismatch' };
    transport.fail('zest_put_preferences', failure(409, 'conflict', 'Zest cloud returned 409', body));
    const error = (await slice.cloud.putPreference(request).catch((e: unknown) => e)) as CloudError;
    expect(error.details).toEqual({ ...conflict, code: 'conflict' });
    expect(body.code).toBe('revision_mismatch');
  });
});

describe('aborting a preference call', () => {
  it('fails at once for a signal that is already aborted, sending nothing', async () => {
    const { transport, slice } = setup();
    const controller = new AbortController();
    controller.abort();
    for (const run of [
      () => slice.cloud.getPreferenceRecord(controller.signal),
      () => slice.cloud.putPreference(request, controller.signal),
    ]) {
      const error = await run().catch((e: unknown) => e);
      expect(error).toMatchObject({ name: 'AbortError', message: 'The cloud request was aborted' });
    }
    expect(transport.invokes).toEqual([]);
  });

  it('cancels the running write by its request id, which then fails as cancelled', async () => {
    const { transport, slice } = setup();
    const answer = deferred<unknown>();
    transport.answers.set('zest_put_preferences', () => answer.promise);
    transport.answer('zest_cancel_cloud_request', { ok: true, cancelled: true });
    const controller = new AbortController();
    const running = slice.cloud.putPreference(request, controller.signal).catch((e: unknown) => e);
    await flush();
    controller.abort();
    await flush();
    const [put, cancel] = transport.invokes;
    expect(cancel).toEqual({ cmd: 'zest_cancel_cloud_request', args: { requestId: put!.args!.requestId } });
    answer.reject(failure(null, 'retryable', 'The Zest request was cancelled'));
    await expect(running).resolves.toMatchObject({
      status: null,
      code: 'retryable',
      message: 'The Zest request was cancelled',
    });
  });

  it('ignores a cancellation that cannot be sent, and sends none once the call is over', async () => {
    const { transport, slice } = setup();
    const answer = deferred<unknown>();
    transport.answers.set('zest_get_preferences', () => answer.promise);
    transport.fail('zest_cancel_cloud_request', 'bridge down');
    const controller = new AbortController();
    const running = slice.cloud.getPreferenceRecord(controller.signal);
    await flush();
    controller.abort();
    await flush();
    answer.resolve({ ok: true, preferences: preferenceRecord() });
    await expect(running).resolves.toEqual(preferenceRecord());

    const later = new AbortController();
    transport.answer('zest_get_preferences', { ok: true, preferences: null });
    await slice.cloud.getPreferenceRecord(later.signal);
    later.abort();
    await flush();
    expect(transport.invokes.map((i) => i.cmd)).toEqual([
      'zest_get_preferences',
      'zest_cancel_cloud_request',
      'zest_get_preferences',
    ]);
  });
});
