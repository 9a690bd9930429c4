/** A Zest ID: six hexadecimal characters, compared and stored lower-case. */
const ZEST_ID = /^[0-9a-f]{6}$/;

/** The trimmed, lower-cased ID, or null for anything else. */
export function normalizeZestId(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const id = value.trim().toLowerCase();
  return ZEST_ID.test(id) ? id : null;
}
