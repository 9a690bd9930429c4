/*
 * This device's Live Send switch. It is on unless the user turned it off here, and a device
 * whose storage cannot be used still gets the default rather than losing Live Send.
 */

export const LIVE_SEND_ENABLED_STORAGE_KEY = 'corvane.zest.liveSendEnabled';
export const LIVE_SEND_ENABLED_DEFAULT = true;

export interface LiveSendPreferenceStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

/** The page's local storage, or null when the web view refuses it. */
export function defaultLiveSendPreferenceStorage(): LiveSendPreferenceStorage | null {
  try {
    return globalThis.localStorage;
  } catch {
    return null;
  }
}

export function readLiveSendEnabled(storage: LiveSendPreferenceStorage | null): boolean {
  if (storage === null) return LIVE_SEND_ENABLED_DEFAULT;
  let raw: string | null;
  try {
    raw = storage.getItem(LIVE_SEND_ENABLED_STORAGE_KEY);
  } catch {
    return LIVE_SEND_ENABLED_DEFAULT;
  }
  if (raw === null) return LIVE_SEND_ENABLED_DEFAULT;
  return raw === '1' || raw === 'true';
}

/** Best effort: the switch still holds for this run when the device cannot keep it. */
export function writeLiveSendEnabled(storage: LiveSendPreferenceStorage | null, enabled: boolean): void {
  try {
    storage?.setItem(LIVE_SEND_ENABLED_STORAGE_KEY, enabled ? '1' : '0');
  } catch {
    // Nothing to tell the user: only the next start falls back to the default.
  }
}
