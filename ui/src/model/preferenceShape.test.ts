import { describe, expect, it } from 'vitest';
import { preferenceRecord, preferenceWrite, versionOneValue, without } from '../test/preferenceFixtures';
import { CloudError } from './cloudError';
import {
  clonePreferenceRecord,
  isPreferenceRecord,
  isPreferenceWrite,
  isPreferenceWriteRequest,
  isWritePrecondition,
  parseCloudPreferenceRecord,
  parsePersistedPreferenceRecord,
  parsePersistedPreferenceWrite,
  PREFERENCE_PATHS,
  preferenceWriteFromInput,
} from './preferenceShape';

const write = preferenceWrite();
const record = preferenceRecord();

const withMember = (value: object, name: string, member: unknown) => ({ ...value, [name]: member });
const withAppearance = (appearance: Record<string, unknown>) => preferenceWrite(appearance);

describe('the current write and record shapes', () => {
  it.each([
    ['a full write', write, true],
    ['only some hotkey slots', preferenceWrite({}, { toggle: null }), true],
    ['no hotkey slots', preferenceWrite({}, {}), true],
    ['an unknown appearance member', withAppearance({ lineHeight: 1.5 }), false],
    ['an extra top-level member', withMember(write, 'extra', 1), false],
    ['a revision (that is a record)', withMember(write, 'revision', 'r1'), false],
    ['schema version 1', withMember(write, 'schemaVersion', 1), false],
    ['no autoCloseBrackets', versionOneValue(write), false],
    ['another kind', withMember(write, 'kind', 'snippets'), false],
    ['opacity 100.5', withAppearance({ opacity: 100.5 }), false],
    ['font size 8', withAppearance({ fontSize: 8 }), false],
    ['font size NaN', withAppearance({ fontSize: Number.NaN }), false],
    [
      'a repeated titlebar id',
      withAppearance({ titlebarActionOrder: ['settings', 'settings', 'library', 'pin', 'highlight', 'recycle'] }),
      false,
    ],
    [
      'an unknown titlebar id',
      withAppearance({ titlebarActionOrder: ['settings', 'library', 'live-send', 'pin', 'highlight', 'menu'] }),
      false,
    ],
    [
      'five titlebar ids',
      withAppearance({ titlebarActionOrder: ['settings', 'library', 'live-send', 'pin', 'highlight'] }),
      false,
    ],
    ['collapsed count 2.5', withAppearance({ titlebarCollapsedCount: 2.5 }), false],
    ['collapsed count 7', withAppearance({ titlebarCollapsedCount: 7 }), false],
    ['a font list with a number', withAppearance({ googleFonts: ['Roboto', 3] }), false],
    ['an unknown hotkey slot', preferenceWrite({}, { launch: 'CmdOrCtrl+KeyL' }), false],
    ['a chord without a key', preferenceWrite({}, { palette: 'CmdOrCtrl' }), false],
    ['a blank chord', preferenceWrite({}, { palette: '' }), false],
  ])('a write with %s', (_name, value, valid) => {
    expect(isPreferenceWrite(value)).toBe(valid);
  });

  it.each([
    ['a full record', record, true],
    ['a blank revision', withMember(record, 'revision', '  '), false],
    ['a numeric revision', withMember(record, 'revision', 7), false],
    ['an unparseable date', withMember(record, 'updatedAt', 'yesterday'), false],
    ['no date', without(record, 'updatedAt'), false],
    ['a write alone', write, false],
  ])('a record with %s', (_name, value, valid) => {
    expect(isPreferenceRecord(value)).toBe(valid);
  });
});

describe('write preconditions and requests', () => {
  it.each([
    [{ kind: 'create' }, true],
    [{ kind: 'match', revision: 'r1' }, true],
    [{ kind: 'create', revision: 'r1' }, false],
    [{ kind: 'match' }, false],
    [{ kind: 'match', revision: ' ' }, false],
    [{ kind: 'match', revision: 3 }, false],
    [{ kind: 'match', revision: 'r1', force: true }, false],
    [{ kind: 'replace' }, false],
    [null, false],
    [['create'], false],
  ])('precondition %j: %s', (value, valid) => {
    expect(isWritePrecondition(value)).toBe(valid);
  });

  it.each([
    ['a write and a precondition', { resource: write, precondition: { kind: 'create' } }, true],
    ['a record as the resource', { resource: record, precondition: { kind: 'create' } }, false],
    ['a bad precondition', { resource: write, precondition: { kind: 'match' } }, false],
    ['no precondition', { resource: write }, false],
    ['an extra member', { resource: write, precondition: { kind: 'create' }, force: true }, false],
  ])('a request with %s', (_name, value, valid) => {
    expect(isPreferenceWriteRequest(value)).toBe(valid);
  });
});

