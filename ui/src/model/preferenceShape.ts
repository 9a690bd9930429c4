/*
 * The shape of a synced preference write and record as the cloud sends and takes them:
 *
 *   write:  { kind: "preferences", schemaVersion: 2,
 *             appearance: { backgroundColor, transparent, opacity (0..100), fontFamily,
 *                           fontSize (9..28), fontColor, googleFonts: string[], syntaxTheme,
 *                           autoCloseBrackets, alwaysOnTop, titlebarActionOrder (the six ids,
 *                           each once), titlebarCollapsedCount (integer 0..6) },
 *             hotkeys: { <known slot>: chord string | null, ... } }
 *   record: the write plus revision and updatedAt, both non-blank strings
 *
 * Both are exact: an unknown member makes the value something else.
 */
import { parseChord } from './chords';
import { HOTKEY_SLOTS, isHotkeySlot } from './hotkeyManifest';
import { TITLEBAR_ACTION_IDS } from './titlebarActions';

export const CURRENT_PREFERENCE_SCHEMA_VERSION = 2;

const TITLEBAR_ACTIONS: readonly string[] = TITLEBAR_ACTION_IDS;

export interface CloudPreferenceWrite {
  kind: 'preferences';
  schemaVersion: number;
  appearance: Record<string, unknown>;
  hotkeys: Record<string, string | null>;
}

export interface CloudPreferenceRecord extends CloudPreferenceWrite {
  revision: string;
  updatedAt: string;
}

type Check = (value: unknown) => boolean;

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const hasExactly = (value: Record<string, unknown>, names: readonly string[]): boolean => {
  const keys = Object.keys(value);
  return keys.length === names.length && names.every((name) => Object.hasOwn(value, name));
};

const isString: Check = (v) => typeof v === 'string';
const isBoolean: Check = (v) => typeof v === 'boolean';
const numberIn =
  (min: number, max: number): Check =>
  (v) =>
    typeof v === 'number' && Number.isFinite(v) && v >= min && v <= max;
const isStringList: Check = (v) => Array.isArray(v) && v.every(isString);
const isNonBlank = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';

const isTitlebarOrder: Check = (v) =>
  Array.isArray(v) &&
  v.length === TITLEBAR_ACTIONS.length &&
  new Set(v).size === v.length &&
  v.every((id) => typeof id === 'string' && TITLEBAR_ACTIONS.includes(id));

const APPEARANCE: Readonly<Record<string, Check>> = {
  backgroundColor: isString,
  transparent: isBoolean,
  opacity: numberIn(0, 100),
  fontFamily: isString,
  fontSize: numberIn(9, 28),
  fontColor: isString,
  googleFonts: isStringList,
  syntaxTheme: isString,
  autoCloseBrackets: isBoolean,
  alwaysOnTop: isBoolean,
  titlebarActionOrder: isTitlebarOrder,
  titlebarCollapsedCount: (v) => Number.isInteger(v) && numberIn(0, TITLEBAR_ACTIONS.length)(v),
};
const APPEARANCE_NAMES = Object.keys(APPEARANCE);

const isChordText = (value: unknown): boolean => {
  if (value === null) return true;
  if (typeof value !== 'string') return false;
  try {
    return parseChord(value) !== null;
  } catch {
    return false;
  }
};

const isAppearance = (value: unknown): boolean =>
  isObject(value) &&
  hasExactly(value, APPEARANCE_NAMES) &&
  APPEARANCE_NAMES.every((name) => APPEARANCE[name]!(value[name]));

const isHotkeys = (value: unknown): boolean =>
  isObject(value) && Object.entries(value).every(([slot, chord]) => isHotkeySlot(slot) && isChordText(chord));

const WRITE_NAMES = ['kind', 'schemaVersion', 'appearance', 'hotkeys'];
const RECORD_NAMES = [...WRITE_NAMES, 'revision', 'updatedAt'];

const hasWriteMembers = (value: Record<string, unknown>): boolean =>
  value.kind === 'preferences' &&
  value.schemaVersion === CURRENT_PREFERENCE_SCHEMA_VERSION &&
  isAppearance(value.appearance) &&
  isHotkeys(value.hotkeys);

export function isPreferenceWrite(value: unknown): value is CloudPreferenceWrite {
  return isObject(value) && hasExactly(value, WRITE_NAMES) && hasWriteMembers(value);
}

export function isPreferenceRecord(value: unknown): value is CloudPreferenceRecord {
  return (
    isObject(value) &&
    hasExactly(value, RECORD_NAMES) &&
    hasWriteMembers(value) &&
    isNonBlank(value.revision) &&
    isNonBlank(value.updatedAt) &&
    !Number.isNaN(Date.parse(value.updatedAt))
  );
}

/**
 * The unit of comparison and merge: each appearance member, then each hotkey slot in manifest
 * order. Two machines that change different paths never overwrite each other.
 */
export const PREFERENCE_PATHS: readonly string[] = Object.freeze([
  ...APPEARANCE_NAMES.map((name) => `appearance.${name}`),
  ...HOTKEY_SLOTS.map((slot) => `hotkeys.${slot}`),
]);
export type PreferencePath = string;

const PATH_SET = new Set(PREFERENCE_PATHS);

export const isPreferencePath = (value: unknown): value is PreferencePath =>
  typeof value === 'string' && PATH_SET.has(value);

export function clonePreferenceWrite(write: CloudPreferenceWrite): CloudPreferenceWrite {
  const appearance = { ...write.appearance };
  for (const [name, value] of Object.entries(appearance)) if (Array.isArray(value)) appearance[name] = [...value];
  return { kind: write.kind, schemaVersion: write.schemaVersion, appearance, hotkeys: { ...write.hotkeys } };
}

export function clonePreferenceRecord(record: CloudPreferenceRecord): CloudPreferenceRecord {
  return { ...clonePreferenceWrite(record), revision: record.revision, updatedAt: record.updatedAt };
}

/** The write part of a valid record, or a valid write, as a copy; null for anything else. */
export function preferenceWriteFromInput(value: unknown): CloudPreferenceWrite | null {
  if (isPreferenceRecord(value) || isPreferenceWrite(value)) return clonePreferenceWrite(value);
  return null;
}
