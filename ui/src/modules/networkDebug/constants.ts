/*
 * The network debug log's fixed words. Every text field of an event is bounded to one of these
 * lists, so nothing the user typed, no account id and no credential can reach the log through
 * them; the native core holds the same lists and checks each event again.
 */
import { NETWORK_DEBUG_EVENT } from '../../platform/networkDebugSlice';

export const NETWORK_DEBUG_EVENT_NAME = NETWORK_DEBUG_EVENT;

export const NETWORK_DEBUG_PAGE_SIZE = 100;

export const NETWORK_DEBUG_SUBSYSTEMS = ['cloud', 'connection', 'live-send', 'snippets'] as const;

export const NETWORK_DEBUG_TRANSPORTS = ['http', 'socket.io'] as const;

export const NETWORK_DEBUG_PHASES = ['start', 'finish', 'event'] as const;

export const NETWORK_DEBUG_METHODS = ['CONNECT', 'DELETE', 'EMIT', 'GET', 'POST', 'PUT'] as const;

/** What the page may record and filter by; the core's one further name is not the page's to use. */
export const NETWORK_DEBUG_OPERATIONS = [
  'api-key.validate',
  'avatar.get',
  'connectivity.change',
  'contact.accept',
  'contact.cancel',
  'contact.decline',
  'contact.remove',
  'contact.request',
  'diagnostic.unknown',
  'directory.get',
  'message.send',
  'preferences.get',
  'preferences.put',
  'profile.get',
  'realtime.connect',
  'snippets.fetch',
  'ticket.issue',
  'socket.auth-retry-ticket-error',
  'socket.auth-retry-ticket-received',
  'socket.auth-retry-ticket-request',
  'socket.connect',
  'socket.connect-error',
  'socket.connect-request',
  'socket.connect-request-error',
  'socket.created',
  'socket.directory-changed',
  'socket.disconnect',
  'socket.presence',
  'socket.presence-snapshot',
  'socket.received',
  'socket.reconnect-ticket-error',
  'socket.reconnect-ticket-received',
  'socket.reconnect-ticket-request',
  'socket.state',
] as const;

/** Templates: the placeholder stays literally "{zestId}", so no account id reaches the log. */
export const NETWORK_DEBUG_ROUTES = [
  '/api/v1/zest/avatar/{zestId}',
  '/api/v1/zest/contacts/{zestId}',
  '/api/v1/zest/directory',
  '/api/v1/zest/preferences',
  '/api/v1/zest/profile',
  '/api/v1/zest/realtime/ticket',
  '/api/v1/zest/requests',
  '/api/v1/zest/requests/{zestId}',
  '/api/v1/zest/requests/{zestId}/accept',
  '/api/v1/zest/snippets',
  '/zest',
  '/zest/liveSend:send',
] as const;

export const NETWORK_DEBUG_CODES = [
  'access_revoked',
  'auth',
  'authentication_failed',
  'cancelled',
  'conflict',
  'delivery_unknown',
  'disconnected',
  'invalid_api_key',
  'invalid_avatar_version',
  'invalid_response',
  'invalid_socket_url',
  'invalid_ticket',
  'not_contact',
  'not_found',
  'offline',
  'ok',
  'payload_too_large',
  'precondition_required',
  'rate_limited',
  'realtime_unavailable',
  'recipient_offline',
  'request_failed',
  'retryable',
  'ticket_unavailable',
  'validation',
] as const;

export const NETWORK_DEBUG_MESSAGES = [
  'Authentication failed.',
  'Invalid Zest response',
  'Invalid Zest directory response',
  'Invalid Zest identity response',
  'Invalid Zest avatar metadata',
  'The Zest response contained forbidden credential data',
  'Message acknowledged.',
  'Message delivery failed.',
  'Network request failed.',
  'Network unavailable.',
  'Request cancelled.',
  'Request completed.',
] as const;

export const NETWORK_DEBUG_METADATA_KEYS = [
  'animated',
  'attempt',
  'cached',
  'category',
  'configured',
  'count',
  'deliveredSessions',
  'force',
  'hasAvatar',
  'needsKey',
  'online',
  'reason',
  'result',
  'retry',
  'source',
  'state',
  'variant',
] as const;

export type NetworkDebugSubsystem = (typeof NETWORK_DEBUG_SUBSYSTEMS)[number];
export type NetworkDebugTransport = (typeof NETWORK_DEBUG_TRANSPORTS)[number];
export type NetworkDebugPhase = (typeof NETWORK_DEBUG_PHASES)[number];
export type NetworkDebugMethod = (typeof NETWORK_DEBUG_METHODS)[number];
export type NetworkDebugOperation = (typeof NETWORK_DEBUG_OPERATIONS)[number];
export type NetworkDebugRoute = (typeof NETWORK_DEBUG_ROUTES)[number];
export type NetworkDebugCode = (typeof NETWORK_DEBUG_CODES)[number];
export type NetworkDebugMessage = (typeof NETWORK_DEBUG_MESSAGES)[number];
export type NetworkDebugMetadataKey = (typeof NETWORK_DEBUG_METADATA_KEYS)[number];

/** Sizes in bytes of UTF-8, as the core measures them. */
export const NETWORK_DEBUG_METADATA_LIMITS = Object.freeze({
  jsonBytes: 4096,
  members: 32,
  keyBytes: 64,
  stringBytes: 256,
});

/** The longest code the page passes on, in characters. */
export const NETWORK_DEBUG_CODE_MAX_LENGTH = 64;

/** How many of the newest events the panel's copy menu offers. */
export const NETWORK_DEBUG_COPY_LIMITS = [100, 200, 300] as const;

/** The words that mark a secret, as the core's markers: a metadata string holding one is dropped. */
export const NETWORK_DEBUG_SECRET_PATTERN = /bearer|api[-_]?key|secret|ticket|token|zest[-_]?id|username/i;
