/*
 * Small rules the cloud session and the features that use it share: which failures mean the
 * key is no good, which mean the release is too old, how a failure reads, and how long to wait
 * before asking the service for the key's owner again.
 */
import { normalizeZestId } from '../../model/zestId';

/** The first retry waits about a second; each later one twice as long as the one before... */
export const CLOUD_IDENTITY_RETRY_BASE_MS = 1000;
/** ...up to half a minute, so a long outage costs two requests a minute at most. */
export const CLOUD_IDENTITY_RETRY_CAP_MS = 30000;
/** Spreads the retries of many pads that lost the service at the same moment. */
export const CLOUD_IDENTITY_RETRY_JITTER = 0.2;

export const APP_UPDATE_REQUIRED_CODE = 'app_update_required';
const AUTH_CODES: readonly unknown[] = ['auth', 'invalid_api_key', 'authentication_failed'];

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null;

export const normalizeVerifiedCloudAccountId = normalizeZestId;

export function cloudActionError(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (isObject(error) && typeof error.message === 'string' && error.message !== '') return error.message;
  return String(error);
}

export function isCloudUpdateRequiredError(error: unknown): boolean {
  if (!isObject(error)) return false;
  return (
    error.code === APP_UPDATE_REQUIRED_CODE || (isObject(error.body) && error.body.code === APP_UPDATE_REQUIRED_CODE)
  );
}

const AUTH_MESSAGES = [
  /unauthorized/i,
  /api key.*(invalid|expired|revoked)/is,
  /(invalid|expired|revoked).*api key/is,
  /sign in required/i,
  /authentication required/i,
];

export function isCloudAuthenticationMessage(message: string): boolean {
  return AUTH_MESSAGES.some((pattern) => pattern.test(message));
}

export function isCloudAuthenticationError(error: unknown): boolean {
  if (isCloudUpdateRequiredError(error)) return false;
  if (isObject(error) && (AUTH_CODES.includes(error.code) || error.status === 401 || error.status === 403)) return true;
  return isCloudAuthenticationMessage(cloudActionError(error));
}

/** The wait before identity retry number `attempt` (from 0); `random` gives values in [0, 1). */
export function cloudIdentityRetryDelay(attempt: number, random: () => number = Math.random): number {
  const base = Math.min(CLOUD_IDENTITY_RETRY_CAP_MS, CLOUD_IDENTITY_RETRY_BASE_MS * 2 ** Math.max(0, attempt));
  const factor = 1 - CLOUD_IDENTITY_RETRY_JITTER + random() * 2 * CLOUD_IDENTITY_RETRY_JITTER;
  return Math.min(CLOUD_IDENTITY_RETRY_CAP_MS, Math.max(0, Math.round(base * factor)));
}
