import { describe, expect, it } from 'vitest';
import { BUILD_SETTINGS } from '../../model/buildSettings';
import { LIVE_SEND_ERROR_CODES, LiveSendClientError, redactDebugDetails, toLiveSendClientError } from './errors';

const SERVICE_TEXT = 'service says: user 0a1b2c is blocked';

const MESSAGES: [string, string][] = [
  ['app_update_required', 'Install the current Zest release to use online features.'],
  ['access_revoked', 'Zest access is no longer available.'],
  ['already_contact', 'That user is already an accepted contact.'],
  ['request_already_pending', 'A request to that user is already pending.'],
  ['incoming_request_exists', 'That user already has a pending request for you.'],
  ['contact_limit_reached', 'The contact limit has been reached.'],
  ['rate_limited', 'Too many Zest requests. Try again later.'],
  ['request_not_found', 'The contact request was not found.'],
  ['contact_not_found', 'The Zest contact was not found.'],
  ['request_changed', 'The contact request changed. Refresh and try again.'],
  ['contact_changed', 'The contact changed. Refresh and try again.'],
  ['self_request', 'You cannot add or remove yourself as a Zest contact.'],
  ['not_request_recipient', 'Only the request recipient can do that.'],
  ['not_request_sender', 'Only the request sender can do that.'],
  ['invalid_zest_id', 'Enter a valid Zest ID.'],
  ['invalid_identity', 'Enter a valid Zest ID.'],
  ['user_not_found', 'The Zest profile was not found.'],
  ['profile_not_found', 'The Zest profile was not found.'],
  ['invalid_avatar_version', 'The avatar version is invalid.'],
  ['avatar_forbidden', 'That avatar is not available to this Zest contact.'],
  ['avatar_not_found', 'The Zest avatar was not found.'],
  ['animated_avatar_not_found', 'The Zest avatar was not found.'],
  ['invalid_response', 'Zest returned an invalid response.'],
  ['socket_url_unavailable', 'Zest realtime is unavailable.'],
  ['invalid_socket_url', 'Zest realtime is unavailable.'],
  ['auth', 'Zest realtime authentication failed.'],
  ['invalid_api_key', 'Zest realtime authentication failed.'],
  ['invalid_ticket', 'Zest realtime authentication failed.'],
  ['ticket_expired', 'Zest realtime authentication failed.'],
  ['ticket_replayed', 'Zest realtime authentication failed.'],
  ['authentication_failed', 'Zest realtime authentication failed.'],
  ['configuration', 'Zest is not configured for realtime.'],
  ['retryable', 'The Zest request failed. Try again later.'],
  ['disconnected', 'Zest realtime is disconnected.'],
  ['realtime_unavailable', 'Zest realtime is disconnected.'],
  ['conflict', 'The Zest request failed.'],
  ['delivery_unknown', 'The Zest request failed.'],
  ['not_contact', 'The Zest request failed.'],
  ['not_found', 'The Zest request failed.'],
  ['recipient_offline', 'The Zest request failed.'],
  ['request_failed', 'The Zest request failed.'],
];

describe('toLiveSendClientError', () => {
  it.each(MESSAGES)('known code %s keeps its code and shows %j, never the service text', (code, message) => {
    const error = toLiveSendClientError({ status: 409, code, message: SERVICE_TEXT });
    expect(error).toBeInstanceOf(LiveSendClientError);
    expect(error).toMatchObject({ code, message, status: 409 });
  });

  it('knows exactly the codes of the table above', () => {
    expect([...LIVE_SEND_ERROR_CODES].sort()).toEqual(MESSAGES.map(([code]) => code).sort());
  });

  it.each([
    ['an unknown code', { status: 413, code: 'payload_too_large', message: SERVICE_TEXT }, 413],
    ['a known code in another case', { status: 401, code: 'AUTH', message: SERVICE_TEXT }, 401],
    ['a known code with spaces', { status: 400, code: ' auth', message: SERVICE_TEXT }, 400],
    ['an object member name as code', { status: 400, code: 'toString', message: SERVICE_TEXT }, 400],
    ['no code', { status: 500, message: SERVICE_TEXT }, 500],
    ['a bare string', SERVICE_TEXT, null],
    ['an Error', new Error(SERVICE_TEXT), null],
    ['null', null, null],
    ['undefined', undefined, null],
  ])('%s becomes request_failed', (_name, reason, status) => {
    const error = toLiveSendClientError(reason);
    expect(error).toMatchObject({ code: 'request_failed', message: 'The Zest request failed.', status });
  });

  it.each([
    ['a string', '404', null],
    ['a fraction', 404.5, null],
    ['beyond safe integers', 2 ** 53, null],
    ['NaN', Number.NaN, null],
    ['null', null, null],
    ['a negative integer', -1, -1],
    ['zero', 0, 0],
  ])('a status given as %s reads as %j', (_name, status, expected) => {
    expect(toLiveSendClientError({ status, code: 'not_found' }).status).toBe(expected);
  });

  it('keeps the failure, redacted, as debug details', () => {
    const key = `${BUILD_SETTINGS.apiKeyPrefix}AbC_12-x`;
    const error = toLiveSendClientError({ status: 401, code: 'auth', message: `key ${key} refused` });
    expect(error.debugDetails).toEqual({ status: 401, code: 'auth', message: 'key [REDACTED_API_KEY] refused' });
  });

  it('passes a Live Send error on as it is', () => {
    const original = new LiveSendClientError('invalid_response', null, { operation: 'x' });
    expect(toLiveSendClientError(original)).toBe(original);
  });
});

