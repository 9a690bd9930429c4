/**
 * When the page's web process dies, the native host loads the page again with `?recovered=1`
 * in its address (the core and its store never went away, so the tabs come back as saved).
 * The new page is told once, and the mark is dropped from its address so that a later reload
 * of its own does not tell it again. What the user sees is the shell's business.
 */

export const RECOVERED_PARAM = 'recovered';

export interface RecoveryScope {
  location: { href: string };
  history: { replaceState(data: unknown, unused: string, url?: string): void };
}

/** Calls `onRecovered` when this load is the host's recovery load; answers whether it was. */
export function announceRecovery(onRecovered: () => void, scope: RecoveryScope = window): boolean {
  const url = new URL(scope.location.href);
  if (!url.searchParams.has(RECOVERED_PARAM)) return false;
  url.searchParams.delete(RECOVERED_PARAM);
  scope.history.replaceState(null, '', url.href);
  onRecovered();
  return true;
}
