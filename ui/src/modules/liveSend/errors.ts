/*
 * Live Send's one error type. Whatever failed (the core, the bridge, a check of this client or
 * the realtime link), the user sees a fixed message chosen by a known code: the service's own
 * text may say anything, so it is never shown. What the failure carried stays on the error for
 * debugging, with secrets cut out first.
 */
import { BUILD_SETTINGS } from '../../model/buildSettings';

export const LIVE_SEND_ERROR_CODES = [
  'access_revoked',
  'app_update_required',
  'already_contact',
  'auth',
  'authentication_failed',
  'avatar_forbidden',
  'avatar_not_found',
  'animated_avatar_not_found',
  'configuration',
  'contact_changed',
  'contact_limit_reached',
  'contact_not_found',
  'conflict',
  'delivery_unknown',
  'disconnected',
  'incoming_request_exists',
  'invalid_api_key',
  'invalid_avatar_version',
  'invalid_zest_id',
  'invalid_identity',
  'invalid_response',
  'invalid_socket_url',
  'invalid_ticket',
  'not_request_recipient',
  'not_request_sender',
  'not_contact',
  'not_found',
  'profile_not_found',
  'rate_limited',
  'recipient_offline',
  'realtime_unavailable',
  'request_already_pending',
  'request_changed',
  'request_failed',
  'request_not_found',
  'retryable',
  'self_request',
  'socket_url_unavailable',
  'ticket_expired',
  'ticket_replayed',
  'user_not_found',
] as const;
export type LiveSendErrorCode = (typeof LIVE_SEND_ERROR_CODES)[number];

const KNOWN_CODES: ReadonlySet<string> = new Set(LIVE_SEND_ERROR_CODES);

export const isLiveSendErrorCode = (value: unknown): value is LiveSendErrorCode =>
  typeof value === 'string' && KNOWN_CODES.has(value);

const REALTIME_AUTH_FAILED = 'Zest realtime authentication failed.';
const REALTIME_UNAVAILABLE = 'Zest realtime is unavailable.';
const REALTIME_DISCONNECTED = 'Zest realtime is disconnected.';
const VALID_ZEST_ID = 'Enter a valid Zest ID.';
const PROFILE_NOT_FOUND = 'The Zest profile was not found.';
const AVATAR_NOT_FOUND = 'The Zest avatar was not found.';
export const LIVE_SEND_GENERIC_FAILURE = 'The Zest request failed.';

const MESSAGES: Partial<Readonly<Record<LiveSendErrorCode, string>>> = {
  app_update_required: 'Install the current Zest release to use online features.',
  access_revoked: 'Zest access is no longer available.',
  already_contact: 'That user is already an accepted contact.',
  request_already_pending: 'A request to that user is already pending.',
  incoming_request_exists: 'That user already has a pending request for you.',
  contact_limit_reached: 'The contact limit has been reached.',
  rate_limited: 'Too many Zest requests. Try again later.',
  request_not_found: 'The contact request was not found.',
  contact_not_found: 'The Zest contact was not found.',
  request_changed: 'The contact request changed. Refresh and try again.',
  contact_changed: 'The contact changed. Refresh and try again.',
  self_request: 'You cannot add or remove yourself as a Zest contact.',
  not_request_recipient: 'Only the request recipient can do that.',
  not_request_sender: 'Only the request sender can do that.',
  invalid_zest_id: VALID_ZEST_ID,
  invalid_identity: VALID_ZEST_ID,
  user_not_found: PROFILE_NOT_FOUND,
  profile_not_found: PROFILE_NOT_FOUND,
  invalid_avatar_version: 'The avatar version is invalid.',
  avatar_forbidden: 'That avatar is not available to this Zest contact.',
  avatar_not_found: AVATAR_NOT_FOUND,
  animated_avatar_not_found: AVATAR_NOT_FOUND,
  invalid_response: 'Zest returned an invalid response.',
  socket_url_unavailable: REALTIME_UNAVAILABLE,
  invalid_socket_url: REALTIME_UNAVAILABLE,
  auth: REALTIME_AUTH_FAILED,
  invalid_api_key: REALTIME_AUTH_FAILED,
  invalid_ticket: REALTIME_AUTH_FAILED,
  ticket_expired: REALTIME_AUTH_FAILED,
  ticket_replayed: REALTIME_AUTH_FAILED,
  authentication_failed: REALTIME_AUTH_FAILED,
  configuration: 'Zest is not configured for realtime.',
  retryable: 'The Zest request failed. Try again later.',
  disconnected: REALTIME_DISCONNECTED,
  realtime_unavailable: REALTIME_DISCONNECTED,
};

