import { setTimeout as sleep } from 'node:timers/promises';
import type { AddressInfo } from 'node:net';
import Fastify, { type FastifyInstance, type FastifyReply, type FastifyRequest } from 'fastify';
import type { Server as SocketServer } from 'socket.io';
import { codeForStatus, errorBody, ServiceError } from './errors.js';
import { generateApiKey, hashApiKey, hasKeyForm } from './keys.js';
import { type Knob, KnobBoard, parseKnob, replacesAnswer } from './knobs.js';
import { attachRealtime } from './realtime.js';
import { compareVersions, parseVersion, type Settings } from './settings.js';
import type { Account, PendingRequest, Storage } from './storage.js';
import {
  avatarError,
  isObject,
  parsePrecondition,
  preferenceWriteError,
  snippetListError,
  ZEST_ID,
} from './validation.js';

declare module 'fastify' {
  interface FastifyRequest {
    account: Account | null;
    bearer: string | null;
    knob: Knob | null;
  }
}

export interface ServiceOptions {
  storage: Storage;
  settings: Settings;
  /** Enables the /__test routes and the knobs; never set in a normal run. */
  testMode?: boolean;
  tls?: { cert: string | Buffer; key: string | Buffer };
  logger?: boolean;
}

export interface Service {
  app: FastifyInstance;
  io: SocketServer;
  /** Starts listening; the answer is the http(s) origin, e.g. http://127.0.0.1:40123. */
  listen(port: number, host: string): Promise<string>;
  close(): Promise<void>;
}

/** The contract's routes, as "METHOD /pattern"; knobs name them this way. */
export const ROUTES = [
  'GET /api/v1/zest/identity',
  'GET /api/v1/apps/compatibility',
  'GET /api/v1/zest/snippets',
  'GET /api/v1/zest/preferences',
  'PUT /api/v1/zest/preferences',
  'GET /api/v1/zest/profile',
  'GET /api/v1/zest/directory',
  'POST /api/v1/zest/requests',
  'POST /api/v1/zest/requests/:zestId/accept',
  'DELETE /api/v1/zest/requests/:zestId',
  'DELETE /api/v1/zest/contacts/:zestId',
  'POST /api/v1/zest/realtime/ticket',
  'GET /api/v1/zest/avatar/:zestId',
] as const;

function hostForUrl(host: string): string {
  if (host === '0.0.0.0' || host === '::' || host === '') return '127.0.0.1';
  return host.includes(':') ? `[${host}]` : host;
}

function zestIdParam(request: FastifyRequest): string {
  const { zestId } = request.params as { zestId?: unknown };
  if (typeof zestId !== 'string' || !ZEST_ID.test(zestId)) {
    throw new ServiceError(400, 'invalid_zest_id', 'Zest ID must be six lower-case hexadecimal characters');
  }
  return zestId;
}

/** The preference client reads `code` and `message` at the top of the body, beside the usual envelope. */
function preferenceError(status: number, code: string, message: string, extra: Record<string, unknown> = {}) {
  return new ServiceError(status, code, message, { code, message, ...extra });
}

function callerOf(request: FastifyRequest): Account {
  // Keyed routes run requireKey first, so a missing account here is a wiring fault.
  if (!request.account) throw new ServiceError(500, 'internal', 'No account on a keyed route');
  return request.account;
}

