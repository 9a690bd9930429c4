/** How long a status message stays, and longer for errors, in milliseconds. */
export const STATUS_DURATION = 1600;
export const STATUS_ERROR_DURATION = 2600;

export interface StatusLine {
  readonly text: string;
  /** Shows the message, replacing any other, and clears it after `duration`. */
  flash(message: string, duration?: number): void;
  /** Shows the message until something else replaces it. */
  show(message: string): void;
  clear(): void;
  subscribe(listener: (text: string) => void): () => void;
  dispose(): void;
}

export function createStatusLine(
  timers: Pick<typeof globalThis, 'setTimeout' | 'clearTimeout'> = globalThis,
): StatusLine {
  let text = '';
  let timer: ReturnType<typeof setTimeout> | undefined;
  const listeners = new Set<(text: string) => void>();
  const set = (next: string) => {
    if (timer !== undefined) timers.clearTimeout(timer);
    timer = undefined;
    if (next === text) return;
    text = next;
    for (const listener of [...listeners]) listener(text);
  };
  return {
    get text() {
      return text;
    },
    flash(message, duration = STATUS_DURATION) {
      set(message);
      timer = timers.setTimeout(() => set(''), duration);
    },
    show: set,
    clear: () => set(''),
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    dispose() {
      if (timer !== undefined) timers.clearTimeout(timer);
      listeners.clear();
    },
  };
}

/** The selection count as the status line shows it. */
export const selectionStatus = (count: number) => (count > 0 ? `${count} chars` : '');
