/*
 * Chord strings.
 *
 * A chord is modifiers plus one physical key, the key named by its KeyboardEvent.code so that a
 * shortcut means the same key on every keyboard layout. The page writes the UI canonical form,
 * "CmdOrCtrl+Shift+Alt+<code>" with absent modifiers left out; the native core stores the native
 * form, "shift+control+alt+super+<code>". parseChord reads both (and loose hand-typed spellings
 * such as "ctrl+shift+k"), so a map in either form means the same thing here.
 */
import keyCodesJson from '../../../common/key_codes.json';

export interface Chord {
  cmdOrCtrl: boolean;
  shift: boolean;
  alt: boolean;
  code: string;
}

export type CanonicalChord = Chord;

interface NamedKey {
  code: string;
  label: string;
  typed: string[];
}

interface KeyRange {
  codePrefix: string;
  labelPrefix: string;
  typedAlone: boolean;
  suffixes: string[];
}

/**
 * The shared key list, spelled out key by key: the one source for which codes a chord may use,
 * what each shows as, and which typed characters name it. A list without the expected shape is
 * a build defect and fails loudly here.
 */
function readKeyList(raw: unknown): NamedKey[] {
  const fail = (): never => {
    throw new Error('valid key list');
  };
  const isStrings = (value: unknown): value is string[] =>
    Array.isArray(value) && value.every((v) => typeof v === 'string');
  if (typeof raw !== 'object' || raw === null) return fail();
  const { named, ranges } = raw as Record<string, unknown>;
  if (!Array.isArray(named) || typeof ranges !== 'object' || ranges === null) return fail();
  const keys: NamedKey[] = [];
  for (const range of Object.values(ranges) as Partial<KeyRange>[]) {
    const { codePrefix, labelPrefix, typedAlone, suffixes } = range;
    if (typeof codePrefix !== 'string' || typeof labelPrefix !== 'string' || !isStrings(suffixes)) return fail();
    for (const suffix of suffixes) {
      keys.push({ code: codePrefix + suffix, label: labelPrefix + suffix, typed: typedAlone === true ? [suffix] : [] });
    }
  }
  for (const entry of named as Partial<NamedKey>[]) {
    const { code, label, typed } = entry;
    if (typeof code !== 'string' || typeof label !== 'string' || !isStrings(typed)) return fail();
    keys.push({ code, label, typed: [...typed] });
  }
  return keys;
}

const KEYS = readKeyList(keyCodesJson);

/** Every key code a chord may use, in a stable order. */
export const SUPPORTED_KEY_CODES: readonly string[] = Object.freeze(KEYS.map((k) => k.code));

const supported = new Set(SUPPORTED_KEY_CODES);
const KEY_LABELS = new Map(KEYS.map((k) => [k.code, k.label]));

/** Each code and each typed name of a key, in lower case, to the key's code. */
const keyByName = new Map<string, string>();
for (const key of KEYS) {
  keyByName.set(key.code.toLowerCase(), key.code);
  for (const typed of key.typed) keyByName.set(typed.toLowerCase(), key.code);
}
/** The key that types "+" (with Shift on most layouts). */
const PLUS_KEY = keyByName.get('+') ?? '';

type Modifier = 'cmdOrCtrl' | 'shift' | 'alt';

// The core reads the same words (the shared chord vectors hold the two to that), except that
// it keeps Cmd, Command, Super and Meta apart as the Super key X11 grabs.
const MODIFIER_WORDS: Record<string, Modifier> = {
  cmdorctrl: 'cmdOrCtrl',
  cmdorcontrol: 'cmdOrCtrl',
  commandorctrl: 'cmdOrCtrl',
  commandorcontrol: 'cmdOrCtrl',
  control: 'cmdOrCtrl',
  ctrl: 'cmdOrCtrl',
  command: 'cmdOrCtrl',
  cmd: 'cmdOrCtrl',
  meta: 'cmdOrCtrl',
  super: 'cmdOrCtrl',
  shift: 'shift',
  alt: 'alt',
  option: 'alt',
};

const modifierOf = (piece: string): Modifier | undefined => MODIFIER_WORDS[piece.toLowerCase()];

/**
 * Splits on "+" with one twist: a trailing "+" (or "++") names the plus key itself, so that
 * "CmdOrCtrl++" and "CmdOrCtrl+" both mean the key that types "+".
 */
export function splitChord(raw: string): string[] {
  const pieces = raw.split('+').map((p) => p.trim());
  if (pieces.length > 0 && pieces[pieces.length - 1] === '') {
    pieces.pop();
    if (pieces.length > 0 && pieces[pieces.length - 1] === '') pieces[pieces.length - 1] = 'Plus';
    else pieces.push('Plus');
  }
  return pieces.filter((p) => p !== '');
}

/** The canonical code for a code or key token, or "" when no supported key has that name. */
export function keyFromCode(token: string | null | undefined): string {
  if (typeof token !== 'string') return '';
  const t = token.trim();
  if (t === '') return '';
  // splitChord's name for the key a trailing "+" stands for.
  if (/^plus$/i.test(t)) return PLUS_KEY;
  return keyByName.get(t.toLowerCase()) ?? '';
}

