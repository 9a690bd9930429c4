export type ToastKind = 'conflict' | 'error' | 'undo';
export type ToastSurface = 'app' | 'settings';

export interface ToastAction {
  label: string;
  onInvoke(): void;
  /** Defaults to true: the toast goes away before `onInvoke` runs. */
  dismissOnInvoke?: boolean;
}

export interface AppToastInput {
  /** A new toast with the id of a visible one replaces it. */
  id?: string;
  title: string;
  message: string;
  kind?: ToastKind;
  /** For conflict toasts: the chord in its UI canonical form; derives the id when none is given. */
  canonicalChord?: string;
  /** Milliseconds on screen; `TOAST_PERSISTENT` keeps it until dismissed. */
  duration?: number;
  action?: ToastAction;
  actions?: ToastAction[];
  surface?: ToastSurface;
  /** Called once when the toast goes away, but not when a toast with its id replaces it. */
  onDismiss?: () => void;
}

/** A toast as the host draws it. */
export interface ShownToast {
  id: string;
  title: string;
  message: string;
  kind: ToastKind | undefined;
  surface: ToastSurface;
  actions: ToastAction[];
  /** Milliseconds, or `TOAST_PERSISTENT`. */
  duration: number;
  shortcut: boolean;
}

/** A duration that never runs out. */
export const TOAST_PERSISTENT = Number.POSITIVE_INFINITY;

/** Undo offers stay longer: the user has to notice them and reach for the button. */
export const UNDO_TOAST_DURATION = 5_000;
export const DEFAULT_TOAST_DURATION = 3_000;
