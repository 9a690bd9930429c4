import type { AppToastInput } from '../toast';

/** Shown once on the load the host makes after the page's web process died. */
export const RECOVERY_TOAST: AppToastInput = {
  id: 'page-recovered',
  title: 'Reloaded',
  message: 'Zest recovered from a problem and reloaded your tabs.',
  // Longer than a plain notice: the pad may have been out of sight when it happened.
  duration: 10_000,
};
