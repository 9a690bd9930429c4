/** The listeners of one runtime's changes, called in the order they came. */
export interface Listeners<A extends unknown[] = []> {
  /** Adds a listener; the answer removes it again. */
  add(listener: (...args: A) => void): () => void;
  /** Calls every listener; one that unsubscribes another while it runs does not skip it. */
  notify(...args: A): void;
  clear(): void;
}

export function createListeners<A extends unknown[] = []>(): Listeners<A> {
  const listeners = new Set<(...args: A) => void>();
  return {
    add(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    notify(...args) {
      for (const listener of [...listeners]) listener(...args);
    },
    clear() {
      listeners.clear();
    },
  };
}
