/**
 * The wire between the page and the native core (WebKitGTK host).
 *
 * Commands go to the script message handler "zest" with a reply:
 *
 *   window.webkit.messageHandlers.zest.postMessage({ key, body: JSON.stringify({ cmd, args }) })
 *     -> Promise<string>, the JSON text of one envelope:
 *        {"ok":true,"value":<answer>}     resolves with <answer>
 *        {"ok":false,"error":<failure>}   rejects with <failure> as is (a string stays a string,
 *                                         a coded cloud error stays an object)
 *   A rejection of postMessage itself (the handler failed, the host refused) rejects with the
 *   Error's message string, so every rejection a caller sees is a string or a failure object.
 *   A call with large texts goes as the body of a POST to zest://app/bridge instead, and the
 *   answer is the response's text, the same envelope (see frame.ts). A long frame goes in
 *   parts, one request each; the answer comes with the part that completes it, the other
 *   parts answer an empty text.
 *
 * Host window operations go to the handler "zestHost", outside the command table:
 *
 *   window.webkit.messageHandlers.zestHost.postMessage({ key, body: JSON.stringify({ op, ...args }) })
 *     -> Promise resolving to "null"; a failure rejects (with the Error's message string).
 *   ops: ready | setAlwaysOnTop {value} | minimize | toggleMaximize | close | startDrag
 *        {button, screenX, screenY}
 *
 * `key` is the page's bridge key: the host hands a fresh one to each load of the top document
 * (the global `__zestBridgeKey`, which only the top frame gets) and refuses every call without
 * it, since the handlers are visible in every frame, the script sandbox's included, and every
 * frame can send requests to the bridge URL. A frame POSTed there carries it in the header
 * PAGE_KEY_HEADER.
 *
 * Events come from the native core evaluating `window.__zest.emit(name, payload)`. The core
 * holds them back until the page sends `ready`, so nothing is lost between load and the first
 * subscription. Under automation (`navigator.webdriver`), `window.__zest.log` lists every
 * emitted event name in order for the end-to-end tests.
 */

import { BRIDGE_URL, encodeCommand, FRAME_CONTENT_TYPE, FRAME_PART_HEADER, frameParts, PAGE_KEY_HEADER } from './frame';
import { channelTurns } from './turns';

export type EventCallback = (payload: unknown) => void;

export interface BridgeTransport {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Resolves (the confirmation) with a function that ends the subscription. */
  listen(event: string, cb: EventCallback): Promise<() => void>;
  host(op: string, args?: Record<string, unknown>): Promise<void>;
}

/** What goes to a script message handler: the page's key, and the message itself. */
export interface KeyedMessage {
  key: string;
  body: string;
}

interface ReplyHandler {
  postMessage(message: KeyedMessage): Promise<unknown>;
}

export interface ZestEventHub {
  emit(name: string, payload?: unknown): void;
  log?: string[];
}

/** The parts of `window` the transport touches; tests hand in their own. */
export interface TransportScope {
  webkit?: { messageHandlers?: Record<string, ReplyHandler | undefined> };
  __zest?: ZestEventHub;
  navigator?: { webdriver?: boolean };
  /** The bridge key the host gave this page load (top frame only). */
  __zestBridgeKey?: string;
  fetch?: (
    url: string,
    init: { method: string; headers: Record<string, string>; body: string },
  ) => Promise<{ text(): Promise<string> }>;
}

declare global {
  interface Window {
    webkit?: TransportScope['webkit'];
    __zest?: ZestEventHub;
  }
}

export const COMMAND_HANDLER = 'zest';
export const HOST_HANDLER = 'zestHost';

const listenersByHub = new WeakMap<ZestEventHub, Map<string, Set<EventCallback>>>();

function reportListenerError(error: unknown): void {
  // One faulty listener must not keep the event from the others.
  if (typeof globalThis.reportError === 'function') globalThis.reportError(error);
  else console.error(error);
}

/**
 * Installs `__zest` on the scope once; later transports of the same page share its listeners,
 * since the native core only ever calls the one global.
 */
function installEventHub(scope: TransportScope): Map<string, Set<EventCallback>> {
  const existing = scope.__zest && listenersByHub.get(scope.__zest);
  if (existing) return existing;

  const listeners = new Map<string, Set<EventCallback>>();
  const automated = scope.navigator?.webdriver === true;
  const hub: ZestEventHub = {
    emit(name: string, payload?: unknown) {
      if (typeof name !== 'string') return;
      if (hub.log) hub.log.push(name);
      const set = listeners.get(name);
      if (!set) return;
      // A listener may unsubscribe (or subscribe) while we dispatch; use the set as it was.
      for (const cb of [...set]) {
        try {
          cb(payload);
        } catch (error) {
          reportListenerError(error);
        }
      }
    },
  };
  if (automated) hub.log = [];
  listenersByHub.set(hub, listeners);
  scope.__zest = hub;
  return listeners;
}

