import { describe, expect, it } from 'vitest';
import { DEFAULT_HOTKEYS } from '../../../model/hotkeyManifest';
import { type CloudPreferenceWrite, isPreferenceWrite, PREFERENCE_PATHS } from '../../../model/preferenceShape';
import { TITLEBAR_ACTION_IDS } from '../../../model/titlebarActions';
import {
  changedPaths,
  preferencePathValue,
  preferenceValuesEqual,
  preferenceWritesEqual,
  rebasePreference,
} from './compare';

const BASE: CloudPreferenceWrite = {
  kind: 'preferences',
  schemaVersion: 2,
  appearance: {
    backgroundColor: '#fffbe6',
    transparent: false,
    opacity: 90,
    fontFamily: 'Inter',
    fontSize: 14,
    fontColor: '#222222',
    googleFonts: ['Inter'],
    syntaxTheme: 'github-light',
    autoCloseBrackets: true,
    alwaysOnTop: false,
    titlebarActionOrder: [...TITLEBAR_ACTION_IDS],
    titlebarCollapsedCount: 0,
  },
  hotkeys: { ...DEFAULT_HOTKEYS },
};

function edit(
  write: CloudPreferenceWrite,
  appearance: Record<string, unknown> = {},
  hotkeys: Record<string, string | null | undefined> = {},
): CloudPreferenceWrite {
  const next = { ...write, appearance: { ...write.appearance, ...appearance }, hotkeys: { ...write.hotkeys } };
  for (const [slot, chord] of Object.entries(hotkeys)) {
    if (chord === undefined)
      next.hotkeys = Object.fromEntries(Object.entries(next.hotkeys).filter(([s]) => s !== slot));
    else next.hotkeys[slot] = chord;
  }
  return next;
}

it('the fixture is a valid write', () => {
  expect(isPreferenceWrite(BASE)).toBe(true);
});

describe('preferenceValuesEqual', () => {
  it.each([
    ['equal numbers', 14, 14, true],
    ['different numbers', 14, 15, false],
    ['null and a missing slot', null, undefined, false],
    ['arrays with the same elements', ['a', 'b'], ['a', 'b'], true],
    ['arrays in another order', ['a', 'b'], ['b', 'a'], false],
    ['arrays of different length', ['a'], ['a', 'b'], false],
    ['an array and a string', ['a'], 'a', false],
  ])('%s', (_name, a, b, equal) => {
    expect(preferenceValuesEqual(a, b)).toBe(equal);
  });
});

describe('paths', () => {
  it('reads appearance members and hotkey slots, undefined for a missing slot or an unknown path', () => {
    expect(preferencePathValue(BASE, 'appearance.fontSize')).toBe(14);
    expect(preferencePathValue(BASE, 'hotkeys.palette')).toBe('CmdOrCtrl+KeyK');
    expect(preferencePathValue(edit(BASE, {}, { palette: undefined }), 'hotkeys.palette')).toBeUndefined();
    expect(preferencePathValue(BASE, 'appearance.nothing')).toBeUndefined();
  });

  it('lists the changed paths in path order, whatever order the changes were made in', () => {
    const next = edit(BASE, { titlebarCollapsedCount: 2, opacity: 50 }, { palette: null, toggle: 'Alt+KeyZ' });
    expect(changedPaths(BASE, next)).toEqual([
      'appearance.opacity',
      'appearance.titlebarCollapsedCount',
      'hotkeys.toggle',
      'hotkeys.palette',
    ]);
    expect(changedPaths(BASE, edit(BASE, { googleFonts: ['Inter'] }))).toEqual([]);
  });

  it('without a base every path the write holds has changed, and a slot it leaves out has not', () => {
    const partial = edit(BASE, {}, { palette: undefined });
    const paths = changedPaths(null, partial);
    expect(paths).toEqual(PREFERENCE_PATHS.filter((path) => path !== 'hotkeys.palette'));
  });

  it('counts a slot missing on one side as a change and missing on both as equal', () => {
    const without = edit(BASE, {}, { palette: undefined });
    expect(changedPaths(BASE, without)).toEqual(['hotkeys.palette']);
    expect(preferenceWritesEqual(without, edit(BASE, {}, { palette: undefined }))).toBe(true);
    expect(preferenceWritesEqual(without, BASE)).toBe(false);
  });

  it('ignores what is not a preference: a revision on one side does not make writes differ', () => {
    const record = { ...BASE, revision: 'r1', updatedAt: '2026-01-01T00:00:00Z' };
    expect(preferenceWritesEqual(record, BASE)).toBe(true);
  });
});

describe('rebasePreference', () => {
  const remoteWrite = edit(BASE, { opacity: 40 }, { newTab: 'Alt+KeyN' });
  const remote = { ...remoteWrite, revision: 'r2', updatedAt: '2026-01-01T00:00:00Z' };
  const desired = edit(BASE, { fontSize: 20, googleFonts: ['Lora'] }, { palette: null, closeTab: undefined });

  it('keeps the remote record and takes only the listed paths from the desired write', () => {
    const merged = rebasePreference(remote, desired, [
      'appearance.fontSize',
      'appearance.googleFonts',
      'hotkeys.palette',
    ]);
    expect(merged).toEqual(edit(remoteWrite, { fontSize: 20, googleFonts: ['Lora'] }, { palette: null }));
    expect(isPreferenceWrite(merged)).toBe(true);
  });

  it('carries a slot the desired write left out as a missing slot', () => {
    const merged = rebasePreference(remote, desired, ['hotkeys.closeTab']);
    expect(merged.hotkeys).not.toHaveProperty('closeTab');
    expect(merged.hotkeys.newTab).toBe('Alt+KeyN');
  });

  it('shares no array or map with either input', () => {
    const merged = rebasePreference(remote, desired, ['appearance.googleFonts']);
    (merged.appearance.googleFonts as string[]).push('Mono');
    (merged.appearance.titlebarActionOrder as string[]).reverse();
    merged.hotkeys.toggle = null;
    expect(desired.appearance.googleFonts).toEqual(['Lora']);
    expect(remote.appearance.titlebarActionOrder).toEqual([...TITLEBAR_ACTION_IDS]);
    expect(remote.hotkeys.toggle).toBe(DEFAULT_HOTKEYS.toggle);
  });
});
