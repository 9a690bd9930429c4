/*
 * Custom scripts: the user's own JavaScript snippets, added from files or pasted. Stored natively
 * under the app-state key "customScripts" as a list of snippets; always run natively.
 */
import type { Snippet } from './snippet';

export const CUSTOM_SCRIPT_COMMENT = 'Custom script';
export const DEFAULT_CUSTOM_SCRIPT_NAME = 'Custom script';
export const CUSTOM_SCRIPT_ID_PREFIX = 'custom-';

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const trimmedText = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');

/** Never throws; an entry that is not a usable script is dropped on its own. */
export function normalizeCustomScripts(value: unknown): Snippet[] {
  if (!Array.isArray(value)) return [];
  const scripts: Snippet[] = [];
  const ids = new Set<string>();
  for (const entry of value) {
    if (!isRecord(entry) || entry.mode !== 'native') continue;
    const id = trimmedText(entry.id);
    const name = trimmedText(entry.name);
    const code = entry.snippetContent;
    if (id === '' || name === '' || typeof code !== 'string' || code.trim() === '' || ids.has(id)) continue;
    ids.add(id);
    scripts.push({
      id,
      name,
      comment: typeof entry.comment === 'string' ? entry.comment : CUSTOM_SCRIPT_COMMENT,
      snippetContent: code,
      isExecutable: true,
      isBookmarked: false,
      mode: 'native',
    });
  }
  return scripts;
}

// Old web views lack randomUUID, and the page may run outside a secure context.
const platform = globalThis as { crypto?: Partial<Pick<Crypto, 'randomUUID' | 'getRandomValues'>> };

function randomBase36(length: number): string {
  const digits = '0123456789abcdefghijklmnopqrstuvwxyz';
  const bytes = new Uint8Array(length);
  if (platform.crypto?.getRandomValues) platform.crypto.getRandomValues(bytes);
  else for (let i = 0; i < length; i += 1) bytes[i] = Math.floor(Math.random() * 256);
  return Array.from(bytes, (byte) => digits[byte % digits.length]).join('');
}

function drawId(): string {
  const uuid = platform.crypto?.randomUUID?.();
  if (uuid) return `${CUSTOM_SCRIPT_ID_PREFIX}${uuid}`;
  return `${CUSTOM_SCRIPT_ID_PREFIX}${Date.now().toString(36)}-${randomBase36(8)}`;
}

/** A fresh id that none of `takenIds` uses. */
export function createCustomScriptId(takenIds: Iterable<string>): string {
  const taken = takenIds instanceof Set ? (takenIds as ReadonlySet<string>) : new Set(takenIds);
  let id = drawId();
  while (taken.has(id)) id = drawId();
  return id;
}

/** A new script with a fresh id; the code is kept exactly as given. */
export function createCustomScript(name: string, code: string, takenIds: Iterable<string>): Snippet {
  return {
    id: createCustomScriptId(takenIds),
    name: name.trim() || DEFAULT_CUSTOM_SCRIPT_NAME,
    comment: CUSTOM_SCRIPT_COMMENT,
    snippetContent: code,
    isExecutable: true,
    isBookmarked: false,
    mode: 'native',
  };
}