/**
 * Rejects with the failure itself, as the contract above says: a caller shows a string as it is
 * and reads a coded failure object's fields, so neither is wrapped in an Error.
 */
function reject(failure: unknown): never {
  throw failure;
}

function failureMessage(reason: unknown): unknown {
  if (reason instanceof Error) return reason.message;
  if (typeof reason === 'object' && reason !== null && typeof (reason as Error).message === 'string') {
    // Errors from another realm fail instanceof but still carry a message.
    return (reason as Error).message;
  }
  return typeof reason === 'string' ? reason : String(reason);
}

/** The host defines the key before any of the page's own scripts run; a page without it is refused. */
const pageKey = (scope: TransportScope): string =>
  typeof scope.__zestBridgeKey === 'string' ? scope.__zestBridgeKey : '';

async function post(scope: TransportScope, handlerName: string, message: string): Promise<unknown> {
  const handler = scope.webkit?.messageHandlers?.[handlerName];
  if (!handler || typeof handler.postMessage !== 'function') {
    reject(`Message handler "${handlerName}" is not available`);
  }
  try {
    return await handler.postMessage({ key: pageKey(scope), body: message });
  } catch (reason) {
    reject(failureMessage(reason));
  }
}

let framesSent = 0;

async function postFrame(scope: TransportScope, pieces: readonly string[]): Promise<unknown> {
  const fetch = scope.fetch;
  if (typeof fetch !== 'function') reject('The command bridge is not available');
  const post = async (part: string, extra: Record<string, string> = {}) => {
    const headers = { 'Content-Type': FRAME_CONTENT_TYPE, [PAGE_KEY_HEADER]: pageKey(scope), ...extra };
    const response = await fetch(BRIDGE_URL, { method: 'POST', headers, body: part });
    return response.text();
  };
  try {
    const parts = frameParts(pieces);
    if (parts.length === 1) return await post(parts[0]!);
    const frame = `frame-${(framesSent += 1)}`;
    const replies: Promise<string>[] = [];
    // Set from a rejection handler, which the loop's condition cannot see in its own flow.
    const refused = { now: false };
    const turns = channelTurns();
    try {
      // Each part a task of its own, the first one apart from the encoding before it too.
      for (let index = 0; index < parts.length && !refused.now; index++) {
        await turns.next();
        const reply = post(parts[index]!, { [FRAME_PART_HEADER]: `${frame} ${index} ${parts.length}` });
        // Once a part is refused the core has dropped the frame: the rest would only wait there.
        reply.catch(() => (refused.now = true));
        replies.push(reply);
      }
    } finally {
      turns.close();
    }
    return (await Promise.all(replies)).find((reply) => reply !== '') ?? '';
  } catch (reason) {
    reject(failureMessage(reason));
  }
}

function parseEnvelope(cmd: string, reply: unknown): { ok: true; value: unknown } | { ok: false; error: unknown } {
  let envelope: unknown = reply;
  if (typeof reply === 'string') {
    try {
      envelope = JSON.parse(reply);
    } catch {
      reject(`Malformed reply to ${cmd}`);
    }
  }
  if (typeof envelope !== 'object' || envelope === null || typeof (envelope as { ok?: unknown }).ok !== 'boolean') {
    reject(`Malformed reply to ${cmd}`);
  }
  const { ok, value, error } = envelope as { ok: boolean; value?: unknown; error?: unknown };
  // An absent answer (a command that answers nothing) reads as null, like JSON null.
  return ok ? { ok, value: value === undefined ? null : value } : { ok, error };
}

export function createWebKitTransport(scope: TransportScope = window): BridgeTransport {
  const listeners = installEventHub(scope);

  return {
    async invoke(cmd, args = {}) {
      const message = encodeCommand(cmd, args);
      const reply =
        message.form === 'text'
          ? await post(scope, COMMAND_HANDLER, message.text)
          : await postFrame(scope, message.pieces);
      const envelope = parseEnvelope(cmd, reply);
      if (!envelope.ok) reject(envelope.error);
      return envelope.value;
    },

    async listen(event, cb) {
      // Registered at once so nothing emitted before the confirmation is missed; whether such
      // an early event reaches the caller is the caller's decision.
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const entry: EventCallback = (payload) => cb(payload);
      set.add(entry);
      // The confirmation is asynchronous on every host, so callers cannot come to rely on a
      // synchronous one that a host with a real round trip could not give.
      await Promise.resolve();
      return () => {
        const current = listeners.get(event);
        if (!current) return;
        current.delete(entry);
        if (current.size === 0) listeners.delete(event);
      };
    },

    async host(op, args = {}) {
      await post(scope, HOST_HANDLER, JSON.stringify({ op, ...args }));
    },
  };
}
