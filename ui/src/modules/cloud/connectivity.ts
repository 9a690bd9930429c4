import type { CloudConnectivity } from './cloudSession';

/** The parts of `window` the network watch reads. */
export interface ConnectivityScope {
  navigator: { onLine?: boolean };
  addEventListener(type: 'online' | 'offline', listener: () => void): void;
  removeEventListener(type: 'online' | 'offline', listener: () => void): void;
}

export interface WebViewConnectivity extends CloudConnectivity {
  /** Only the transitions back online; returns the unsubscribe. */
  onOnline(listener: () => void): () => void;
}

/**
 * The network as the web view reports it. Only an explicit offline counts: a web view that says
 * nothing is taken to be online, so a missing report never blocks the cloud.
 */
export function webViewConnectivity(scope: ConnectivityScope = window): WebViewConnectivity {
  const watch = (types: ('online' | 'offline')[], listener: () => void) => {
    const handler = () => listener();
    for (const type of types) scope.addEventListener(type, handler);
    return () => {
      for (const type of types) scope.removeEventListener(type, handler);
    };
  };
  return {
    isOnline: () => scope.navigator.onLine !== false,
    subscribe: (listener) => watch(['online', 'offline'], listener),
    onOnline: (listener) => watch(['online'], listener),
  };
}
