import { describe, expect, it } from 'vitest';
import {
  NETWORK_DEBUG_CODES,
  NETWORK_DEBUG_EVENT_NAME,
  NETWORK_DEBUG_METADATA_KEYS,
  NETWORK_DEBUG_OPERATIONS,
  NETWORK_DEBUG_PAGE_SIZE,
  NETWORK_DEBUG_SECRET_PATTERN,
} from './constants';
import {
  type NetworkDebugRecordInput,
  networkDebugErrorOutcome,
  readNetworkDebugCode,
  sanitizeNetworkDebugInput,
  sanitizeNetworkDebugMetadata,
} from './sanitize';

const SESSION = '0f8fad5b-d9cb-469f-a165-70867728950e';
const CORRELATION = '7c9e6679-7425-40de-944b-e07fc1f90ae7';
const context = { sessionId: SESSION, correlationId: CORRELATION, apiKeyPrefix: 'zestkey_' };

const base = {
  sessionId: SESSION,
  correlationId: CORRELATION,
  subsystem: 'connection',
  transport: 'http',
  phase: 'event',
  operation: 'diagnostic.unknown',
  metadata: {},
};

describe('constants', () => {
  it('name the event and the page size', () => {
    expect(NETWORK_DEBUG_EVENT_NAME).toBe('debug-network-event');
    expect(NETWORK_DEBUG_PAGE_SIZE).toBe(100);
  });

  it('list the 34 operations the page may use, without the combined sync name', () => {
    expect(NETWORK_DEBUG_OPERATIONS).toHaveLength(34);
    expect(new Set(NETWORK_DEBUG_OPERATIONS).size).toBe(34);
    expect(NETWORK_DEBUG_OPERATIONS).not.toContain('api-key.validate-and-snippets.sync');
    expect(NETWORK_DEBUG_OPERATIONS.slice(0, 3)).toEqual(['api-key.validate', 'avatar.get', 'connectivity.change']);
    expect(NETWORK_DEBUG_OPERATIONS[16]).toBe('ticket.issue');
    expect(NETWORK_DEBUG_OPERATIONS.slice(17).every((name) => name.startsWith('socket.'))).toBe(true);
  });

  it('list 25 codes', () => {
    expect(new Set(NETWORK_DEBUG_CODES).size).toBe(25);
  });
});

describe('sanitizeNetworkDebugInput', () => {
  it.each<[string, NetworkDebugRecordInput, Record<string, unknown>]>([
    ['nothing but an operation', { operation: 'snippets.fetch' }, { operation: 'snippets.fetch' }],
    ['a subsystem in capitals', { subsystem: 'Cloud' }, { subsystem: 'connection' }],
    ['a listed subsystem', { subsystem: 'live-send' }, { subsystem: 'live-send' }],
    ['an unknown subsystem', { subsystem: 'telemetry' }, { subsystem: 'connection' }],
    ['the socket transport', { transport: 'socket.io' }, { transport: 'socket.io' }],
    ['another transport', { transport: 'websocket' }, { transport: 'http' }],
    ['phase start', { phase: 'start' }, { phase: 'start' }],
    ['phase finish', { phase: 'finish' }, { phase: 'finish' }],
    ['another phase', { phase: 'Finish' }, { phase: 'event' }],
    ['an unknown operation', { operation: 'socket.payload-rejected' }, { operation: 'diagnostic.unknown' }],
    [
      'the core-only operation',
      { operation: 'api-key.validate-and-snippets.sync' },
      { operation: 'diagnostic.unknown' },
    ],
    ['method "get"', { method: 'get' }, { method: 'GET' }],
    ['method "PATCH"', { method: 'PATCH' }, {}],
    ['method "emit"', { method: 'emit' }, { method: 'EMIT' }],
    ['a route with white space', { route: ' /api/v1/zest/snippets\n' }, { route: '/api/v1/zest/snippets' }],
    ['a route with a query', { route: '/api/v1/zest/snippets?force=1' }, {}],
    ['a route with a real Zest ID', { route: '/api/v1/zest/avatar/abcdef' }, {}],
    [
      'a route template',
      { route: '/api/v1/zest/requests/{zestId}/accept' },
      { route: '/api/v1/zest/requests/{zestId}/accept' },
    ],
    ['status 99', { status: 99 }, { status: 99 }],
    ['status null', { status: null }, {}],
    ['a fractional status', { status: 200.5 }, {}],
    ['an unsafe status', { status: 2 ** 53 }, {}],
    ['a listed code', { code: 'rate_limited' }, { code: 'rate_limited' }],
    ['a code in capitals with white space', { code: ' OFFLINE ' }, { code: 'offline' }],
    ['an unknown code', { code: 'request_already_pending' }, { code: 'request_failed' }],
    ['a code with a space', { code: 'not found' }, { code: 'request_failed' }],
    ['an empty code', { code: '' }, { code: 'request_failed' }],
    ['a duration to round', { durationMs: 12.6 }, { durationMs: 13 }],
    ['a negative duration', { durationMs: -5 }, { durationMs: 0 }],
    ['an infinite duration', { durationMs: Infinity }, {}],
    ['a listed message', { message: 'Request cancelled.' }, { message: 'Request cancelled.' }],
    ['another message', { message: 'Hello' }, {}],
    ['an upper-case session id', { sessionId: SESSION.toUpperCase() }, {}],
    ['a session id of 36 characters with dashes moved', { sessionId: '0f8fad5bd-9cb-469f-a165-70867728950e' }, {}],
    [
      'a correlation id of its own',
      { correlationId: 'C56A4180-65AA-42EC-A945-5FD21DEC0538' },
      { correlationId: 'c56a4180-65aa-42ec-a945-5fd21dec0538' },
    ],
    ['a correlation id that is no UUID', { correlationId: 'request-1' }, {}],
  ])('%s', (_name, input, change) => {
    expect(sanitizeNetworkDebugInput(input, context)).toEqual({ ...base, ...change });
  });

  it('keeps the members in the order the core reads them', () => {
    const event = sanitizeNetworkDebugInput(
      {
        metadata: { force: true },
        message: 'Request completed.',
        durationMs: 3,
        code: 'ok',
        status: 200,
        route: '/zest',
        method: 'CONNECT',
        operation: 'realtime.connect',
        phase: 'finish',
        transport: 'socket.io',
        subsystem: 'live-send',
      },
      context,
    );
    expect(Object.keys(event)).toEqual([
      'sessionId',
      'correlationId',
      'subsystem',
      'transport',
      'phase',
      'operation',
      'method',
      'route',
      'status',
      'code',
      'durationMs',
      'message',
      'metadata',
    ]);
  });

  it('survives members of the wrong type', () => {
    const junk = {
      subsystem: 3,
      transport: null,
      phase: {},
      operation: [],
      method: 1,
      route: 2,
      code: 5,
      status: '200',
    };
    expect(sanitizeNetworkDebugInput(junk as unknown as NetworkDebugRecordInput, context)).toEqual({
      ...base,
      code: 'request_failed',
    });
  });
});

