/*
 * What an event may say before it leaves the page. Every text field is either one of the fixed
 * words of constants.ts or left out, so a caller that passes a key, a ticket, a header, a sent
 * text or a URL by mistake records nothing of it; metadata, the one free-form part, keeps only
 * the listed keys with plain values that carry no word marking a secret.
 */
import { BUILD_SETTINGS } from '../../model/buildSettings';
import type { NetworkDebugEventInput, NetworkDebugMetadata } from '../../platform/networkDebugSlice';
import {
  NETWORK_DEBUG_CODE_MAX_LENGTH,
  NETWORK_DEBUG_CODES,
  NETWORK_DEBUG_MESSAGES,
  NETWORK_DEBUG_METADATA_KEYS,
  NETWORK_DEBUG_METADATA_LIMITS,
  NETWORK_DEBUG_METHODS,
  NETWORK_DEBUG_OPERATIONS,
  NETWORK_DEBUG_ROUTES,
  NETWORK_DEBUG_SECRET_PATTERN,
  NETWORK_DEBUG_SUBSYSTEMS,
  type NetworkDebugCode,
  type NetworkDebugMessage,
  type NetworkDebugSubsystem,
} from './constants';

/**
 * What a caller says about one step of a network operation. Anything may be missing or wrong:
 * the sanitizing puts a known word or nothing in its place.
 */
export interface NetworkDebugRecordInput {
  sessionId?: string;
  correlationId?: string;
  subsystem?: string;
  transport?: string;
  phase?: string;
  operation?: string;
  method?: string;
  route?: string;
  status?: number | null;
  code?: string;
  durationMs?: number;
  message?: string;
  metadata?: unknown;
}

/** How a call that answered still failed, as its caller's `classifyResult` sees it. */
export interface NetworkDebugFailureOutcome {
  status?: number | null;
  code: string;
  message?: string;
}

const oneOf = <T extends string>(words: readonly T[]) => {
  const set = new Set<string>(words);
  return (value: unknown): value is T => typeof value === 'string' && set.has(value);
};

const isSubsystem = oneOf(NETWORK_DEBUG_SUBSYSTEMS);
const isOperation = oneOf(NETWORK_DEBUG_OPERATIONS);
const isMethod = oneOf(NETWORK_DEBUG_METHODS);
const isRoute = oneOf(NETWORK_DEBUG_ROUTES);
const isCode = oneOf(NETWORK_DEBUG_CODES);
const isMessage = oneOf(NETWORK_DEBUG_MESSAGES);
const isMetadataKey = oneOf(NETWORK_DEBUG_METADATA_KEYS);

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/** The 8-4-4-4-12 form of hexadecimal digits, in any case. */
export const isNetworkDebugUuid = (value: unknown): value is string => typeof value === 'string' && UUID.test(value);

const CODE_CHARACTERS = new RegExp(`^[A-Za-z0-9._:/{}-]{1,${NETWORK_DEBUG_CODE_MAX_LENGTH}}$`);

/** A code the log knows, lower-cased; null for anything else. */
export function readNetworkDebugCode(value: unknown): NetworkDebugCode | null {
  if (typeof value !== 'string') return null;
  const trimmed = value.trim();
  if (!CODE_CHARACTERS.test(trimmed)) return null;
  const lower = trimmed.toLowerCase();
  return isCode(lower) ? lower : null;
}

const encoder = new TextEncoder();
const utf8Bytes = (text: string) => encoder.encode(text).length;

const isPlainObject = (value: unknown): value is Record<string, unknown> => {
  if (typeof value !== 'object' || value === null) return false;
  const prototype = Object.getPrototypeOf(value) as unknown;
  return prototype === Object.prototype || prototype === null;
};

const LONG_RUN = /[A-Za-z0-9_-]{16,}/g;

/** A long unbroken run of letters mixed with digits: how keys, tickets and tokens look. */
function hasTokenRun(text: string): boolean {
  for (const [run] of text.matchAll(LONG_RUN)) {
    if (/[0-9]/.test(run) && /[A-Za-z]/.test(run)) return true;
  }
  return false;
}

/**
 * Beyond the secret words: a string holding the start of an API key, something shaped like a
 * token, or anything that reads as a URL or its query, is no state or reason of ours and may
 * well carry a credential.
 */
function looksLikeCredential(text: string, apiKeyPrefix: string): boolean {
  if (text.includes('?') || text.includes('://') || hasTokenRun(text)) return true;
  return apiKeyPrefix !== '' && text.toLowerCase().includes(apiKeyPrefix.toLowerCase());
}

