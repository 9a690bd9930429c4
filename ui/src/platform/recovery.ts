/**
 * When the page's web process dies, the native host loads the page again with `?recovered=1`
 * in its address (the core and its store never went away, so the tabs come back as saved).
 * The new page tells the user once, and drops the mark from its address so that a later
 * reload of its own does not tell them again.
 */
import { notifyAppToast } from '../modules/toast';
import type { AppToastInput } from '../modules/toast';

export const RECOVERED_PARAM = 'recovered';

export const RECOVERY_TOAST: AppToastInput = {
  id: 'page-recovered',
  title: 'Reloaded',
  message: 'Zest recovered from a problem and reloaded your tabs.',
  // Longer than a plain notice: the pad may have been out of sight when it happened.
  duration: 10_000,
};

export interface RecoveryScope {
  location: { href: string };
  history: { replaceState(data: unknown, unused: string, url?: string): void };
}

/** Shows the recovery toast when this load is the host's recovery load; answers whether it was. */
export function announceRecovery(
  scope: RecoveryScope = window,
  notify: (toast: AppToastInput) => unknown = notifyAppToast,
): boolean {
  const url = new URL(scope.location.href);
  if (!url.searchParams.has(RECOVERED_PARAM)) return false;
  url.searchParams.delete(RECOVERED_PARAM);
  scope.history.replaceState(null, '', url.href);
  notify(RECOVERY_TOAST);
  return true;
}
