import { describe, expect, it } from 'vitest';
import { preferenceRecord, preferenceWrite } from '../test/preferenceFixtures';
import { classifyCloudError, CloudError, isCloudError } from './cloudError';

const incoming = preferenceWrite({ googleFonts: [] }, { toggle: null });
const current = preferenceRecord('r2', incoming);

describe('classifyCloudError', () => {
  it.each([
    ['no status, empty payload', null, {}, undefined, 'retryable', null, 'Cloud transport failed'],
    ['NaN status', Number.NaN, {}, undefined, 'retryable', null, 'Cloud transport failed'],
    ['teapot', 418, {}, undefined, 'validation', 418, 'Cloud request failed (418)'],
    ['401', 401, { message: 'bad key' }, undefined, 'auth', 401, 'bad key'],
    ['403 with error text', 403, { error: 'revoked' }, undefined, 'auth', 403, 'revoked'],
    ['408', 408, {}, 'try later', 'retryable', 408, 'try later'],
    ['425', 425, {}, undefined, 'retryable', 425, 'Cloud request failed (425)'],
    ['429', 429, {}, undefined, 'retryable', 429, 'Cloud request failed (429)'],
    ['503', 503, 'down', undefined, 'retryable', 503, 'Cloud request failed (503)'],
    ['428', 428, { message: '  ' }, undefined, 'precondition-required', 428, 'Cloud request failed (428)'],
    ['update code outranks 409', 409, { code: 'app_update_required' }, 'x', 'app_update_required', 409, 'x'],
    ['Error payload', null, new Error('socket closed'), 'fallback', 'retryable', null, 'socket closed'],
    ['blank message, error wins', 400, { message: '', error: 'nope' }, 'f', 'validation', 400, 'nope'],
  ])('%s', (_name, status, payload, fallback, code, wantStatus, message) => {
    const error = classifyCloudError(status, payload, fallback);
    expect(error).toBeInstanceOf(CloudError);
    expect(error).toBeInstanceOf(Error);
    expect({ code: error.code, status: error.status, message: error.message }).toEqual({
      code,
      status: wantStatus,
      message,
    });
    expect(error.details).toBe(payload);
    expect(error.conflict).toBeUndefined();
  });

  it('reads a well-formed conflict payload and drops a malformed one', () => {
    const good = { expectedRevision: 'r1', actualRevision: 'r2', current, incoming };
    expect(classifyCloudError(409, good).conflict).toEqual({ kind: 'conflict', ...good });
    expect(classifyCloudError(409, { ...good, current: null, expectedRevision: null }).conflict).toMatchObject({
      current: null,
      expectedRevision: null,
    });
    for (const bad of [
      { ...good, expectedRevision: ' ' },
      { ...good, current: { ...current, revision: '' } },
      { ...good, incoming: { ...incoming, extra: 1 } },
      { ...good, incoming: { ...incoming, appearance: { ...incoming.appearance, opacity: 101 } } },
      { ...good, incoming: { ...incoming, hotkeys: { nope: null } } },
      { ...good, incoming: { ...incoming, schemaVersion: 1 } },
    ]) {
      const error = classifyCloudError(409, bad);
      expect(error.code).toBe('conflict');
      expect(error.conflict).toBeUndefined();
    }
  });
});

describe('isCloudError', () => {
  it.each([
    [classifyCloudError(500, {}), true],
    [{ status: null, code: 'auth', message: '' }, true],
    [{ status: 401, code: 'retryable', message: 'm', body: {} }, true],
    [{ status: Number.POSITIVE_INFINITY, code: 'auth', message: 'm' }, false],
    [{ status: '401', code: 'auth', message: 'm' }, false],
    [{ status: null, code: 'not_found', message: 'm' }, false],
    [{ status: null, code: 'auth' }, false],
    [new Error('plain'), false],
    ['auth', false],
    [null, false],
  ])('%j → %s', (value, expected) => {
    expect(isCloudError(value)).toBe(expected);
  });
});