export interface NetworkDebugSanitizeOptions {
  /** The prefix every API key of this build starts with; the build's own unless given. */
  apiKeyPrefix?: string;
}

/**
 * The page's metadata filter: a plain object's first members, in their own order, that have a
 * listed key and a plain value, up to the size the core keeps.
 */
export function sanitizeNetworkDebugMetadata(
  value: unknown,
  options: NetworkDebugSanitizeOptions = {},
): NetworkDebugMetadata {
  const apiKeyPrefix = options.apiKeyPrefix ?? BUILD_SETTINGS.apiKeyPrefix;
  const kept: NetworkDebugMetadata = {};
  if (!isPlainObject(value)) return kept;
  const limits = NETWORK_DEBUG_METADATA_LIMITS;
  for (const [key, entry] of Object.entries(value).slice(0, limits.members)) {
    if (!isMetadataKey(key) || utf8Bytes(key) > limits.keyBytes) continue;
    if (typeof entry === 'string') {
      if (utf8Bytes(entry) > limits.stringBytes || NETWORK_DEBUG_SECRET_PATTERN.test(entry)) continue;
      if (looksLikeCredential(entry, apiKeyPrefix)) continue;
    } else if (entry !== null && typeof entry !== 'number' && typeof entry !== 'boolean') {
      continue;
    }
    if (utf8Bytes(JSON.stringify({ ...kept, [key]: entry })) > limits.jsonBytes) break;
    kept[key] = entry;
  }
  return kept;
}

export interface NetworkDebugSanitizeContext extends NetworkDebugSanitizeOptions {
  /** The recorder's session, for an input without a usable one. */
  sessionId: string;
  /** For an input without a usable one. */
  correlationId: string;
}

/** One event as it goes to the store; see the file comment. */
export function sanitizeNetworkDebugInput(
  input: NetworkDebugRecordInput,
  context: NetworkDebugSanitizeContext,
): NetworkDebugEventInput {
  const sessionId = isNetworkDebugUuid(input.sessionId) ? input.sessionId : context.sessionId;
  const correlationId = isNetworkDebugUuid(input.correlationId) ? input.correlationId : context.correlationId;
  const subsystem: NetworkDebugSubsystem = isSubsystem(input.subsystem) ? input.subsystem : 'connection';
  const event: NetworkDebugEventInput = {
    sessionId: sessionId.toLowerCase(),
    correlationId: correlationId.toLowerCase(),
    subsystem,
    transport: input.transport === 'socket.io' ? 'socket.io' : 'http',
    phase: input.phase === 'start' || input.phase === 'finish' ? input.phase : 'event',
    operation: isOperation(input.operation) ? input.operation : 'diagnostic.unknown',
  };
  const method = typeof input.method === 'string' ? input.method.toUpperCase() : null;
  if (isMethod(method)) event.method = method;
  const route = typeof input.route === 'string' ? input.route.trim() : null;
  if (isRoute(route)) event.route = route;
  if (typeof input.status === 'number' && Number.isSafeInteger(input.status)) event.status = input.status;
  if (input.code != null) event.code = readNetworkDebugCode(input.code) ?? 'request_failed';
  if (typeof input.durationMs === 'number' && Number.isFinite(input.durationMs)) {
    event.durationMs = Math.max(0, Math.round(input.durationMs));
  }
  if (isMessage(input.message)) event.message = input.message;
  event.metadata = sanitizeNetworkDebugMetadata(input.metadata, context);
  return event;
}

const isFields = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null;

const AUTH_STATUSES = new Set([401, 403]);

export interface NetworkDebugErrorOutcome {
  status: number | null;
  code: NetworkDebugCode;
  message: NetworkDebugMessage;
}

/** What a thrown error tells the log: only its status, a known code and a known message. */
export function networkDebugErrorOutcome(error: unknown): NetworkDebugErrorOutcome {
  const fields = isFields(error) ? error : {};
  const status = typeof fields.status === 'number' && Number.isSafeInteger(fields.status) ? fields.status : null;
  const authStatus = status !== null && AUTH_STATUSES.has(status);
  let code: NetworkDebugCode;
  if (fields.name === 'AbortError') code = 'cancelled';
  else code = readNetworkDebugCode(fields.code) ?? (authStatus ? 'auth' : 'request_failed');
  let message: NetworkDebugMessage = 'Network request failed.';
  if (code === 'auth' || code === 'invalid_api_key' || authStatus) message = 'Authentication failed.';
  else if (code === 'offline') message = 'Network unavailable.';
  else if (code === 'cancelled') message = 'Request cancelled.';
  else if (code === 'invalid_response' && isMessage(fields.message)) message = fields.message;
  return { status, code, message };
}
