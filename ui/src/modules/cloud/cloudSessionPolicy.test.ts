import { describe, expect, it } from 'vitest';
import {
  cloudActionError,
  cloudIdentityRetryDelay,
  isCloudAuthenticationError,
  isCloudUpdateRequiredError,
  normalizeVerifiedCloudAccountId,
} from './cloudSessionPolicy';

describe('cloud session policy', () => {
  it.each([
    [{ code: 'auth', message: 'x' }, true],
    [{ code: 'invalid_api_key' }, true],
    [{ code: 'authentication_failed' }, true],
    [{ status: 403, code: 'not_contact', message: 'Recipient is not an accepted contact' }, true],
    [{ status: 403, code: 'app_update_required', message: 'unauthorized' }, false],
    [{ status: 403, body: { code: 'app_update_required' } }, false],
    [new Error('Request Unauthorized'), true],
    ['The API key is invalid, expired, or revoked', true],
    [{ message: 'Revoked: your API key' }, true],
    ['Sign in required', true],
    ['Authentication required to continue', true],
    ['the api key field is empty', false],
    [{ status: 500, code: 'retryable', message: 'The Zest service is temporarily unavailable' }, false],
  ])('isCloudAuthenticationError(%j) is %s', (error, expected) => {
    expect(isCloudAuthenticationError(error)).toBe(expected);
  });

  it.each([
    [{ code: 'app_update_required' }, true],
    [{ status: 409, body: { code: 'app_update_required' } }, true],
    [{ code: 'auth' }, false],
    ['app_update_required', false],
  ])('isCloudUpdateRequiredError(%j) is %s', (error, expected) => {
    expect(isCloudUpdateRequiredError(error)).toBe(expected);
  });

  it.each([
    [new Error('boom'), 'boom'],
    [{ message: 'coded' }, 'coded'],
    [{ message: '' }, '[object Object]'],
    ['plain', 'plain'],
    [42, '42'],
  ])('cloudActionError(%j) reads %s', (error, expected) => {
    expect(cloudActionError(error)).toBe(expected);
  });

  it.each([
    [' ABC123 ', 'abc123'],
    ['abc12', null],
    ['abc12g', null],
    [123456, null],
  ])('normalizeVerifiedCloudAccountId(%j) is %s', (value, expected) => {
    expect(normalizeVerifiedCloudAccountId(value)).toBe(expected);
  });

  it.each([
    [0, 0, 800],
    [0, 0.9999999, 1200],
    [3, 0.5, 8000],
    [4, 0.9999999, 19200],
    [5, 0, 24000],
    [5, 0.9999999, 30000],
    [40, 0.5, 30000],
  ])('cloudIdentityRetryDelay(%i) with random %d waits %i ms', (attempt, random, expected) => {
    expect(cloudIdentityRetryDelay(attempt, () => random)).toBe(expected);
  });
});
