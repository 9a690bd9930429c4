/*
 * The page's Live Send client: the service commands with their answers checked, their failures
 * turned into Live Send errors, and avatars cached. The realtime link is made by a connector
 * handed in, so the client stays free of the socket and tests can stand one in.
 */
import { normalizeZestId } from '../../model/zestId';
import type { LiveSendSlice } from '../../platform/liveSendSlice';
import { AvatarCache } from './avatarCache';
import {
  isFields,
  isPositiveSafeInteger,
  readAvatarAsset,
  readContactRequestResult,
  readDirectory,
  readIdentity,
  readTicket,
} from './checks';
import { LiveSendClientError, toLiveSendClientError } from './errors';
import {
  type LiveSendClient,
  type LiveSendDebugEvent,
  type LiveSendDebugRecorder,
  type LiveSendDirectory,
  type LiveSendRealtimeConnection,
  type LiveSendRealtimeHandlers,
  type LiveSendRealtimeTicket,
  NO_LIVE_SEND_DEBUG,
} from './types';

export interface LiveSendRealtimeConnectOptions {
  /** The client's own ticket request, checked and traced. */
  issueRealtimeTicket(): Promise<LiveSendRealtimeTicket>;
  handlers: LiveSendRealtimeHandlers;
  debug: LiveSendDebugRecorder;
}

/** Opens a realtime connection; resolves once it has connected. */
export type LiveSendRealtimeConnector = (
  options: LiveSendRealtimeConnectOptions,
) => Promise<LiveSendRealtimeConnection>;

export interface LiveSendClientOptions {
  bridge: LiveSendSlice;
  connectRealtime: LiveSendRealtimeConnector;
  debug?: LiveSendDebugRecorder;
}

type Trace = Omit<LiveSendDebugEvent, 'phase'>;

/*
 * What the debug log learns of each command. Routes stay templates: the log must never hold a
 * Zest ID.
 */
const http = (operation: string, method: string, route: string): Trace => ({
  transport: 'http',
  operation,
  method,
  route,
});
const PROFILE = http('profile.get', 'GET', '/api/v1/zest/profile');
const DIRECTORY = http('directory.get', 'GET', '/api/v1/zest/directory');
const REQUEST = http('contact.request', 'POST', '/api/v1/zest/requests');
const ACCEPT = http('contact.accept', 'POST', '/api/v1/zest/requests/{zestId}/accept');
const DECLINE = http('contact.decline', 'DELETE', '/api/v1/zest/requests/{zestId}');
const CANCEL = http('contact.cancel', 'DELETE', '/api/v1/zest/requests/{zestId}');
const REMOVE = http('contact.remove', 'DELETE', '/api/v1/zest/contacts/{zestId}');
const TICKET = http('ticket.issue', 'POST', '/api/v1/zest/realtime/ticket');
const AVATAR = http('avatar.get', 'GET', '/api/v1/zest/avatar/{zestId}');
const CONNECT: Trace = { transport: 'socket.io', operation: 'realtime.connect', method: 'CONNECT', route: '/zest' };

const invalidResponse = (trace: Trace) =>
  new LiveSendClientError('invalid_response', null, { operation: trace.operation });

/** The argument as the service knows it; a malformed one never leaves the page. */
function zestIdArgument(zestId: unknown, trace: Trace): string {
  const id = normalizeZestId(zestId);
  if (id === null) throw new LiveSendClientError('invalid_identity', null, { operation: trace.operation });
  return id;
}

export function createLiveSendClient(options: LiveSendClientOptions): LiveSendClient {
  const { bridge } = options;
  const debug = options.debug ?? NO_LIVE_SEND_DEBUG;
  const avatars = new AvatarCache();

  async function command(trace: Trace, run: () => Promise<unknown>): Promise<unknown> {
    try {
      return await debug.trace(trace, run);
    } catch (reason) {
      throw toLiveSendClientError(reason);
    }
  }

  async function checked<T>(trace: Trace, run: () => Promise<unknown>, read: (answer: unknown) => T | null) {
    const value = read(await command(trace, run));
    if (value === null) throw invalidResponse(trace);
    return value;
  }

  async function directoryChange(
    trace: Trace,
    zestId: string,
    run: (id: string) => Promise<unknown>,
  ): Promise<LiveSendDirectory> {
    const id = zestIdArgument(zestId, trace);
    return checked(trace, () => run(id), readDirectory);
  }

  const issueRealtimeTicket = () => checked(TICKET, () => bridge.issueRealtimeTicket(), readTicket);

  return {
    getProfile: () =>
      checked(
        PROFILE,
        () => bridge.getProfile(),
        (answer) => readIdentity(isFields(answer) && answer.profile !== undefined ? answer.profile : answer),
      ),
    getDirectory: () => checked(DIRECTORY, () => bridge.getDirectory(), readDirectory),
    async requestContact(zestId) {
      const id = zestIdArgument(zestId, REQUEST);
      return checked(REQUEST, () => bridge.createContactRequest(id), readContactRequestResult);
    },
    acceptContact: (zestId) => directoryChange(ACCEPT, zestId, (id) => bridge.acceptContactRequest(id)),
    declineContact: (zestId) => directoryChange(DECLINE, zestId, (id) => bridge.declineContactRequest(id)),
    cancelContact: (zestId) => directoryChange(CANCEL, zestId, (id) => bridge.cancelContactRequest(id)),
    removeContact: (zestId) => directoryChange(REMOVE, zestId, (id) => bridge.removeContact(id)),
    async fetchAvatar(zestId, version, animated) {
      const id = zestIdArgument(zestId, AVATAR);
      if (!isPositiveSafeInteger(version)) {
        throw new LiveSendClientError('invalid_avatar_version', null, { operation: AVATAR.operation });
      }
      const { request, hit } = avatars.begin(id, version, animated);
      if (hit !== undefined) return hit;
      const asset = readAvatarAsset(await command(AVATAR, () => bridge.fetchAvatar(id, version, animated)));
      if (asset === undefined) throw invalidResponse(AVATAR);
      if (asset !== null) avatars.finish(request, asset);
      return asset;
    },
    issueRealtimeTicket,
    async connectRealtime(handlers) {
      try {
        return await debug.trace(CONNECT, () => options.connectRealtime({ issueRealtimeTicket, handlers, debug }));
      } catch (reason) {
        throw toLiveSendClientError(reason);
      }
    },
    resetAvatarCache: () => {
      avatars.reset();
    },
  };
}