describe('reading a stored or received value', () => {
  const migrated = preferenceWrite({ autoCloseBrackets: false });

  it.each([
    ['the current schema', write, write],
    ['version 1 without a version member', versionOneValue(write), migrated],
    ['version 1 naming its version', { ...versionOneValue(write), schemaVersion: 1 }, migrated],
    ['version 2 without a version member', without(write, 'schemaVersion'), write],
    ['version 1 with autoCloseBrackets', withMember(write, 'schemaVersion', 1), null],
    ['version 2 without autoCloseBrackets', { ...versionOneValue(write), schemaVersion: 2 }, null],
    ['a text version', withMember(write, 'schemaVersion', '2'), null],
    ['version 0', withMember(write, 'schemaVersion', 0), null],
    ['a fractional version above 2', withMember(write, 'schemaVersion', 2.5), null],
    ['another kind, unversioned', { ...versionOneValue(write), kind: 'snippets' }, null],
    ['an extra member, unversioned', { ...versionOneValue(write), extra: true }, null],
    ['an unknown appearance member', withAppearance({ lineHeight: 1.5 }), null],
    ['a record', record, null],
    ['null', null, null],
    ['an array', [write], null],
    ['a string', 'preferences', null],
  ])('reads a write: %s', (_name, value, expected) => {
    expect(parsePersistedPreferenceWrite(value)).toEqual(expected);
  });

  it.each([
    ['the current schema', record, record],
    ['version 1', versionOneValue(record), preferenceRecord('r1', migrated)],
    ['a blank revision', withMember(versionOneValue(record), 'revision', ''), null],
    ['a numeric revision', withMember(record, 'revision', 7), null],
    ['an unparseable date', withMember(versionOneValue(record), 'updatedAt', 'soon'), null],
    ['no stamp', write, null],
    ['an extra member', withMember(record, 'etag', 'x'), null],
  ])('reads a record: %s', (_name, value, expected) => {
    expect(parsePersistedPreferenceRecord(value)).toEqual(expected);
  });

  it('returns a copy in path order, leaving the value it read alone', () => {
    const older = versionOneValue(record);
    const before = structuredClone(older);
    const read = parsePersistedPreferenceRecord(older)!;
    expect(older).toEqual(before);
    expect(read.appearance.googleFonts).not.toBe((older.appearance as Record<string, unknown>).googleFonts);
    expect(read.hotkeys).not.toBe(older.hotkeys);
    const appearancePaths = PREFERENCE_PATHS.filter((path) => path.startsWith('appearance.'));
    expect(Object.keys(read.appearance).map((name) => `appearance.${name}`)).toEqual(appearancePaths);
  });

  it.each([
    ['a write of version 3', () => parsePersistedPreferenceWrite(withMember(write, 'schemaVersion', 3)), 3],
    ['a record of version 3', () => parsePersistedPreferenceRecord(withMember(record, 'schemaVersion', 3)), 3],
    ['a received record of version 12 with nothing else', () => parseCloudPreferenceRecord({ schemaVersion: 12 }), 12],
  ])('refuses %s as needing an update', (_name, read, version) => {
    const error = (() => {
      try {
        read();
      } catch (caught) {
        return caught;
      }
      return undefined;
    })();
    expect(error).toBeInstanceOf(CloudError);
    expect(error).toMatchObject({
      status: 426,
      code: 'app_update_required',
      message: `This cloud preference record uses schema version ${String(version)}. Update Zest to open it.`,
    });
  });

  it('brings a received record up to date, or fails with a validation error', () => {
    expect(parseCloudPreferenceRecord(versionOneValue(record))).toEqual(preferenceRecord('r1', migrated));
    for (const value of [null, write, withMember(record, 'revision', ' '), { ...record, extra: 1 }]) {
      let error: unknown;
      try {
        parseCloudPreferenceRecord(value);
      } catch (caught) {
        error = caught;
      }
      expect(error).toBeInstanceOf(CloudError);
      expect(error).toMatchObject({ status: 422, code: 'validation', message: 'Invalid cloud preference record' });
    }
  });
});

describe('copies', () => {
  it('share no list or hotkey map with the original', () => {
    const copies = [clonePreferenceRecord(record), preferenceWriteFromInput(record)!, preferenceWriteFromInput(write)!];
    for (const copy of copies) {
      (copy.appearance.googleFonts as string[]).push('Inter');
      (copy.appearance.titlebarActionOrder as string[]).reverse();
      copy.hotkeys.toggle = null;
    }
    expect(record).toEqual(preferenceRecord());
    expect(write).toEqual(preferenceWrite());
    expect(preferenceWriteFromInput(record)).toEqual(write);
    expect(preferenceWriteFromInput({ ...write, extra: 1 })).toBeNull();
  });
});