describe('readNetworkDebugCode', () => {
  it.each([
    ['ok', 'ok'],
    [' Auth ', 'auth'],
    ['invalid_api_key', 'invalid_api_key'],
    ['app_update_required', null],
    ['precondition-required', null],
    ['a'.repeat(65), null],
    ['ok!', null],
    ['', null],
    [7, null],
  ])('%j reads as %j', (value, expected) => {
    expect(readNetworkDebugCode(value)).toBe(expected);
  });
});

describe('sanitizeNetworkDebugMetadata', () => {
  it.each<[string, unknown, Record<string, unknown>]>([
    ['null', null, {}],
    ['an array', [{ count: 1 }], {}],
    ['a string', 'count', {}],
    ['a class instance', new Date(0), {}],
    ['an object without a prototype', Object.assign(Object.create(null) as object, { count: 1 }), { count: 1 }],
    [
      'plain values',
      { count: 3, force: false, state: null, reason: 'transport close' },
      {
        count: 3,
        force: false,
        state: null,
        reason: 'transport close',
      },
    ],
    [
      'keys off the list',
      { token: 'x', event: 'liveSend:received', refused: 'invalid_ticket', count: 1 },
      { count: 1 },
    ],
    ['nested values', { count: { n: 1 }, state: ['a'], reason: undefined, result: () => 1 }, {}],
    ['a string of 256 bytes', { reason: 'é'.repeat(128) }, { reason: 'é'.repeat(128) }],
    ['a string of 257 bytes', { reason: `${'é'.repeat(128)}a` }, {}],
    ['a string with a secret word', { reason: 'BEARER abc', state: 'my Api_Key here', count: 3 }, { count: 3 }],
    ['a string with a Zest ID word', { source: 'zest-id 1', result: 'ZestId', variant: 'zest_id' }, {}],
    ['a string with an API key', { reason: 'ZestKey_abc123' }, {}],
    ['a URL', { source: 'https://example.test/path' }, {}],
    ['a token-shaped run', { result: 'done tkt_9f8e7d6c5b4a3210' }, {}],
    ['a long run of letters alone', { result: 'liveSend:directoryChanged' }, { result: 'liveSend:directoryChanged' }],
    ['a short run of letters and digits', { variant: 'v2-large' }, { variant: 'v2-large' }],
    ['a query string', { source: 'force=1?x' }, {}],
  ])('%s', (_name, value, expected) => {
    expect(sanitizeNetworkDebugMetadata(value, { apiKeyPrefix: 'zestkey_' })).toEqual(expected);
  });

  it('keeps the members in their own order', () => {
    expect(Object.keys(sanitizeNetworkDebugMetadata({ state: 'a', count: 1, attempt: 2 }))).toEqual([
      'state',
      'count',
      'attempt',
    ]);
  });

  it('considers only the first 32 members, so an allowed 33rd is left out', () => {
    const value: Record<string, unknown> = {};
    for (let index = 0; index < 32; index += 1) value[`x${index}`] = index;
    value.count = 1;
    expect(sanitizeNetworkDebugMetadata(value)).toEqual({});
    delete value.x0;
    expect(sanitizeNetworkDebugMetadata(value)).toEqual({ count: 1 });
  });

  it('stops at the first member that would make the JSON text longer than 4096 bytes', () => {
    // Sixteen allowed keys of strings near the limit: each member adds about 260 bytes.
    const keys = NETWORK_DEBUG_METADATA_KEYS.slice(0, 16);
    const value: Record<string, unknown> = Object.fromEntries(keys.map((key) => [key, 'é'.repeat(128)]));
    // Small enough to fit, but visiting stopped before it.
    value.variant = 1;
    const kept = sanitizeNetworkDebugMetadata(value);
    expect(kept).not.toHaveProperty('variant');
    const size = new TextEncoder().encode(JSON.stringify(kept)).length;
    expect(size).toBeLessThanOrEqual(4096);
    const next = keys[Object.keys(kept).length]!;
    expect(new TextEncoder().encode(JSON.stringify({ ...kept, [next]: value[next] })).length).toBeGreaterThan(4096);
    expect(Object.keys(kept)).toEqual(keys.slice(0, Object.keys(kept).length));
  });
});

