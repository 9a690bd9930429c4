/*
 * Comparing and merging preference writes one path at a time. A path is one appearance member or
 * one hotkey slot; two machines that change different paths keep both changes, because a merge
 * only ever takes whole paths from one side.
 */
import {
  type CloudPreferenceWrite,
  clonePreferenceWrite,
  isPreferencePath,
  PREFERENCE_PATHS,
  type PreferencePath,
} from '../../../model/preferenceShape';

type Section = 'appearance' | 'hotkeys';

function splitPath(path: PreferencePath): [Section, string] | null {
  if (!isPreferencePath(path)) return null;
  const dot = path.indexOf('.');
  const section = path.slice(0, dot);
  return section === 'appearance' || section === 'hotkeys' ? [section, path.slice(dot + 1)] : null;
}

/** The value at a path; undefined for a hotkey slot the write leaves out or an unknown path. */
export function preferencePathValue(write: CloudPreferenceWrite, path: PreferencePath): unknown {
  const parts = splitPath(path);
  if (!parts) return undefined;
  const [section, name] = parts;
  const members: Record<string, unknown> = write[section];
  return Object.hasOwn(members, name) ? members[name] : undefined;
}

/** Arrays (font lists, the title-bar order) compare by their elements; everything else strictly. */
export function preferenceValuesEqual(a: unknown, b: unknown): boolean {
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
    return a.every((item, index) => item === b[index]);
  }
  return a === b;
}

/** Equal at every path; the kind, schema and any revision are not preferences and do not count. */
export function preferenceWritesEqual(a: CloudPreferenceWrite, b: CloudPreferenceWrite): boolean {
  return PREFERENCE_PATHS.every((path) =>
    preferenceValuesEqual(preferencePathValue(a, path), preferencePathValue(b, path)),
  );
}

/**
 * The paths where `next` differs from `base`, in path order. Without a base everything `next`
 * holds counts as changed, so the first write of an account carries the whole set.
 */
export function changedPaths(base: CloudPreferenceWrite | null, next: CloudPreferenceWrite): PreferencePath[] {
  if (!base) return PREFERENCE_PATHS.filter((path) => preferencePathValue(next, path) !== undefined);
  return PREFERENCE_PATHS.filter(
    (path) => !preferenceValuesEqual(preferencePathValue(base, path), preferencePathValue(next, path)),
  );
}

/**
 * A copy of `remote` (its write part) with the given paths taken from `desired`. A hotkey slot
 * that `desired` leaves out is left out of the result as well, so "back to the default" travels.
 */
export function rebasePreference(
  remote: CloudPreferenceWrite,
  desired: CloudPreferenceWrite,
  paths: readonly PreferencePath[],
): CloudPreferenceWrite {
  const result = clonePreferenceWrite(remote);
  for (const path of paths) {
    const parts = splitPath(path);
    if (!parts) continue;
    const [section, name] = parts;
    const value = preferencePathValue(desired, path);
    if (section === 'hotkeys') {
      if (value !== undefined) result.hotkeys[name] = value as string | null;
      else result.hotkeys = Object.fromEntries(Object.entries(result.hotkeys).filter(([slot]) => slot !== name));
    } else {
      result.appearance[name] = Array.isArray(value) ? [...(value as unknown[])] : value;
    }
  }
  return result;
}
