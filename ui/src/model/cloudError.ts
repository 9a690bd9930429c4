/*
 * The page's one kind of cloud failure. Whatever the native core rejects with (a coded service
 * or preference error, a plain message, a transport failure) is reduced here to six codes that
 * say what the page should do next: update the app, resolve a conflict, supply a precondition,
 * replace the key, fix the request, or try again later.
 */
import {
  type CloudPreferenceRecord,
  type CloudPreferenceWrite,
  isPreferenceRecord,
  isPreferenceWrite,
} from './preferenceChecks';

export const CLOUD_ERROR_CODES = [
  'app_update_required',
  'conflict',
  'precondition-required',
  'auth',
  'validation',
  'retryable',
] as const;

export type CloudErrorCode = (typeof CLOUD_ERROR_CODES)[number];

export interface CloudConflictPayload {
  kind: 'conflict';
  expectedRevision: string | null;
  actualRevision: string | null;
  current: CloudPreferenceRecord | null;
  incoming: CloudPreferenceWrite;
}

export const CLOUD_TRANSPORT_FAILED = 'Cloud transport failed';

export class CloudError extends Error {
  override readonly name = 'CloudError';
  readonly status: number | null;
  readonly code: CloudErrorCode;
  readonly details: unknown;
  readonly conflict?: CloudConflictPayload;

  constructor(init: {
    status: number | null;
    code: CloudErrorCode;
    message: string;
    details?: unknown;
    conflict?: CloudConflictPayload;
  }) {
    super(init.message);
    this.status = init.status;
    this.code = init.code;
    this.details = init.details;
    if (init.conflict) this.conflict = init.conflict;
  }
}

const CODE_SET = new Set<string>(CLOUD_ERROR_CODES);

export const isCloudErrorCode = (value: unknown): value is CloudErrorCode =>
  typeof value === 'string' && CODE_SET.has(value);

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null;

const nonBlank = (value: unknown): value is string => typeof value === 'string' && value.trim() !== '';

/** An instance, or a plain object carrying the same three fields (a copy that lost its class). */
export function isCloudError(value: unknown): value is CloudError {
  if (value instanceof CloudError) return true;
  if (!isObject(value)) return false;
  const { status } = value;
  const statusOk = status === null || (typeof status === 'number' && Number.isFinite(status));
  return statusOk && isCloudErrorCode(value.code) && typeof value.message === 'string';
}

const isFiniteStatus = (status: unknown): status is number => typeof status === 'number' && Number.isFinite(status);

function codeFor(status: unknown, payload: unknown): CloudErrorCode {
  if (isObject(payload) && payload.code === 'app_update_required') return 'app_update_required';
  if (!isFiniteStatus(status)) return 'retryable';
  switch (status) {
    case 409:
      return 'conflict';
    case 428:
      return 'precondition-required';
    case 401:
    case 403:
      return 'auth';
    case 408:
    case 425:
    case 429:
      return 'retryable';
    default:
      return status >= 500 ? 'retryable' : 'validation';
  }
}

const isRevision = (value: unknown): value is string | null => value === null || nonBlank(value);

/** The conflict as the service describes it, or undefined when any part is malformed. */
export function readConflictPayload(payload: unknown): CloudConflictPayload | undefined {
  if (!isObject(payload)) return undefined;
  const { expectedRevision, actualRevision, current, incoming } = payload;
  if (!isRevision(expectedRevision) || !isRevision(actualRevision)) return undefined;
  if (current !== null && !isPreferenceRecord(current)) return undefined;
  if (!isPreferenceWrite(incoming)) return undefined;
  return { kind: 'conflict', expectedRevision, actualRevision, current, incoming };
}

function messageFor(code: CloudErrorCode, status: unknown, payload: unknown, fallback: string | undefined): string {
  if (payload instanceof Error && nonBlank(payload.message)) return payload.message;
  if (isObject(payload)) {
    if (nonBlank(payload.message)) return payload.message;
    if (nonBlank(payload.error)) return payload.error;
  }
  if (nonBlank(fallback)) return fallback;
  if (code === 'retryable' && !isFiniteStatus(status)) return CLOUD_TRANSPORT_FAILED;
  return isFiniteStatus(status) ? `Cloud request failed (${String(status)})` : 'Cloud request failed';
}

/** Goes by the HTTP status; only an explicit update-required payload outranks it. */
export function classifyCloudError(status: unknown, payload: unknown, fallback?: string): CloudError {
  const code = codeFor(status, payload);
  const conflict = code === 'conflict' ? readConflictPayload(payload) : undefined;
  return new CloudError({
    status: isFiniteStatus(status) ? status : null,
    code,
    message: messageFor(code, status, payload, fallback),
    details: payload,
    ...(conflict ? { conflict } : {}),
  });
}