describe('the secret test', () => {
  it.each([
    ['bearer', true],
    ['ApiKey', true],
    ['api-key', true],
    ['API_KEY', true],
    ['client secret', true],
    ['Ticket', true],
    ['token', true],
    ['zestid', true],
    ['zest-id', true],
    ['zest_id', true],
    ['Username', true],
    ['api key', false],
    ['transport close', false],
  ])('%s marks a secret: %s', (text, expected) => {
    expect(NETWORK_DEBUG_SECRET_PATTERN.test(text)).toBe(expected);
  });
});

describe('networkDebugErrorOutcome', () => {
  it.each<[string, unknown, Record<string, unknown>]>([
    [
      'an abort error',
      new DOMException('The cloud request was aborted', 'AbortError'),
      {
        status: null,
        code: 'cancelled',
        message: 'Request cancelled.',
      },
    ],
    [
      'a coded offline failure',
      { code: 'offline' },
      { status: null, code: 'offline', message: 'Network unavailable.' },
    ],
    ['status 401 without a code', { status: 401 }, { status: 401, code: 'auth', message: 'Authentication failed.' }],
    [
      'status 403 with an unknown code',
      { status: 403, code: 'app_update_required' },
      {
        status: 403,
        code: 'auth',
        message: 'Authentication failed.',
      },
    ],
    [
      'status 403 with a known code',
      { status: 403, code: 'access_revoked' },
      {
        status: 403,
        code: 'access_revoked',
        message: 'Authentication failed.',
      },
    ],
    [
      'an invalid key',
      { status: 400, code: 'INVALID_API_KEY' },
      {
        status: 400,
        code: 'invalid_api_key',
        message: 'Authentication failed.',
      },
    ],
    [
      'an invalid response with a listed message',
      { code: 'invalid_response', message: 'Invalid Zest directory response' },
      {
        status: null,
        code: 'invalid_response',
        message: 'Invalid Zest directory response',
      },
    ],
    [
      'an invalid response with its own text',
      { code: 'invalid_response', message: 'body: {"token":"x"}' },
      {
        status: null,
        code: 'invalid_response',
        message: 'Network request failed.',
      },
    ],
    [
      'a listed message with another code',
      { code: 'conflict', status: 409, message: 'Request cancelled.' },
      {
        status: 409,
        code: 'conflict',
        message: 'Network request failed.',
      },
    ],
    [
      'a fractional status',
      { status: 500.5 },
      { status: null, code: 'request_failed', message: 'Network request failed.' },
    ],
    [
      'a bare string',
      'Message handler "zest" is not available',
      {
        status: null,
        code: 'request_failed',
        message: 'Network request failed.',
      },
    ],
    ['an Error', new Error('boom'), { status: null, code: 'request_failed', message: 'Network request failed.' }],
  ])('%s', (_name, error, expected) => {
    expect(networkDebugErrorOutcome(error)).toEqual(expected);
  });
});
