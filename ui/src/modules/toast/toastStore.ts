import {
  DEFAULT_TOAST_DURATION,
  TOAST_PERSISTENT,
  UNDO_TOAST_DURATION,
  type AppToastInput,
  type ShownToast,
  type ToastSurface,
} from './types';

export interface ToastTimers {
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface ToastStore {
  notify(input: AppToastInput, options?: { shortcut?: boolean }): string;
  /** Removes the toast with this id; false when none is shown. */
  dismiss(id: string): boolean;
  /** Removes every toast, or only those of one surface. */
  clear(surface?: ToastSurface): void;
  /** Removes every shortcut toast that would time out by itself. */
  clearTransientShortcuts(): void;
  /** Runs an action of a shown toast, dismissing it first unless the action says otherwise. */
  invoke(id: string, actionIndex: number): void;
  /** The shown toasts, oldest first; a new array after every change. */
  getSnapshot(): readonly ShownToast[];
  subscribe(listener: () => void): () => void;
}

interface Entry {
  toast: ShownToast;
  onDismiss: (() => void) | undefined;
  timer: unknown;
}

// Timers are looked up when used, not when the store is made, so fake clocks installed later apply.
const globalTimers: ToastTimers = {
  setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof globalThis.setTimeout>),
};

export function toastDuration(input: Pick<AppToastInput, 'duration' | 'kind'>): number {
  const { duration } = input;
  if (duration === TOAST_PERSISTENT) return TOAST_PERSISTENT;
  if (typeof duration === 'number' && Number.isFinite(duration) && duration > 0) return duration;
  return input.kind === 'undo' ? UNDO_TOAST_DURATION : DEFAULT_TOAST_DURATION;
}

/**
 * The given id; for a conflict without one, an id derived from the chord so that repeated
 * conflicts on one chord replace each other; otherwise undefined.
 */
export function toastIdentity(input: Pick<AppToastInput, 'id' | 'kind' | 'canonicalChord'>): string | undefined {
  if (typeof input.id === 'string' && input.id.length > 0) return input.id;
  if (input.kind === 'conflict' && typeof input.canonicalChord === 'string') {
    const chord = input.canonicalChord.trim().toLowerCase();
    if (chord.length > 0) return `shortcut-conflict-${chord}`;
  }
  return undefined;
}

export function createToastStore(timers: ToastTimers = globalTimers): ToastStore {
  const entries: Entry[] = [];
  const listeners = new Set<() => void>();
  let snapshot: readonly ShownToast[] = [];
  let counter = 0;

  const changed = () => {
    snapshot = entries.map((entry) => entry.toast);
    for (const listener of [...listeners]) listener();
  };

  const stopTimer = (entry: Entry) => {
    if (entry.timer !== undefined) timers.clearTimeout(entry.timer);
    entry.timer = undefined;
  };

  /** Takes the entries out first, then calls their callbacks, so a callback may notify again. */
  const remove = (doomed: Entry[]) => {
    if (doomed.length === 0) return;
    for (const entry of doomed) {
      stopTimer(entry);
      entries.splice(entries.indexOf(entry), 1);
    }
    changed();
    for (const entry of doomed) entry.onDismiss?.();
  };

  const dismiss = (id: string) => {
    const entry = entries.find((e) => e.toast.id === id);
    if (!entry) return false;
    remove([entry]);
    return true;
  };

  return {
    notify(input, options = {}) {
      const id = toastIdentity(input) ?? `toast-${(counter += 1)}`;
      const duration = toastDuration(input);
      const toast: ShownToast = {
        id,
        title: input.title,
        message: input.message,
        kind: input.kind,
        surface: input.surface ?? 'app',
        actions: [...(input.action ? [input.action] : []), ...(input.actions ?? [])],
        duration,
        shortcut: options.shortcut === true,
      };
      const entry: Entry = { toast, onDismiss: input.onDismiss, timer: undefined };
      if (duration !== TOAST_PERSISTENT) entry.timer = timers.setTimeout(() => dismiss(id), duration);

      // A replacement is the same notice brought up to date, not a dismissal: it keeps its
      // place in the stack and the old toast's onDismiss is dropped, not called.
      const index = entries.findIndex((e) => e.toast.id === id);
      if (index >= 0) {
        stopTimer(entries[index]!);
        entries[index] = entry;
      } else {
        entries.push(entry);
      }
      changed();
      return id;
    },
    dismiss,
    clear(surface) {
      remove(entries.filter((e) => surface === undefined || e.toast.surface === surface));
    },
    clearTransientShortcuts() {
      remove(entries.filter((e) => e.toast.shortcut && e.toast.duration !== TOAST_PERSISTENT));
    },
    invoke(id, actionIndex) {
      const entry = entries.find((e) => e.toast.id === id);
      const action = entry?.toast.actions[actionIndex];
      if (!entry || !action) return;
      if (action.dismissOnInvoke !== false) remove([entry]);
      action.onInvoke();
    },
    getSnapshot: () => snapshot,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
