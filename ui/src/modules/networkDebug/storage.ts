/*
 * The log's store: the native commands, reached only inside the desktop host. Outside it (a
 * page run in a plain browser) nothing is stored and nothing arrives, and the panel says so by
 * `available`.
 */
import {
  createNetworkDebugSlice,
  type NetworkDebugEvent,
  type NetworkDebugEventInput,
  type NetworkDebugListenHandlers,
  type NetworkDebugListQuery,
  type NetworkDebugPage,
  type NetworkDebugSlice,
} from '../../platform/networkDebugSlice';
import { COMMAND_HANDLER, createWebKitTransport, type TransportScope } from '../../platform/transport';

export const NETWORK_DEBUG_STORAGE_UNAVAILABLE = 'The network debug store is not available';

export interface NetworkDebugStorage {
  /** True only inside the desktop host. */
  readonly available: boolean;
  append(event: NetworkDebugEventInput): Promise<NetworkDebugEvent>;
  list(query: NetworkDebugListQuery): Promise<NetworkDebugPage>;
  /** The number of events removed. */
  clear(): Promise<number>;
  /**
   * Each stored event, as the core announces it. Outside the host `onReady` comes at once;
   * inside, once the listening is confirmed, or after `onError` when it fails. The answered
   * unsubscribe works before and after that.
   */
  subscribe(listener: (event: NetworkDebugEvent) => void, handlers?: NetworkDebugListenHandlers): () => void;
}

export interface NetworkDebugStorageOptions {
  /** Asked at the first use that needs it, so a page outside the host never builds one. */
  slice: () => NetworkDebugSlice;
  available: () => boolean;
}

export function createNetworkDebugStorage(options: NetworkDebugStorageOptions): NetworkDebugStorage {
  const inside = (): Promise<NetworkDebugSlice> =>
    options.available()
      ? Promise.resolve(options.slice())
      : Promise.reject(new Error(NETWORK_DEBUG_STORAGE_UNAVAILABLE));
  return {
    get available() {
      return options.available();
    },
    append: async (event) => (await inside()).append(event),
    list: async (query) => (await inside()).list(query),
    clear: async () => (await inside()).clear(),
    subscribe(listener, handlers = {}) {
      if (!options.available()) {
        handlers.onReady?.();
        return () => undefined;
      }
      return options.slice().listen(listener, handlers);
    },
  };
}

/** The host's command handler is there: the page runs in the desktop host. */
export function isInsideDesktopHost(scope: TransportScope | undefined): boolean {
  return typeof scope?.webkit?.messageHandlers?.[COMMAND_HANDLER]?.postMessage === 'function';
}

const pageScope = (): TransportScope | undefined => (typeof window === 'undefined' ? undefined : window);

let pageSlice: NetworkDebugSlice | null = null;

/** Over the page's own transport, which shares the host's one event hub with the bridge's. */
export const networkDebugStorage: NetworkDebugStorage = createNetworkDebugStorage({
  available: () => isInsideDesktopHost(pageScope()),
  slice: () => (pageSlice ??= createNetworkDebugSlice(createWebKitTransport(window))),
});
