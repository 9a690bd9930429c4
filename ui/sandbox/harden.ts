/**
 * Strips the Worker's global object of every way out before a script runs. A dedicated Worker
 * already lacks `window`, `parent`, `document`, `webkit` and `localStorage`; what remains that
 * could reach the network, storage or other contexts is removed here. The frame's CSP
 * (`default-src 'none'`) is the second wall: it also governs the Worker and blocks the
 * requests of anything missed here, including `import()`.
 */

/** Names whose value on the Worker's global becomes `undefined`, for good. */
export const REMOVED_GLOBALS = [
  // network
  'fetch',
  'XMLHttpRequest',
  'WebSocket',
  'WebSocketStream',
  'EventSource',
  'WebTransport',
  'importScripts',
  'RTCPeerConnection',
  'webkitRTCPeerConnection',
  // storage
  'indexedDB',
  'caches',
  'localStorage',
  'sessionStorage',
  'cookieStore',
  'webkitRequestFileSystem',
  'webkitRequestFileSystemSync',
  // other contexts and channels
  'BroadcastChannel',
  'Worker',
  'SharedWorker',
  // the Worker's own line to the frame: the runtime keeps a private reference
  'postMessage',
  'onmessage',
  'onmessageerror',
  'close',
] as const;

type Post = (message: unknown, transfer?: Transferable[]) => void;
type Scope = Record<string, unknown> & { postMessage?: Post; navigator?: unknown };

/** Own, read-only and non-configurable, so a script can neither restore nor reassign it. */
function pin(scope: Scope, name: string, value: unknown): void {
  // Refused for a global that is non-configurable in this engine: the definition below may still shadow it.
  Reflect.deleteProperty(scope, name);
  try {
    Object.defineProperty(scope, name, { value, writable: false, configurable: false, enumerable: false });
  } catch {
    // Nothing more can be done from script; the CSP still blocks any request.
  }
}

/** A navigator without `storage`, `locks`, `serviceWorker` and the like. */
function plainNavigator(original: unknown): Readonly<Record<string, unknown>> {
  const source = (typeof original === 'object' && original !== null ? original : {}) as Record<string, unknown>;
  const copy: Record<string, unknown> = {};
  for (const key of ['userAgent', 'language', 'languages', 'hardwareConcurrency', 'platform', 'onLine']) {
    try {
      const value = source[key];
      copy[key] = Array.isArray(value) ? Object.freeze([...(value as unknown[])]) : value;
    } catch {
      // An accessor that throws is simply left out.
    }
  }
  return Object.freeze(copy);
}

/**
 * Hardens `scope` and answers the private function that still posts to the frame.
 * Any handler a library installed on `onmessage` while the bundle loaded is dropped first.
 */
export function hardenWorkerGlobal(scope: Scope): Post {
  const post = scope.postMessage;
  if (typeof post !== 'function') throw new Error('The sandbox Worker has no postMessage');
  const send = post.bind(scope);
  try {
    scope.onmessage = null;
  } catch {
    // Not settable: nothing was installed either.
  }
  for (const name of REMOVED_GLOBALS) pin(scope, name, undefined);
  pin(scope, 'navigator', plainNavigator(scope.navigator));
  return send;
}