export const liveSendErrorMessage = (code: LiveSendErrorCode): string => MESSAGES[code] ?? LIVE_SEND_GENERIC_FAILURE;

export class LiveSendClientError extends Error {
  override readonly name = 'LiveSendClientError';
  readonly code: LiveSendErrorCode;
  /** The failure's HTTP status when it had a usable one. */
  readonly status: number | null;
  /** What the failure carried, with secrets removed; for the developer, never for display. */
  readonly debugDetails: unknown;

  constructor(code: LiveSendErrorCode, status: number | null = null, debugDetails: unknown = null) {
    super(liveSendErrorMessage(code));
    this.code = code;
    this.status = status;
    this.debugDetails = debugDetails;
  }
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null;

/** Any rejection as a Live Send error; one that already is one is passed on as it is. */
export function toLiveSendClientError(reason: unknown): LiveSendClientError {
  if (reason instanceof LiveSendClientError) return reason;
  const code = isRecord(reason) && isLiveSendErrorCode(reason.code) ? reason.code : 'request_failed';
  const status = isRecord(reason) && Number.isSafeInteger(reason.status) ? (reason.status as number) : null;
  return new LiveSendClientError(code, status, redactDebugDetails(reason));
}

const MAX_DEPTH = 5;
const SECRET_MEMBER = /api.?key|authorization|ticket/i;
const BEARER = /\bBearer\s+\S+/gi;
const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

function redactText(text: string, apiKeyRun: RegExp | null): string {
  const withoutKeys = apiKeyRun === null ? text : text.replace(apiKeyRun, '[REDACTED_API_KEY]');
  return withoutKeys.replace(BEARER, 'Bearer [REDACTED]');
}

/**
 * A copy of `value` fit for a debug view: API keys and bearer tokens cut out of every string,
 * members that name a key, an authorization or a ticket blanked whatever they hold, and
 * anything nested too deep (or in a cycle) cut off. An Error keeps its name and message, which
 * are not enumerable and would otherwise be lost.
 */
export function redactDebugDetails(value: unknown, apiKeyPrefix: string = BUILD_SETTINGS.apiKeyPrefix): unknown {
  const apiKeyRun = apiKeyPrefix === '' ? null : new RegExp(`${escapeRegExp(apiKeyPrefix)}[A-Za-z0-9_-]*`, 'g');
  const visit = (item: unknown, depth: number): unknown => {
    if (typeof item === 'string') return redactText(item, apiKeyRun);
    if (!isRecord(item)) return typeof item === 'function' || typeof item === 'symbol' ? typeof item : item;
    if (depth >= MAX_DEPTH) return '[MAX_DEPTH]';
    if (Array.isArray(item)) return item.map((entry: unknown) => visit(entry, depth + 1));
    const copy: Record<string, unknown> = {};
    if (item instanceof Error) {
      copy.name = item.name;
      copy.message = visit(item.message, depth + 1);
    }
    for (const [name, entry] of Object.entries(item)) {
      copy[name] = SECRET_MEMBER.test(name) ? '[REDACTED]' : visit(entry, depth + 1);
    }
    return copy;
  };
  return visit(value, 0);
}
