import { createToastStore, type ToastStore } from './toastStore';
import type { AppToastInput } from './types';

/** The page's one toast store, shared by every notifier call and both hosts. */
export const appToasts: ToastStore = createToastStore();

/** Shows a toast and returns its id. */
export function notifyAppToast(toast: AppToastInput): string {
  return appToasts.notify(toast);
}

/** Like `notifyAppToast`, and lets `clearTransientShortcutToasts` remove it. */
export function notifyShortcut(toast: AppToastInput): string {
  return appToasts.notify(toast, { shortcut: true });
}

/**
 * Removes one toast. A toast's own id is the id it was given (or derived from its chord),
 * so one lookup serves both.
 */
export function dismissShortcutToast(id: string): void {
  appToasts.dismiss(id);
}

export function dismissToast(id: string): void {
  appToasts.dismiss(id);
}

export function clearShortcutToasts(): void {
  appToasts.clear();
}

export function clearTransientShortcutToasts(): void {
  appToasts.clearTransientShortcuts();
}
