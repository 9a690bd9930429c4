import { describe, expect, it } from 'vitest';
import { webViewConnectivity } from './connectivity';

describe('webViewConnectivity', () => {
  it('reads the web view and reports its changes until unsubscribed', () => {
    const target = new EventTarget();
    const scope = {
      navigator: {} as { onLine?: boolean },
      addEventListener: (type: string, listener: () => void) => target.addEventListener(type, listener),
      removeEventListener: (type: string, listener: () => void) => target.removeEventListener(type, listener),
    };
    const net = webViewConnectivity(scope);
    expect(net.isOnline()).toBe(true);
    scope.navigator.onLine = false;
    expect(net.isOnline()).toBe(false);

    const seen: string[] = [];
    const stopAll = net.subscribe(() => seen.push('change'));
    const stopOnline = net.onOnline(() => seen.push('online'));
    target.dispatchEvent(new Event('offline'));
    target.dispatchEvent(new Event('online'));
    stopAll();
    stopOnline();
    target.dispatchEvent(new Event('online'));
    expect(seen).toEqual(['change', 'change', 'online']);
  });
});
