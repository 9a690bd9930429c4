/*
 * The member checks of a synced preference write and record, for each schema version the pad
 * can read:
 *
 *   write:  { kind: "preferences", schemaVersion: 2,
 *             appearance: { backgroundColor, transparent, opacity (0..100), fontFamily,
 *                           fontSize (9..28), fontColor, googleFonts: string[], syntaxTheme,
 *                           autoCloseBrackets, alwaysOnTop, titlebarActionOrder (the six ids,
 *                           each once), titlebarCollapsedCount (integer 0..6) },
 *             hotkeys: { <known slot>: chord string | null, ... } }
 *   record: the write plus revision (non-blank) and updatedAt (a parseable date)
 *
 * Version 1 is the same without appearance.autoCloseBrackets. Every shape is exact: an unknown
 * member makes the value something else. This module depends on nothing cloud-side, so the
 * cloud error type can read a conflict's payload with it.
 */
import { parseChord } from './chords';
import { isHotkeySlot } from './hotkeyManifest';
import { TITLEBAR_ACTION_IDS } from './titlebarActions';

export const CURRENT_PREFERENCE_SCHEMA_VERSION = 2;

/** The schema versions this release can read; older ones are migrated on reading. */
export type PreferenceSchemaVersion = 1 | 2;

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

const TITLEBAR_ACTIONS: readonly string[] = TITLEBAR_ACTION_IDS;

export const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

export const hasExactly = (value: Record<string, unknown>, names: readonly string[]): boolean => {
  const keys = Object.keys(value);
  return keys.length === names.length && names.every((name) => Object.hasOwn(value, name));
};

export const isNonBlank = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';

const isString: Check = (v) => typeof v === 'string';
const isBoolean: Check = (v) => typeof v === 'boolean';
const numberIn =
  (min: number, max: number): Check =>
  (v) =>
    typeof v === 'number' && Number.isFinite(v) && v >= min && v <= max;
const isStringList: Check = (v) => Array.isArray(v) && v.every(isString);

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

/** The appearance members of the current schema, in path order. */
export const APPEARANCE_MEMBERS: readonly string[] = Object.freeze(Object.keys(APPEARANCE));

/** The appearance member version 2 added; a version 1 value reads it as false. */
export const ADDED_IN_VERSION_2 = 'autoCloseBrackets';

const MEMBERS_BY_VERSION: Readonly<Record<PreferenceSchemaVersion, readonly string[]>> = {
  1: APPEARANCE_MEMBERS.filter((name) => name !== ADDED_IN_VERSION_2),
  2: APPEARANCE_MEMBERS,
};

const isChordText = (value: unknown): boolean => {
  if (value === null) return true;
  if (typeof value !== 'string') return false;
  try {
    return parseChord(value) !== null;
  } catch {
    return false;
  }
};

const isAppearanceOf = (value: unknown, version: PreferenceSchemaVersion): boolean => {
  const names = MEMBERS_BY_VERSION[version];
  return isObject(value) && hasExactly(value, names) && names.every((name) => APPEARANCE[name]!(value[name]));
};

export const isHotkeys = (value: unknown): value is Record<string, string | null> =>
  isObject(value) && Object.entries(value).every(([slot, chord]) => isHotkeySlot(slot) && isChordText(chord));

/** The members of a write without and with its version, and the two a record adds. */
export const UNVERSIONED_WRITE_MEMBERS: readonly string[] = ['kind', 'appearance', 'hotkeys'];
export const WRITE_MEMBERS: readonly string[] = ['kind', 'schemaVersion', 'appearance', 'hotkeys'];
export const RECORD_STAMP_MEMBERS: readonly string[] = ['revision', 'updatedAt'];
const RECORD_MEMBERS = [...WRITE_MEMBERS, ...RECORD_STAMP_MEMBERS];

/** Kind, appearance and hotkeys as that schema version has them; the version member is not looked at. */
export const hasWriteMembersOf = (value: Record<string, unknown>, version: PreferenceSchemaVersion): boolean =>
  value.kind === 'preferences' && isAppearanceOf(value.appearance, version) && isHotkeys(value.hotkeys);

/** The service's stamp: a revision to match against and the date it was stored. */
export const hasRecordStamp = (value: Record<string, unknown>): boolean =>
  isNonBlank(value.revision) && isNonBlank(value.updatedAt) && !Number.isNaN(Date.parse(value.updatedAt));

const hasCurrentWriteMembers = (value: Record<string, unknown>): boolean =>
  value.schemaVersion === CURRENT_PREFERENCE_SCHEMA_VERSION &&
  hasWriteMembersOf(value, CURRENT_PREFERENCE_SCHEMA_VERSION);

/** A write of the current schema, exactly. */
export function isPreferenceWrite(value: unknown): value is CloudPreferenceWrite {
  return isObject(value) && hasExactly(value, WRITE_MEMBERS) && hasCurrentWriteMembers(value);
}

/** A record of the current schema, exactly. */
export function isPreferenceRecord(value: unknown): value is CloudPreferenceRecord {
  return isObject(value) && hasExactly(value, RECORD_MEMBERS) && hasCurrentWriteMembers(value) && hasRecordStamp(value);
}
