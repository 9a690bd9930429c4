/*
 * The reset marker lives in session storage because that survives the page reload the reset
 * ends with, but not the end of the process: a later start must not mistake itself for the
 * first start after a reset.
 */

export const LOCAL_RESET_MARKER = 'corvane.zest.localResetPending';

/** The part of the Storage interface the marker needs. */
export type MarkerStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export interface AppLifecycleOptions {
  /** Answers the session storage, or null / throws when there is none. */
  storage?: () => MarkerStorage | null;
  reload?: () => void;
}

export interface AppLifecycle {
  markLocalAppReset(): boolean;
  clearLocalAppReset(): void;
  consumeLocalAppReset(): boolean;
  reloadApp(): void;
}

function browserSessionStorage(): MarkerStorage | null {
  // Reading the property itself throws where storage is disabled.
  return globalThis.sessionStorage;
}

function browserReload(): void {
  globalThis.location.reload();
}

function sessionStore(storage: () => MarkerStorage | null): MarkerStorage | null {
  try {
    return storage();
  } catch {
    return null;
  }
}

/** One page's lifecycle; the page itself uses the module-level functions below. */
export function createAppLifecycle(options: AppLifecycleOptions = {}): AppLifecycle {
  const storage = options.storage ?? browserSessionStorage;
  const reload = options.reload ?? browserReload;
  // The marker is cleared once the first preference sync start has used it, but views that
  // ask later in the same page must still see that this page began after a reset.
  let consumed = false;

  return {
    markLocalAppReset() {
      // Outside a browser the property is simply missing, whatever its type says.
      const store = sessionStore(storage) as MarkerStorage | null | undefined;
      if (!store) return false;
      try {
        store.setItem(LOCAL_RESET_MARKER, '1');
        return store.getItem(LOCAL_RESET_MARKER) === '1';
      } catch {
        return false;
      }
    },
    clearLocalAppReset() {
      consumed = false;
      try {
        sessionStore(storage)?.removeItem(LOCAL_RESET_MARKER);
      } catch {
        // Nothing more can be done; an unusable storage cannot have kept the marker either.
      }
    },
    consumeLocalAppReset() {
      if (consumed) return true;
      try {
        consumed = sessionStore(storage)?.getItem(LOCAL_RESET_MARKER) === '1';
      } catch {
        consumed = false;
      }
      return consumed;
    },
    reloadApp() {
      reload();
    },
  };
}

const pageLifecycle = createAppLifecycle();

export const markLocalAppReset = (): boolean => pageLifecycle.markLocalAppReset();
export const clearLocalAppReset = (): void => pageLifecycle.clearLocalAppReset();
export const consumeLocalAppReset = (): boolean => pageLifecycle.consumeLocalAppReset();
export const reloadApp = (): void => pageLifecycle.reloadApp();
