/*
 * Ids for sessions and correlations. `crypto.randomUUID` exists only in a secure context, which
 * a custom-scheme page may not be; the fallback has the same version-4 form.
 */

const TEMPLATE = 'xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx';

/** A random number in [0, 16). */
function randomNibble(): number {
  const crypto = globalThis.crypto as Crypto | undefined;
  if (typeof crypto?.getRandomValues === 'function') return crypto.getRandomValues(new Uint8Array(1))[0]! & 15;
  return Math.floor(Math.random() * 16);
}

/** The version-4 pattern: each "x" a random hexadecimal digit, "y" one of 8, 9, a and b. */
export function fallbackNetworkDebugId(nibble: () => number = randomNibble): string {
  return TEMPLATE.replace(/[xy]/g, (slot) => {
    const value = nibble() & 15;
    return (slot === 'x' ? value : (value & 3) | 8).toString(16);
  });
}

export function createNetworkDebugId(): string {
  const crypto = globalThis.crypto as Crypto | undefined;
  if (typeof crypto?.randomUUID === 'function') return crypto.randomUUID();
  return fallbackNetworkDebugId();
}
