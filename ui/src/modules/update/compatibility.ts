/*
 * Whether this release may still use the online features, and the notice that says so. The
 * verdict lives only in memory, from one check to the next; a failed or unusable check keeps
 * the last verdict, so a flaky network neither blocks nor unblocks anything.
 */
import type { AppCompatibility } from '../../model/appCompatibility';
import { CloudError } from '../../model/cloudError';
import { type AppToastInput, dismissToast, notifyAppToast, TOAST_PERSISTENT } from '../toast';
import { createListeners } from '../../model/listeners';

export const UPDATE_REQUIRED_TOAST_ID = 'zest-update-required';
export const UPDATE_AVAILABLE_TOAST_ID = 'zest-update-available';
/** Long enough to read and reach for a button; the notice comes back only when its content changes. */
export const UPDATE_AVAILABLE_TOAST_MS = 8000;
export const APP_UPDATE_REQUIRED_MESSAGE = 'Install the current Zest release to use online features.';
export const UPDATE_LINK_FAILED_TITLE = 'Update page could not be opened';

export interface AppCompatibilityState {
  required: AppCompatibility | null;
  available: AppCompatibility | null;
}

export interface AppCompatibilityOptions {
  /** The verdict, or null for an unusable answer; rejects when the check failed. */
  check(): Promise<AppCompatibility | null>;
  openUrl(url: string): Promise<void>;
  /** The fixed update page on the service's domain. */
  updatePageUrl: string;
  notify?: (toast: AppToastInput) => void;
  dismiss?: (id: string) => void;
}

export interface AppCompatibilityRuntime {
  getState(): AppCompatibilityState;
  subscribe(listener: () => void): () => void;
  /** Whether online features may be used. */
  refresh(): Promise<boolean>;
  /** Withdraws the notice. */
  dispose(): void;
}

export function appUpdateRequiredError(): CloudError {
  return new CloudError({
    status: 403,
    code: 'app_update_required',
    message: APP_UPDATE_REQUIRED_MESSAGE,
    details: { code: 'app_update_required' },
  });
}

/** Runs before a cloud action: fails with the update-required error when the release is too old. */
export async function requireCompatibleApp(runtime: Pick<AppCompatibilityRuntime, 'refresh'>): Promise<void> {
  if (!(await runtime.refresh())) throw appUpdateRequiredError();
}

const version = (value: string | null, missing = 'unknown') => value ?? missing;

/** What a dismissal remembers: the same notice is not shown again, a changed one is. */
export function updateNoticeKey(record: AppCompatibility): string {
  return [
    record.updateState,
    record.currentVersion ?? '',
    record.minimumVersion ?? '',
    record.latestVersion ?? '',
    record.download?.url ?? '',
  ].join('|');
}

export function updateToastText(record: AppCompatibility): { title: string; message: string } {
  if (record.updateState === 'required') {
    return {
      title: 'Zest update required',
      message:
        `Installed ${version(record.currentVersion)}. Minimum ${version(record.minimumVersion)}, ` +
        `latest ${version(record.latestVersion)}. Local editing still works.`,
    };
  }
  return {
    title: 'Zest update available',
    message: `Zest ${version(record.latestVersion, 'current')} is available. You have ${version(record.currentVersion)}.`,
  };
}

const errorMessage = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function createAppCompatibilityRuntime(options: AppCompatibilityOptions): AppCompatibilityRuntime {
  const notify = options.notify ?? ((toast: AppToastInput) => void notifyAppToast(toast));
  const dismiss = options.dismiss ?? dismissToast;
  const listeners = createListeners();
  const dismissedKeys = new Set<string>();

  let record: AppCompatibility | null = null;
  let state: AppCompatibilityState = { required: null, available: null };
  let shown: { id: string; key: string } | null = null;
  let checks = 0;

  const open = (url: string) => {
    options.openUrl(url).catch((error: unknown) => {
      notify({ kind: 'error', title: UPDATE_LINK_FAILED_TITLE, message: errorMessage(error) });
    });
  };

  const withdraw = () => {
    if (!shown) return;
    const { id } = shown;
    // Cleared first, so the toast's own dismissal callback sees it was not the user.
    shown = null;
    dismiss(id);
  };

  const showNotice = () => {
    const key = record ? updateNoticeKey(record) : null;
    if (shown?.key === key) return;
    withdraw();
    if (!record || key === null || dismissedKeys.has(key)) return;
    const required = record.updateState === 'required';
    const id = required ? UPDATE_REQUIRED_TOAST_ID : UPDATE_AVAILABLE_TOAST_ID;
    const downloadUrl = record.download?.url ?? options.updatePageUrl;
    const notice = { id, key };
    shown = notice;
    notify({
      id,
      ...updateToastText(record),
      ...(required ? { kind: 'error' as const } : {}),
      duration: required ? TOAST_PERSISTENT : UPDATE_AVAILABLE_TOAST_MS,
      actions: [
        { label: 'View', onInvoke: () => open(options.updatePageUrl) },
        { label: 'Download', onInvoke: () => open(downloadUrl) },
      ],
      onDismiss: () => {
        if (shown !== notice) return;
        shown = null;
        dismissedKeys.add(key);
      },
    });
  };

  const store = (next: AppCompatibility | null) => {
    record = next;
    state = {
      required: next?.updateState === 'required' ? next : null,
      available: next?.updateState === 'available' ? next : null,
    };
    showNotice();
    listeners.notify();
  };

  const allowed = () => record?.updateState !== 'required';

  return {
    getState: () => state,
    subscribe: (listener) => listeners.add(listener),
    async refresh() {
      const check = (checks += 1);
      let next: AppCompatibility | null;
      try {
        next = await options.check();
      } catch {
        return allowed();
      }
      // An older check that answers late must not undo what a newer one found.
      if (check !== checks || next === null) return allowed();
      store(next.updateState === 'none' ? null : next);
      return allowed();
    },
    dispose() {
      withdraw();
    },
  };
}

/**
 * Checks again each time the cloud session learns that an update is required, so the notice and
 * the block come from the service's own verdict rather than from one failed request.
 */
export function refreshWhenUpdateRequired(
  runtime: Pick<AppCompatibilityRuntime, 'refresh'>,
  session: { subscribe(listener: () => void): () => void; readonly connectionState: { updateRequired?: boolean } },
): () => void {
  let required = session.connectionState.updateRequired === true;
  return session.subscribe(() => {
    const now = session.connectionState.updateRequired === true;
    if (now && !required) void runtime.refresh();
    required = now;
  });
}
