/** Checks of request bodies and admin input; each returns an error text, or null when the value is fine. */

export const ZEST_ID = /^[0-9a-f]{6}$/;

export const HOTKEY_SLOTS = [
  'toggle',
  'transparent',
  'pinned',
  'highlight',
  'palette',
  'liveSend',
  'fontIncrease',
  'fontDecrease',
  'opacityIncrease',
  'opacityDecrease',
  'saveTab',
  'newTab',
  'closeTab',
  'nextTab',
  'previousTab',
] as const;

const TITLEBAR_ACTIONS = ['settings', 'library', 'live-send', 'pin', 'highlight', 'recycle'];

export function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function exactMembers(value: Record<string, unknown>, names: readonly string[], what: string): string | null {
  for (const name of names) if (!(name in value)) return `${what} lacks "${name}"`;
  for (const name of Object.keys(value)) if (!names.includes(name)) return `${what} has an unknown member "${name}"`;
  return null;
}

function numberIn(value: unknown, low: number, high: number): boolean {
  return typeof value === 'number' && Number.isFinite(value) && value >= low && value <= high;
}

function stringArray(value: unknown): value is string[] {
  return Array.isArray(value) && value.every((item) => typeof item === 'string');
}

type Check = (value: unknown) => boolean;

const APPEARANCE: Record<string, Check> = {
  backgroundColor: (v) => typeof v === 'string',
  transparent: (v) => typeof v === 'boolean',
  opacity: (v) => numberIn(v, 0, 100),
  fontFamily: (v) => typeof v === 'string',
  fontSize: (v) => numberIn(v, 9, 28),
  fontColor: (v) => typeof v === 'string',
  googleFonts: stringArray,
  syntaxTheme: (v) => typeof v === 'string',
  autoCloseBrackets: (v) => typeof v === 'boolean',
  alwaysOnTop: (v) => typeof v === 'boolean',
  titlebarActionOrder: (v) =>
    stringArray(v) && v.length === TITLEBAR_ACTIONS.length && TITLEBAR_ACTIONS.every((id) => v.includes(id)),
  titlebarCollapsedCount: (v) => Number.isInteger(v) && numberIn(v, 0, 6),
};

/** A preference write: exactly kind, schemaVersion 2, the twelve appearance members and a hotkey map. */
export function preferenceWriteError(value: unknown): string | null {
  if (!isObject(value)) return 'The resource must be an object';
  const members = exactMembers(value, ['kind', 'schemaVersion', 'appearance', 'hotkeys'], 'The resource');
  if (members) return members;
  if (value.kind !== 'preferences') return 'The resource kind must be "preferences"';
  if (value.schemaVersion !== 2) return 'The resource schemaVersion must be 2';
  const appearance = value.appearance;
  if (!isObject(appearance)) return 'The appearance must be an object';
  const appearanceMembers = exactMembers(appearance, Object.keys(APPEARANCE), 'The appearance');
  if (appearanceMembers) return appearanceMembers;
  for (const [name, check] of Object.entries(APPEARANCE)) {
    if (!check(appearance[name])) return `The appearance member "${name}" is invalid`;
  }
  const hotkeys = value.hotkeys;
  if (!isObject(hotkeys)) return 'The hotkeys must be an object';
  for (const [slot, chord] of Object.entries(hotkeys)) {
    if (!(HOTKEY_SLOTS as readonly string[]).includes(slot)) return `Unknown hotkey slot "${slot}"`;
    if (chord !== null && (typeof chord !== 'string' || chord.trim() === '' || chord.length > 64)) {
      return `The hotkey "${slot}" must be a chord string or null`;
    }
  }
  return null;
}

export type Precondition = { kind: 'create' } | { kind: 'match'; revision: string };

export function parsePrecondition(value: unknown): Precondition | null {
  if (!isObject(value)) return null;
  const keys = Object.keys(value).sort().join(',');
  if (value.kind === 'create' && keys === 'kind') return { kind: 'create' };
  if (value.kind === 'match' && keys === 'kind,revision' && typeof value.revision === 'string') {
    if (value.revision.trim() !== '') return { kind: 'match', revision: value.revision };
  }
  return null;
}

const SNIPPET_MEMBERS: Record<string, { required: boolean; check: Check }> = {
  id: { required: true, check: (v) => typeof v === 'string' && v !== '' },
  name: { required: true, check: (v) => typeof v === 'string' },
  comment: { required: false, check: (v) => typeof v === 'string' },
  snippet_content: { required: true, check: (v) => typeof v === 'string' },
  is_executable: { required: true, check: (v) => typeof v === 'boolean' },
  is_bookmarked: { required: true, check: (v) => typeof v === 'boolean' },
  mode: { required: false, check: (v) => typeof v === 'string' },
};

/** A snippet list in wire form; the client drops a whole feed with one malformed item, so refuse it here. */
export function snippetListError(value: unknown): string | null {
  if (!Array.isArray(value)) return 'Snippets must be a JSON array';
  const ids = new Set<string>();
  for (const [index, item] of value.entries()) {
    if (!isObject(item)) return `Snippet ${index} must be an object`;
    for (const [name, rule] of Object.entries(SNIPPET_MEMBERS)) {
      if (!(name in item)) {
        if (rule.required) return `Snippet ${index} lacks "${name}"`;
      } else if (!rule.check(item[name])) {
        return `Snippet ${index} has an invalid "${name}"`;
      }
    }
    for (const name of Object.keys(item)) {
      if (!(name in SNIPPET_MEMBERS)) return `Snippet ${index} has an unknown member "${name}"`;
    }
    const id = item.id as string;
    if (ids.has(id)) return `Snippet id "${id}" appears twice`;
    ids.add(id);
  }
  return null;
}

export const AVATAR_MAX_BYTES = 2 * 1024 * 1024;

/** The client shows only image types of 6 to 64 printable characters without spaces or backslashes. */
export function avatarContentTypeError(contentType: string): string | null {
  if (!/^image\/[\x21-\x5b\x5d-\x7e]+$/.test(contentType) || contentType.length < 6 || contentType.length > 64) {
    return `"${contentType}" is not an image content type the pad accepts`;
  }
  return null;
}

export function avatarError(contentType: string, bytes: Buffer): string | null {
  if (bytes.length === 0) return 'The avatar is empty';
  if (bytes.length > AVATAR_MAX_BYTES) return `The avatar is larger than ${AVATAR_MAX_BYTES} bytes`;
  return avatarContentTypeError(contentType);
}
