import { createHash, randomBytes } from 'node:crypto';

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';

function randomText(length: number): string {
  // 64 symbols: every byte maps onto one without bias.
  return Array.from(randomBytes(length), (byte) => ALPHABET[byte & 63]).join('');
}

/** A new key: the prefix, 12 characters, "_", 43 characters (64 in all, about 330 random bits). */
export function generateApiKey(prefix: string): string {
  return `${prefix}${randomText(12)}_${randomText(43)}`;
}

export function hasKeyForm(key: string, prefix: string): boolean {
  return key.length === 64 && key.startsWith(prefix) && /^[A-Za-z0-9_-]{12}_[A-Za-z0-9_-]{43}$/.test(key.slice(8));
}

/** Keys carry enough entropy that a plain digest is all the store needs to recognise them. */
export function hashApiKey(key: string): string {
  return createHash('sha256').update(key, 'utf8').digest('hex');
}

export function generateTicket(): string {
  return randomBytes(24).toString('base64url');
}