export function buildService(options: ServiceOptions): Service {
  const { storage, settings } = options;
  const testMode = options.testMode === true;
  const knobs = new KnobBoard();
  const requestTimes = new Map<string, number[]>();
  let httpOrigin: string | null = null;

  const app = Fastify({
    logger: options.logger === true,
    ...(options.tls ? { https: { cert: options.tls.cert, key: options.tls.key } } : {}),
  });
  app.decorateRequest('account', null);
  app.decorateRequest('bearer', null);
  app.decorateRequest('knob', null);

  // An empty JSON body is read as no body: bodiless POSTs may still name the JSON type.
  app.removeContentTypeParser('application/json');
  app.addContentTypeParser('application/json', { parseAs: 'string' }, (_request, body, done) => {
    const text = typeof body === 'string' ? body : body.toString('utf8');
    if (text.trim() === '') {
      done(null, undefined);
      return;
    }
    try {
      done(null, JSON.parse(text));
    } catch {
      done(new ServiceError(400, 'invalid_json', 'The request body is not valid JSON'), undefined);
    }
  });

  app.setErrorHandler((error, request, reply) => {
    if (error instanceof ServiceError) {
      return reply.code(error.status).send(errorBody(error.code, error.message, error.extra));
    }
    const status =
      typeof (error as { statusCode?: unknown }).statusCode === 'number'
        ? (error as { statusCode: number }).statusCode
        : 500;
    if (status >= 500) request.log.error(error);
    const message = status >= 500 ? 'The service failed' : (error as Error).message;
    return reply.code(status).send(errorBody(codeForStatus(status), message));
  });
  app.setNotFoundHandler((_request, reply) => reply.code(404).send(errorBody('not_found', 'No such route')));

  const origins = () => {
    if (httpOrigin === null) throw new ServiceError(503, 'starting', 'The service is not listening yet');
    const base = settings.publicOrigin?.replace(/\/+$/, '') ?? httpOrigin;
    return { http: base, socket: base.replace(/^http/, 'ws') };
  };

  // Test-mode knobs act before anything else, so that they work without a valid key.
  if (testMode) {
    app.addHook('onRequest', async (request, reply) => {
      const route = `${request.method} ${request.routeOptions.url ?? ''}`;
      const knob = knobs.take(route);
      if (!knob) return;
      request.knob = knob;
      request.bearer = bearerOf(request);
      if (knob.delayMs) await sleep(knob.delayMs);
      if (!replacesAnswer(knob)) return;
      const status = knob.status ?? 200;
      reply.code(status);
      if (knob.rawBody !== undefined) return reply.type('text/plain; charset=utf-8').send(knob.rawBody);
      if (knob.bodySize !== undefined) return reply.type('image/png').send(Buffer.alloc(knob.bodySize, 0x5a));
      if (knob.body !== undefined) return reply.type('application/json; charset=utf-8').send(JSON.stringify(knob.body));
      if (status === 204) return reply.send();
      if (status >= 300) return reply.send(errorBody(codeForStatus(status), `Test override ${status}`));
      return reply.send({});
    });
    app.addHook('onSend', (request, reply, payload, done) => {
      const knob = request.knob;
      if (knob?.contentType !== undefined) reply.header('content-type', knob.contentType);
      if (!knob?.echoKey || request.bearer === null) {
        done(null, payload);
        return;
      }
      const key = request.bearer;
      if (Buffer.isBuffer(payload)) {
        done(null, Buffer.concat([payload, Buffer.from(key, 'utf8')]));
      } else if (typeof payload === 'string') {
        let parsed: unknown;
        try {
          parsed = JSON.parse(payload);
        } catch {
          done(null, payload + key);
          return;
        }
        done(null, JSON.stringify(isObject(parsed) ? { ...parsed, echoedKey: key } : { body: parsed, echoedKey: key }));
      } else {
        done(null, payload);
      }
    });
  }

  function bearerOf(request: FastifyRequest): string | null {
    const header = request.headers.authorization;
    const match = header === undefined ? null : /^Bearer[ ]+(\S+)\s*$/i.exec(header);
    return match ? match[1]! : null;
  }

  async function requireKey(request: FastifyRequest): Promise<void> {
    const key = bearerOf(request);
    if (key === null) throw new ServiceError(401, 'auth', 'An API key is required');
    request.bearer = key;
    const account = hasKeyForm(key, settings.keyPrefix) ? await storage.accountByKeyHash(hashApiKey(key)) : null;
    if (!account) throw new ServiceError(401, 'invalid_api_key', 'The API key is invalid, expired, or revoked');
    request.account = account;
  }

  async function identityOf(account: Account): Promise<Record<string, unknown>> {
    const avatar = await storage.avatarInfo(account.zestId);
    return {
      zestId: account.zestId,
      username: account.username,
      avatar: avatar
        ? { hasAvatar: true, contentType: avatar.contentType, version: avatar.version, animated: avatar.animated }
        : { hasAvatar: false, contentType: null },
    };
  }

  async function identityById(zestId: string): Promise<Record<string, unknown>> {
    const account = await storage.account(zestId);
    // Foreign keys keep directory rows pointing at real accounts.
    if (!account) throw new ServiceError(500, 'internal', 'A directory entry names a missing account');
    return identityOf(account);
  }

  async function pendingEntry(other: string, request: PendingRequest): Promise<Record<string, unknown>> {
    return { ...(await identityById(other)), status: 'pending', requestedAt: request.requestedAt };
  }

  async function directoryOf(zestId: string): Promise<Record<string, unknown>> {
    const [contacts, incoming, outgoing] = await Promise.all([
      storage.contacts(zestId),
      storage.incomingRequests(zestId),
      storage.outgoingRequests(zestId),
    ]);
    return {
      contacts: await Promise.all(
        contacts.map(async (contact) => ({ ...(await identityById(contact.zestId)), status: 'accepted' })),
      ),
      incomingRequests: await Promise.all(incoming.map((request) => pendingEntry(request.sender, request))),
      outgoingRequests: await Promise.all(outgoing.map((request) => pendingEntry(request.recipient, request))),
    };
  }

  const realtime = attachRealtime({
    server: app.server,
    storage,
    settings,
    identityById,
    directoryOf,
    logError: (error) => app.log.error(error),
  });

  const keyed = { onRequest: requireKey };

  app.get('/api/v1/zest/identity', keyed, async (request) => ({
    data: { identity: await identityOf(callerOf(request)) },
  }));

  app.get('/api/v1/apps/compatibility', async (request, reply) => {
    const header = request.headers['x-zest-version'];
    const currentText = typeof header === 'string' && header.trim() !== '' ? header.trim() : null;
    const current = currentText === null ? null : parseVersion(currentText);
    const minimum = parseVersion(settings.minimumVersion)!;
    const latest = parseVersion(settings.latestVersion)!;
    let updateState: 'required' | 'available' | 'none';
    if (current === null || compareVersions(current, minimum) < 0) updateState = 'required';
    else if (compareVersions(current, latest) < 0) updateState = 'available';
    else updateState = 'none';
    const { http } = origins();
    const download =
      updateState === 'none'
        ? null
        : { direct: false, label: 'Download Zest', url: settings.downloadUrl ?? `${http}/download` };
    return reply.code(updateState === 'required' ? 403 : 200).send({
      app: 'zest',
      appName: 'Zest',
      compatible: updateState !== 'required',
      updateState,
      ...(updateState === 'required' ? { code: 'app_update_required' } : {}),
      currentVersion: currentText,
      minimumVersion: settings.minimumVersion,
      latestVersion: settings.latestVersion,
      download,
    });
  });

  app.get('/download', (_request, reply) =>
    reply
      .type('text/plain; charset=utf-8')
      .send(`Zest ${settings.latestVersion} is the current release. Ask the operator of this service for a copy.\n`),
  );

  app.get('/api/v1/zest/snippets', keyed, async (request) => ({
    data: await storage.snippets(callerOf(request).zestId),
    meta: { syncedAt: new Date().toISOString() },
  }));

  app.get('/api/v1/zest/preferences', keyed, async (request) => {
    const stored = await storage.preferences(callerOf(request).zestId);
    if (!stored) throw preferenceError(404, 'not_found', 'No preferences are stored for this account');
    return stored.record;
  });

  app.put('/api/v1/zest/preferences', keyed, async (request) => {
    const account = callerOf(request);
    const body = request.body;
    if (!isObject(body)) throw preferenceError(400, 'validation', 'The body must be an object');
    const unknown = Object.keys(body).find((name) => name !== 'resource' && name !== 'precondition');
    if (unknown !== undefined) throw preferenceError(400, 'validation', `Unknown member "${unknown}"`);
    const precondition = parsePrecondition(body.precondition);
    if (!precondition) {
      throw preferenceError(428, 'precondition_required', 'A create or match precondition is required');
    }
    const problem = preferenceWriteError(body.resource);
    if (problem !== null) throw preferenceError(422, 'validation', problem);
    const write = body.resource as Record<string, unknown>;
    const revision = crypto.randomUUID();
    const record = { ...write, revision, updatedAt: new Date().toISOString() };
    const expected = precondition.kind === 'create' ? null : precondition.revision;
    const result = await storage.putPreferences(account.zestId, expected, record, revision);
    if (!result.stored) {
      throw preferenceError(409, 'revision_conflict', 'The stored preferences have changed', {
        expectedRevision: expected,
        actualRevision: result.current?.revision ?? null,
        current: result.current?.record ?? null,
        incoming: write,
      });
    }
    return result.record;
  });

  app.get('/api/v1/zest/profile', keyed, async (request) => ({ data: await identityOf(callerOf(request)) }));

  app.get('/api/v1/zest/directory', keyed, async (request) => ({ data: await directoryOf(callerOf(request).zestId) }));

  app.post('/api/v1/zest/requests', keyed, async (request, reply) => {
    const me = callerOf(request).zestId;
    const body = request.body;
    if (!isObject(body) || Object.keys(body).join() !== 'zestId') {
      throw new ServiceError(400, 'validation', 'The body must be {"zestId": "<Zest ID>"}');
    }
    const target = body.zestId;
    if (typeof target !== 'string' || !ZEST_ID.test(target)) {
      throw new ServiceError(400, 'invalid_zest_id', 'Zest ID must be six lower-case hexadecimal characters');
    }
    if (target === me) throw new ServiceError(400, 'self_request', 'You cannot send a request to yourself');
    const now = Date.now();
    const recent = (requestTimes.get(me) ?? []).filter((time) => now - time < 60_000);
    if (recent.length >= settings.requestsPerMinute) {
      requestTimes.set(me, recent);
      throw new ServiceError(429, 'rate_limited', 'Too many contact requests; try again in a minute');
    }
    requestTimes.set(me, [...recent, now]);
    if (!(await storage.account(target))) throw new ServiceError(404, 'user_not_found', 'No user has that Zest ID');
    if (await storage.areContacts(me, target)) throw new ServiceError(409, 'already_contact', 'Already a contact');
    if (await storage.request(me, target)) {
      throw new ServiceError(409, 'request_already_pending', 'A request to that user is already pending');
    }
    if (await storage.request(target, me)) {
      throw new ServiceError(409, 'incoming_request_exists', 'That user already sent you a request');
    }
    for (const side of [me, target]) {
      if ((await storage.contactCount(side)) >= settings.contactLimit) {
        throw new ServiceError(409, 'contact_limit_reached', 'The contact limit has been reached');
      }
    }
    const requestedAt = new Date(now).toISOString();
    if (!(await storage.createRequest(me, target, requestedAt))) {
      throw new ServiceError(409, 'request_already_pending', 'A request to that user is already pending');
    }
    const entry = await pendingEntry(target, { sender: me, recipient: target, requestedAt });
    await realtime.directoryChanged(target, { type: 'request_received', actor: me });
    return reply.code(201).send({ data: { request: entry, directory: await directoryOf(me) } });
  });

  app.post('/api/v1/zest/requests/:zestId/accept', keyed, async (request) => {
    const me = callerOf(request).zestId;
    const other = zestIdParam(request);
    if (other === me) throw new ServiceError(400, 'self_request', 'You cannot accept a request from yourself');
    if (!(await storage.acceptRequest(other, me, new Date().toISOString()))) {
      if (await storage.request(me, other)) {
        throw new ServiceError(403, 'not_request_recipient', 'Only the recipient can accept a request');
      }
      if (await storage.areContacts(me, other)) {
        throw new ServiceError(409, 'request_changed', 'The request was already accepted');
      }
      throw new ServiceError(404, 'request_not_found', 'No pending request from that user');
    }
    await realtime.directoryChanged(other, { type: 'request_accepted', actor: me });
    realtime.becameContacts(me, other);
    return { data: await directoryOf(me) };
  });

  app.delete('/api/v1/zest/requests/:zestId', keyed, async (request) => {
    const me = callerOf(request).zestId;
    const other = zestIdParam(request);
    if (other === me) throw new ServiceError(400, 'self_request', 'There is no request to yourself');
    // The recipient declines, the sender cancels; only one of the two can exist.
    const declined = await storage.deleteRequest(other, me);
    const removed = declined || (await storage.deleteRequest(me, other));
    if (!removed) {
      if (await storage.areContacts(me, other)) {
        throw new ServiceError(409, 'request_changed', 'The request was already accepted');
      }
      throw new ServiceError(404, 'request_not_found', 'No pending request with that user');
    }
    // A cancelled request just disappears from the recipient's list, with nothing to announce.
    await realtime.directoryChanged(other, declined ? { type: 'request_declined', actor: me } : undefined);
    return { data: await directoryOf(me) };
  });

  app.delete('/api/v1/zest/contacts/:zestId', keyed, async (request) => {
    const me = callerOf(request).zestId;
    const other = zestIdParam(request);
    if (other === me) throw new ServiceError(400, 'self_request', 'You cannot remove yourself');
    if (!(await storage.deleteContact(me, other))) {
      if ((await storage.request(me, other)) ?? (await storage.request(other, me))) {
        throw new ServiceError(409, 'contact_changed', 'That user is not a contact yet; the request is pending');
      }
      throw new ServiceError(404, 'contact_not_found', 'That user is not a contact');
    }
    await realtime.directoryChanged(other);
    return { data: await directoryOf(me) };
  });

  app.post('/api/v1/zest/realtime/ticket', keyed, (request) => {
    const { socket } = origins();
    const { ticket, expiresAt } = realtime.issueTicket(callerOf(request).zestId);
    return {
      data: {
        ticket,
        socketOrigin: request.knob?.socketOrigin ?? socket,
        namespace: '/zest',
        path: '/socket.io',
        expiresAt: new Date(expiresAt).toISOString(),
      },
    };
  });

  app.get('/api/v1/zest/avatar/:zestId', keyed, async (request, reply) => {
    const me = callerOf(request).zestId;
    const owner = zestIdParam(request);
    const query = request.query as Record<string, unknown>;
    if (
      typeof query.v !== 'string' ||
      !/^\d{1,16}$/.test(query.v) ||
      !Number.isSafeInteger(Number(query.v)) ||
      Number(query.v) < 1
    ) {
      throw new ServiceError(400, 'invalid_avatar_version', 'Avatar version must be a positive safe integer');
    }
    if (query.variant !== undefined && query.variant !== 'animated') {
      throw new ServiceError(400, 'validation', 'The only avatar variant is "animated"');
    }
    const animated = query.variant === 'animated';
    if (owner !== me) {
      if (!(await storage.account(owner))) throw new ServiceError(404, 'user_not_found', 'No user has that Zest ID');
      const related =
        (await storage.areContacts(me, owner)) ||
        (await storage.request(me, owner)) !== null ||
        (await storage.request(owner, me)) !== null;
      if (!related) throw new ServiceError(403, 'avatar_forbidden', 'That avatar is only shown to contacts');
    }
    const image = await storage.avatar(owner, animated);
    if (!image) {
      throw animated
        ? new ServiceError(404, 'animated_avatar_not_found', 'That user has no animated avatar')
        : new ServiceError(404, 'avatar_not_found', 'That user has no avatar');
    }
    return reply.type(image.contentType).header('cache-control', 'private, max-age=86400').send(image.bytes);
  });

  if (testMode) {
    app.get('/__test/knobs', () => knobs.list());
    app.post('/__test/knobs', (request, reply) => {
      const parsed = parseKnob(request.body, ROUTES);
      if (typeof parsed === 'string') throw new ServiceError(400, 'validation', parsed);
      knobs.set(parsed.route, parsed.knob);
      return reply.code(204).send();
    });
    app.delete('/__test/knobs', (_request, reply) => {
      knobs.clear();
      return reply.code(204).send();
    });
    realtime.addTestRoutes(app);
    app.post('/__test/accounts', async (request, reply) => {
      const body = request.body;
      if (!isObject(body) || typeof body.name !== 'string' || body.name.trim() === '') {
        throw new ServiceError(400, 'validation', 'The body must be {"name": "<user name>"}');
      }
      const apiKey = generateApiKey(settings.keyPrefix);
      const account = await storage.createAccount(body.name, hashApiKey(apiKey));
      return reply.code(201).send({ zestId: account.zestId, username: account.username, apiKey });
    });
    const accountParam = async (request: FastifyRequest): Promise<string> => {
      const zestId = zestIdParam(request);
      if (!(await storage.account(zestId))) throw new ServiceError(404, 'user_not_found', 'No user has that Zest ID');
      return zestId;
    };
    app.put('/__test/accounts/:zestId/snippets', async (request, reply) => {
      const zestId = await accountParam(request);
      const problem = snippetListError(request.body);
      if (problem !== null) throw new ServiceError(400, 'validation', problem);
      await storage.setSnippets(zestId, request.body as unknown[]);
      return reply.code(204).send();
    });
    // Room for a 2 MiB image in Base64.
    app.put('/__test/accounts/:zestId/avatar', { bodyLimit: 4 * 1024 * 1024 }, async (request, reply: FastifyReply) => {
      const zestId = await accountParam(request);
      const body = request.body;
      if (!isObject(body) || typeof body.contentType !== 'string' || typeof body.base64 !== 'string') {
        throw new ServiceError(400, 'validation', 'The body must be {"contentType", "base64", "animated"?}');
      }
      const bytes = Buffer.from(body.base64, 'base64');
      const problem = avatarError(body.contentType, bytes);
      if (problem !== null) throw new ServiceError(400, 'validation', problem);
      const version = await storage.setAvatar(zestId, { contentType: body.contentType, bytes }, body.animated === true);
      return reply.send({ version });
    });
  }

  app.addHook('preClose', (done) => {
    realtime.close();
    done();
  });

  return {
    app,
    io: realtime.io,
    async listen(port: number, host: string) {
      await app.listen({ port, host });
      const address = app.server.address() as AddressInfo;
      httpOrigin = `${options.tls ? 'https' : 'http'}://${hostForUrl(host)}:${address.port}`;
      return httpOrigin;
    },
    async close() {
      await app.close();
      await storage.close();
    },
  };
}
