import { describe, expect, it } from 'vitest';
import { DEFAULT_HOTKEYS } from '../../../model/hotkeyManifest';
import { isPreferenceWrite, PREFERENCE_PATHS } from '../../../model/preferenceShape';
import { TITLEBAR_ACTION_IDS } from '../../../model/titlebarActions';
import { editWrite, everySlotPreferenceWrite } from '../../../test/preferenceFixtures';
import {
  changedPaths,
  preferencePathValue,
  preferenceValuesEqual,
  preferenceWritesEqual,
  rebasePreference,
} from './compare';

const BASE = everySlotPreferenceWrite();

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
    expect(preferencePathValue(editWrite(BASE, {}, { palette: undefined }), 'hotkeys.palette')).toBeUndefined();
    expect(preferencePathValue(BASE, 'appearance.nothing')).toBeUndefined();
  });

  it('lists the changed paths in path order, whatever order the changes were made in', () => {
    const next = editWrite(BASE, { titlebarCollapsedCount: 0, opacity: 50 }, { palette: null, toggle: 'Alt+KeyZ' });
    expect(changedPaths(BASE, next)).toEqual([
      'appearance.opacity',
      'appearance.titlebarCollapsedCount',
      'hotkeys.toggle',
      'hotkeys.palette',
    ]);
    expect(changedPaths(BASE, editWrite(BASE, { googleFonts: ['Roboto'] }))).toEqual([]);
  });

  it('without a base every path the write holds has changed, and a slot it leaves out has not', () => {
    const partial = editWrite(BASE, {}, { palette: undefined });
    const paths = changedPaths(null, partial);
    expect(paths).toEqual(PREFERENCE_PATHS.filter((path) => path !== 'hotkeys.palette'));
  });

  it('counts a slot missing on one side as a change and missing on both as equal', () => {
    const without = editWrite(BASE, {}, { palette: undefined });
    expect(changedPaths(BASE, without)).toEqual(['hotkeys.palette']);
    expect(preferenceWritesEqual(without, editWrite(BASE, {}, { palette: undefined }))).toBe(true);
    expect(preferenceWritesEqual(without, BASE)).toBe(false);
  });

  it('ignores what is not a preference: a revision on one side does not make writes differ', () => {
    const record = { ...BASE, revision: 'r1', updatedAt: '2026-01-01T00:00:00Z' };
    expect(preferenceWritesEqual(record, BASE)).toBe(true);
  });
});

describe('rebasePreference', () => {
  const remoteWrite = editWrite(BASE, { opacity: 40 }, { newTab: 'Alt+KeyN' });
  const remote = { ...remoteWrite, revision: 'r2', updatedAt: '2026-01-01T00:00:00Z' };
  const desired = editWrite(BASE, { fontSize: 20, googleFonts: ['Lora'] }, { palette: null, closeTab: undefined });

  it('keeps the remote record and takes only the listed paths from the desired write', () => {
    const merged = rebasePreference(remote, desired, [
      'appearance.fontSize',
      'appearance.googleFonts',
      'hotkeys.palette',
    ]);
    expect(merged).toEqual(editWrite(remoteWrite, { fontSize: 20, googleFonts: ['Lora'] }, { palette: null }));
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