/** The physical key of an event, whatever character the layout makes it type. */
export function keyFromEvent(event: Pick<KeyboardEvent, 'code'>): string {
  return keyFromCode(event.code);
}

export const NON_MODIFIER_COUNT_ERROR = 'A shortcut must contain exactly one non-modifier key';
export const MODIFIER_REQUIRED_ERROR = 'A shortcut must include a modifier key';
export const UNSUPPORTED_KEY_PREFIX = 'Unsupported key: ';

/** Null for no chord; throws an Error whose message says what is wrong with an invalid one. */
export function parseChord(raw: string | null | undefined): Chord | null {
  if (raw === null || raw === undefined) return null;
  if (typeof raw !== 'string') throw new Error('Invalid shortcut');
  if (raw.trim() === '') return null;

  const chord: Chord = { cmdOrCtrl: false, shift: false, alt: false, code: '' };
  let keys = 0;
  for (const piece of splitChord(raw)) {
    const modifier = modifierOf(piece);
    if (modifier) {
      chord[modifier] = true;
      continue;
    }
    const code = keyFromCode(piece);
    if (!code) throw new Error(`${UNSUPPORTED_KEY_PREFIX}${piece}`);
    keys += 1;
    chord.code = code;
  }
  if (keys !== 1) throw new Error(NON_MODIFIER_COUNT_ERROR);
  if (!chord.cmdOrCtrl && !chord.shift && !chord.alt) throw new Error(MODIFIER_REQUIRED_ERROR);
  return chord;
}

/** The UI canonical string; null stays null. */
export function serializeChord(chord: Chord | null | undefined): string | null {
  if (!chord) return null;
  const parts: string[] = [];
  if (chord.cmdOrCtrl) parts.push('CmdOrCtrl');
  if (chord.shift) parts.push('Shift');
  if (chord.alt) parts.push('Alt');
  parts.push(chord.code);
  return parts.join('+');
}

export function canonicalizeChord(raw: string | null | undefined): string | null {
  return serializeChord(parseChord(raw));
}

/** A chord built field by field (a stored map, a synced record) that could be written out as is. */
export function isValidChord(value: unknown): value is Chord {
  if (typeof value !== 'object' || value === null) return false;
  const { cmdOrCtrl, shift, alt, code } = value as Record<string, unknown>;
  return (
    typeof cmdOrCtrl === 'boolean' &&
    typeof shift === 'boolean' &&
    typeof alt === 'boolean' &&
    typeof code === 'string' &&
    supported.has(code) &&
    (cmdOrCtrl || shift || alt)
  );
}

// Node before 21 and some workers have no navigator, whatever lib.dom.d.ts says.
const runtime = globalThis as { navigator?: { userAgent?: string } };

export function ctrlModifierLabel(userAgent: string = runtime.navigator?.userAgent ?? ''): string {
  return userAgent.includes('Macintosh') || userAgent.includes('Mac OS') ? '⌘' : 'Ctrl';
}

/** Shift+Equal types "+", so the label shows what the user presses for. */
export function keyLabel(code: string, shift = false): string {
  if (shift && code === PLUS_KEY) return '+';
  return KEY_LABELS.get(code) ?? code;
}

function modifierLabels(flags: { cmdOrCtrl: boolean; shift: boolean; alt: boolean }, ctrlLabel: string): string[] {
  const parts: string[] = [];
  if (flags.cmdOrCtrl) parts.push(ctrlLabel);
  if (flags.shift) parts.push('Shift');
  if (flags.alt) parts.push('Alt');
  return parts;
}

/**
 * Display text; never throws. What cannot be read is shown as typed. The control label is the
 * platform's unless given.
 */
export function formatHotkeyLabel(raw: string | null | undefined, ctrlLabel: string = ctrlModifierLabel()): string {
  if (typeof raw !== 'string' || raw.trim() === '') return '';
  let chord: Chord | null;
  try {
    chord = parseChord(raw);
  } catch {
    return fallbackLabel(raw, ctrlLabel);
  }
  if (!chord) return '';
  return [...modifierLabels(chord, ctrlLabel), keyLabel(chord.code, chord.shift)].join('+');
}

function fallbackLabel(raw: string, ctrlLabel: string): string {
  const pieces = splitChord(raw);
  if (pieces.length > 0 && pieces.every((p) => modifierOf(p) !== undefined)) {
    const flags = { cmdOrCtrl: false, shift: false, alt: false };
    for (const p of pieces) flags[modifierOf(p)!] = true;
    return modifierLabels(flags, ctrlLabel).join('+');
  }
  if (pieces.length === 1) {
    const code = keyFromCode(pieces[0]);
    if (code) return keyLabel(code);
  }
  return raw;
}

export interface ChordKeyEvent {
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

/** Exact match: extra modifiers make a different chord. */
export function eventMatchesChord(event: ChordKeyEvent, chord: string | Chord | null | undefined): boolean {
  let target: Chord | null;
  if (typeof chord === 'string') {
    try {
      target = parseChord(chord);
    } catch {
      return false;
    }
  } else {
    target = chord ?? null;
  }
  if (!target) return false;
  return (
    target.cmdOrCtrl === (event.ctrlKey || event.metaKey) &&
    target.alt === event.altKey &&
    target.shift === event.shiftKey &&
    keyFromCode(event.code) === target.code
  );
}