describe('redactDebugDetails', () => {
  const prefix = BUILD_SETTINGS.apiKeyPrefix;

  it.each([
    ['an API key', `got ${prefix}Zx9_-q.`, 'got [REDACTED_API_KEY].'],
    ['two API keys', `${prefix}a ${prefix}b`, '[REDACTED_API_KEY] [REDACTED_API_KEY]'],
    ['a bearer token', 'Authorization: Bearer abc.def/ghi= next', 'Authorization: Bearer [REDACTED] next'],
    ['a bearer token in another case', 'bearer xyz', 'Bearer [REDACTED]'],
    ['a bearer key', `Bearer ${prefix}k1`, 'Bearer [REDACTED]'],
    ['plain text', 'nothing secret here', 'nothing secret here'],
  ])('replaces %s in strings', (_name, text, expected) => {
    expect(redactDebugDetails(text)).toBe(expected);
    expect(redactDebugDetails({ nested: [text] })).toEqual({ nested: [expected] });
  });

  it('takes the key prefix literally', () => {
    expect(redactDebugDetails('a+b.cXYZ a+bxcXYZ', 'a+b.c')).toBe('[REDACTED_API_KEY] a+bxcXYZ');
  });

  it.each([
    'apiKey',
    'api_key',
    'API-KEY',
    'xApiKeyY',
    'apikey',
    'authorization',
    'proxyAuthorization',
    'ticket',
    'realtimeTicket',
  ])('blanks the member %s whatever it holds', (name) => {
    expect(redactDebugDetails({ [name]: { deep: 'x' }, kept: 1 })).toEqual({ [name]: '[REDACTED]', kept: 1 });
  });

  it.each(['api__key', 'apiToken', 'keyApi', 'author'])('keeps the member %s', (name) => {
    expect(redactDebugDetails({ [name]: 'value' })).toEqual({ [name]: 'value' });
  });

  it('cuts off what is nested deeper than five levels', () => {
    const five = { l1: { l2: { l3: { l4: { l5: 'kept' } } } } };
    const six = { l1: { l2: { l3: { l4: { l5: { l6: 'lost' } } } } } };
    expect(redactDebugDetails(five)).toEqual(five);
    expect(redactDebugDetails(six)).toEqual({ l1: { l2: { l3: { l4: { l5: '[MAX_DEPTH]' } } } } });
    expect(redactDebugDetails([[[[[['x']]]]]])).toEqual([[[[['[MAX_DEPTH]']]]]]);
  });

  it('survives a cycle', () => {
    const loop: Record<string, unknown> = { name: 'loop' };
    loop.self = loop;
    expect(JSON.stringify(redactDebugDetails(loop))).toContain('[MAX_DEPTH]');
  });

  it('keeps an Error its name and message, redacted', () => {
    const error = Object.assign(new TypeError(`bad ${prefix}secret`), { code: 'x', ticket: 't' });
    expect(redactDebugDetails(error)).toEqual({
      name: 'TypeError',
      message: 'bad [REDACTED_API_KEY]',
      code: 'x',
      ticket: '[REDACTED]',
    });
  });

  it('leaves the original untouched', () => {
    const original = { apiKey: 'k', message: `${prefix}k` };
    redactDebugDetails(original);
    expect(original).toEqual({ apiKey: 'k', message: `${prefix}k` });
  });
});
