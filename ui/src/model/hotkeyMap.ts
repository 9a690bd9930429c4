/*
 * The hotkey map: every slot holds a chord or null (unassigned). Its serialized form, one chord
 * string or null per slot, is what the native core stores and preference sync carries. Stored and
 * received maps are read with parseHotkeyMap, which never throws: a slot it cannot read falls back
 * to its default and the problem is reported as an issue instead.
 */
import { type Chord, canonicalizeChord, isValidChord, parseChord, serializeChord } from './chords';
import { DEFAULT_HOTKEYS, FIXED_HOTKEYS, HOTKEY_SLOTS, type HotkeySlot, isHotkeySlot } from './hotkeyManifest';

export type HotkeyMap = Record<HotkeySlot, Chord | null>;
export type SerializedHotkeyMap = Record<HotkeySlot, string | null>;

export interface HotkeyValidationIssue {
  kind: 'invalid' | 'conflict';
  slot?: HotkeySlot;
  hotkey?: string | null;
  message: string;
  conflictingSlot?: HotkeySlot;
  conflictingFixedId?: string;
  conflictingScriptId?: string;
}

export interface HotkeyMapValidation {
  ok: boolean;
  hotkeys: HotkeyMap;
  errors: HotkeyValidationIssue[];
}

export const EMPTY_SHORTCUT_ERROR = 'Shortcut cannot be empty';
export const COMPLETE_MAP_REQUIRED = 'A complete shortcut map is required';
export const MISSING_SLOT_PREFIX = 'Missing shortcut slot: ';
export const UNKNOWN_SLOT_PREFIX = 'Unknown shortcut slot: ';
export const INVALID_STRUCTURED_SHORTCUT = 'Invalid structured shortcut';

const errorMessage = (error: unknown) => (error instanceof Error ? error.message : String(error));

const isPlainObject = (value: unknown): value is Record<string, unknown> => {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const proto: unknown = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
};

const hasMember = (map: Record<string, unknown>, name: string) =>
  Object.prototype.hasOwnProperty.call(map, name) && map[name] !== undefined;

/** A fresh map of the manifest defaults. */
export function defaultHotkeyMap(): HotkeyMap {
  const map = {} as HotkeyMap;
  for (const slot of HOTKEY_SLOTS) map[slot] = parseChord(DEFAULT_HOTKEYS[slot]);
  return map;
}

export function cloneHotkeyMap(map: HotkeyMap): HotkeyMap {
  const copy = {} as HotkeyMap;
  for (const slot of HOTKEY_SLOTS) {
    const chord = map[slot];
    copy[slot] = chord ? { ...chord } : null;
  }
  return copy;
}

/** Reads a partial serialized map (either chord form); unknown members are ignored. */
export function parseHotkeyMap(input: unknown): { hotkeys: HotkeyMap; issues: HotkeyValidationIssue[] } {
  const source: Record<string, unknown> =
    typeof input === 'object' && input !== null && !Array.isArray(input) ? (input as Record<string, unknown>) : {};
  const hotkeys = {} as HotkeyMap;
  const issues: HotkeyValidationIssue[] = [];

  for (const slot of HOTKEY_SLOTS) {
    const fallback = () => parseChord(DEFAULT_HOTKEYS[slot]);
    if (!hasMember(source, slot)) {
      hotkeys[slot] = fallback();
      continue;
    }
    const raw = source[slot];
    if (raw === null) {
      hotkeys[slot] = null;
      continue;
    }
    const hotkey = typeof raw === 'string' ? raw : null;
    if (typeof raw === 'string' && raw.trim() === '') {
      hotkeys[slot] = fallback();
      issues.push({ kind: 'invalid', slot, hotkey, message: EMPTY_SHORTCUT_ERROR });
      continue;
    }
    try {
      hotkeys[slot] = parseChord(raw as string);
    } catch (error) {
      hotkeys[slot] = fallback();
      issues.push({ kind: 'invalid', slot, hotkey, message: errorMessage(error) });
    }
  }
  return { hotkeys, issues };
}

function shapeIssues(map: unknown): HotkeyValidationIssue[] {
  if (!isPlainObject(map)) return [{ kind: 'invalid', message: COMPLETE_MAP_REQUIRED }];
  const issues: HotkeyValidationIssue[] = [];
  for (const slot of HOTKEY_SLOTS) {
    if (!hasMember(map, slot)) issues.push({ kind: 'invalid', message: `${MISSING_SLOT_PREFIX}${slot}` });
  }
  for (const name of Object.keys(map)) {
    if (!isHotkeySlot(name)) issues.push({ kind: 'invalid', message: `${UNKNOWN_SLOT_PREFIX}${name}` });
  }
  return issues;
}

function chordIssues(map: Record<string, unknown>): HotkeyValidationIssue[] {
  const issues: HotkeyValidationIssue[] = [];
  for (const slot of HOTKEY_SLOTS) {
    if (!hasMember(map, slot)) continue;
    const value = map[slot];
    if (value !== null && !isValidChord(value)) {
      issues.push({ kind: 'invalid', slot, hotkey: null, message: INVALID_STRUCTURED_SHORTCUT });
    }
  }
  return issues;
}

/** One member per slot, in slot order; throws with every shape problem when the map is malformed. */
export function serializeHotkeyMap(map: HotkeyMap): SerializedHotkeyMap {
  const shape = shapeIssues(map);
  const issues = shape.length > 0 ? shape : chordIssues(map);
  if (issues.length > 0) throw new Error(issues.map((i) => i.message).join('; '));
  const out = {} as SerializedHotkeyMap;
  for (const slot of HOTKEY_SLOTS) out[slot] = serializeChord(map[slot]);
  return out;
}

export function validateHotkeyMap(map: unknown): HotkeyMapValidation {
  const errors = shapeIssues(map);
  const source: Record<string, unknown> = isPlainObject(map) ? map : {};
  const hotkeys = {} as HotkeyMap;
  for (const slot of HOTKEY_SLOTS) {
    hotkeys[slot] = hasMember(source, slot) ? (source[slot] as Chord | null) : null;
  }
  if (!isPlainObject(map)) return { ok: false, hotkeys, errors };

  errors.push(...chordIssues(source));

  const owners = new Map<string, HotkeySlot>();
  for (const slot of HOTKEY_SLOTS) {
    const value = hotkeys[slot];
    if (!isValidChord(value)) continue;
    const chord = serializeChord(value)!;
    const owner = owners.get(chord);
    if (owner === undefined) {
      owners.set(chord, slot);
      continue;
    }
    errors.push({
      kind: 'conflict',
      slot,
      hotkey: chord,
      conflictingSlot: owner,
      message: `${slot} conflicts with ${owner}`,
    });
  }

  for (const fixed of FIXED_HOTKEYS) {
    let chord: string | null;
    try {
      chord = canonicalizeChord(fixed.hotkey);
    } catch {
      continue;
    }
    const owner = chord === null ? undefined : owners.get(chord);
    if (owner === undefined || chord === null) continue;
    errors.push({
      kind: 'conflict',
      slot: owner,
      hotkey: chord,
      conflictingFixedId: fixed.id,
      message: `${owner} conflicts with ${fixed.label}`,
    });
  }

  return { ok: errors.length === 0, hotkeys, errors };
}

/** Whether two maps assign the same chord to every slot. */
export function sameHotkeyMap(a: HotkeyMap, b: HotkeyMap): boolean {
  return HOTKEY_SLOTS.every((slot) => serializeChord(a[slot]) === serializeChord(b[slot]));
}
