/** Resolves in a later task, once what the page queued meanwhile (input, timers, paint) ran. */
export type NextTask = () => Promise<void>;

export interface Turns {
  next: NextTask;
  close(): void;
}

/**
 * Turns of the event loop for one job that cuts its work into tasks, through one MessageChannel
 * that the job closes at its end. Nested timers are clamped to 4 ms a turn in WebKit, and a
 * message the page posts to itself comes back before the timers run, which keeps them waiting
 * for the whole job.
 */
export function channelTurns(): Turns {
  let channel: MessageChannel | null = null;
  const waiting: (() => void)[] = [];
  return {
    next: () =>
      new Promise<void>((resolve) => {
        if (typeof MessageChannel !== 'function') {
          setTimeout(resolve, 0);
          return;
        }
        if (!channel) {
          channel = new MessageChannel();
          channel.port1.onmessage = () => waiting.shift()?.();
        }
        waiting.push(resolve);
        channel.port2.postMessage(null);
      }),
    close() {
      channel?.port1.close();
      channel = null;
    },
  };
}
