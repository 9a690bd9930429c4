import type { BridgeTransport } from './transport';

/**
 * Subscribes to an event and hands back the unsubscribe function at once, before
 * the transport confirms. Unsubscribing before the confirmation marks the subscription
 * cancelled: the callback is muted right away and the confirmation, when it comes, ends the
 * subscription. Unsubscribing afterwards ends it directly.
 *
 * `confirmed` settles once the transport has answered (either way); the bridge waits for it
 * before telling the native core the page is ready for events.
 */
export function subscribe(
  transport: BridgeTransport,
  event: string,
  callback: (payload: unknown) => void,
): { unsubscribe: () => void; confirmed: Promise<void> } {
  let cancelled = false;
  let stop: (() => void) | null = null;

  const confirmed = transport
    .listen(event, (payload) => {
      if (!cancelled) callback(payload);
    })
    .then(
      (end) => {
        if (cancelled) end();
        else stop = end;
      },
      // A refused subscription leaves nothing to end; the event simply never arrives.
      () => undefined,
    );

  const unsubscribe = () => {
    if (cancelled) return;
    cancelled = true;
    if (stop) {
      const end = stop;
      stop = null;
      end();
    }
  };
  return { unsubscribe, confirmed };
}
