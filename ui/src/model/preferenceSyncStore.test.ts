import { describe, expect, it } from 'vitest';
import { preferenceRecord, preferenceWrite, versionOneValue, without } from '../test/preferenceFixtures';
import { CloudError } from './cloudError';
import { DEFAULT_HOTKEYS } from './hotkeyManifest';
import {
  loadAccountPreferenceSyncStore,
  normalizeAccountScopedPreferenceSyncStore,
  normalizePreferenceSyncStore,
  type PreferenceSyncState,
  saveAccountPreferenceSyncStore,
  serializePreferenceSyncStore,
} from './preferenceSyncStore';

const record = preferenceRecord('r7');
const write = preferenceWrite({ opacity: 70 });
const pending = { desired: write, dirtyPaths: ['appearance.opacity', 'hotkeys.palette'] };

/** What a saved write reads as: every slot filled, the palette's own chord kept. */
const filled = <T extends { hotkeys: Record<string, string | null> }>(value: T): T => ({
  ...value,
  hotkeys: { ...DEFAULT_HOTKEYS, ...value.hotkeys },
});

const thrown = (read: () => unknown): unknown => {
  try {
    read();
  } catch (error) {
    return error;
  }
  throw new Error('expected a failure');
};

const expectCloudError = (error: unknown, status: number, code: string, message: string) => {
  expect(error).toBeInstanceOf(CloudError);
  expect(error).toMatchObject({ status, code, message });
};

describe('one account’s saved sync state', () => {
  it.each([
    ['nothing saved', {}, {}],
    ['only the version', { storeVersion: 1 }, {}],
    ['an acknowledged record', { storeVersion: 1, acknowledged: record }, { acknowledged: filled(record) }],
    ['pending changes, unversioned', { pending }, { pending: { ...pending, desired: filled(write) } }],
    [
      'a version 1 record and write',
      { acknowledged: versionOneValue(record), pending: { ...pending, desired: versionOneValue(write) } },
      {
        acknowledged: filled(preferenceRecord('r7', preferenceWrite({ autoCloseBrackets: false }))),
        pending: { ...pending, desired: filled(preferenceWrite({ opacity: 70, autoCloseBrackets: false })) },
      },
    ],
    ['members left undefined', { acknowledged: undefined, pending: undefined }, {}],
  ])('reads %s', (_name, value, expected) => {
    expect(normalizePreferenceSyncStore(value)).toEqual(expected);
  });

  it('keeps an unassigned slot unassigned when filling in the defaults', () => {
    const read = normalizePreferenceSyncStore({
      acknowledged: preferenceRecord('r1', preferenceWrite({}, { toggle: null })),
    });
    expect(read.acknowledged?.hotkeys).toEqual({ ...DEFAULT_HOTKEYS, toggle: null });
  });

  it.each([
    ['store version 2', { storeVersion: 2 }],
    ['store version 2 with members this release does not know', { storeVersion: 2, drafts: [] }],
  ])('refuses %s as needing an update', (_name, value) => {
    expectCloudError(
      thrown(() => normalizePreferenceSyncStore(value)),
      426,
      'app_update_required',
      'Saved cloud preference state requires a newer version of Zest',
    );
  });

  it('refuses an acknowledged record of a newer schema as needing an update', () => {
    const error = thrown(() => normalizePreferenceSyncStore({ acknowledged: { ...record, schemaVersion: 3 } }));
    expect(error).toMatchObject({ status: 426, code: 'app_update_required' });
  });

  it.each([
    ['null', null],
    ['an array', [{ pending }]],
    ['store version 0', { storeVersion: 0 }],
    ['store version 1.5', { storeVersion: 1.5 }],
    ['a text store version', { storeVersion: '1' }],
    ['an unknown member', { storeVersion: 1, drafts: [] }],
    ['an unknown member, unversioned', { drafts: [] }],
    ['a null acknowledged', { acknowledged: null }],
    ['a write as acknowledged', { acknowledged: write }],
    ['an acknowledged record with a blank revision', { acknowledged: { ...record, revision: ' ' } }],
    ['empty dirty paths', { pending: { ...pending, dirtyPaths: [] } }],
    ['a repeated dirty path', { pending: { ...pending, dirtyPaths: ['appearance.opacity', 'appearance.opacity'] } }],
    ['an unknown dirty path', { pending: { ...pending, dirtyPaths: ['appearance.lineHeight'] } }],
    ['dirty paths that are not a list', { pending: { ...pending, dirtyPaths: 'appearance.opacity' } }],
    ['pending without dirty paths', { pending: without(pending, 'dirtyPaths') }],
    ['pending with an extra member', { pending: { ...pending, since: 3 } }],
    ['an invalid desired write', { pending: { ...pending, desired: preferenceWrite({ opacity: 101 }) } }],
    ['a record as the desired write', { pending: { ...pending, desired: record } }],
  ])('refuses %s', (_name, value) => {
    expectCloudError(
      thrown(() => normalizePreferenceSyncStore(value)),
      422,
      'validation',
      'Invalid saved cloud preference state',
    );
  });

  it('serializes a copy marked with the store version', () => {
    const state: PreferenceSyncState = { acknowledged: record, pending };
    const stored = serializePreferenceSyncStore(state);
    expect(stored).toEqual({ storeVersion: 1, acknowledged: record, pending });
    stored.pending!.dirtyPaths.push('appearance.fontSize');
    (stored.acknowledged!.appearance.googleFonts as string[]).push('Inter');
    expect(pending.dirtyPaths).toHaveLength(2);
    expect(record.appearance.googleFonts).toEqual(['Roboto']);
    expect(serializePreferenceSyncStore({})).toEqual({ storeVersion: 1 });
  });
});

describe('the store of every account', () => {
  const entry = { storeVersion: 1, acknowledged: filled(record) };

  it.each([
    ['null', null, null],
    ['undefined', undefined, null],
    ['an empty object', {}, { version: 1, accounts: {} }],
    ['no accounts', { version: 1, accounts: {} }, { version: 1, accounts: {} }],
    [
      'padded, upper-case keys and unversioned states',
      { version: 1, accounts: { ' ABC123 ': { acknowledged: record }, def456: {} } },
      { version: 1, accounts: { abc123: entry, def456: { storeVersion: 1 } } },
    ],
  ])('reads %s', (_name, value, expected) => {
    expect(normalizeAccountScopedPreferenceSyncStore(value)).toEqual(expected);
  });

  it.each([
    ['version 2', { version: 2, accounts: {} }],
    ['version 2 in another shape', { version: 2, profiles: [] }],
  ])('refuses %s as needing an update', (_name, value) => {
    expectCloudError(
      thrown(() => normalizeAccountScopedPreferenceSyncStore(value)),
      426,
      'app_update_required',
      'Saved cloud preference account state requires a newer version of Zest',
    );
  });

  it.each([
    ['an array', []],
    ['a string', 'store'],
    ['no accounts', { version: 1 }],
    ['no version', { accounts: {} }],
    ['version 0', { version: 0, accounts: {} }],
    ['version 1.5', { version: 1.5, accounts: {} }],
    ['a text version', { version: '1', accounts: {} }],
    ['accounts as a list', { version: 1, accounts: [] }],
    ['null accounts', { version: 1, accounts: null }],
    ['an extra member', { version: 1, accounts: {}, owner: 'abc123' }],
    ['a blank account key', { version: 1, accounts: { '  ': {} } }],
    ['two keys for one account', { version: 1, accounts: { abc123: {}, ' ABC123': {} } }],
  ])('refuses %s', (_name, value) => {
    expectCloudError(
      thrown(() => normalizeAccountScopedPreferenceSyncStore(value)),
      422,
      'validation',
      'Invalid saved cloud preference account state',
    );
  });

  it.each([
    ['an invalid state', { pending: { ...pending, dirtyPaths: [] } }, 422, 'Invalid saved cloud preference state'],
    ['a newer state', { storeVersion: 2 }, 426, 'Saved cloud preference state requires a newer version of Zest'],
  ])('refuses an account with %s as that state’s own failure', (_name, state, status, message) => {
    const error = thrown(() => normalizeAccountScopedPreferenceSyncStore({ version: 1, accounts: { abc123: state } }));
    expect(error).toMatchObject({ status, message });
  });

  it('keeps an account keyed __proto__ as an account', () => {
    const store = normalizeAccountScopedPreferenceSyncStore(JSON.parse('{"version":1,"accounts":{"__proto__":{}}}'));
    expect(Object.getPrototypeOf(store!.accounts)).toBe(Object.prototype);
    expect(Object.keys(store!.accounts)).toEqual(['__proto__']);
  });
});

describe('loading and saving one account', () => {
  const store = { version: 1, accounts: { abc123: { storeVersion: 1, acknowledged: record }, def456: { pending } } };

  it.each([
    ['the account, whatever its case and padding', store, ' ABC123 ', { acknowledged: filled(record) }],
    ['another account', store, 'def456', { pending: { ...pending, desired: filled(write) } }],
    ['an account without an entry', store, 'fed321', {}],
    ['no store', null, 'abc123', {}],
    ['the empty store', {}, 'abc123', {}],
    ['no account', store, null, {}],
    ['a blank account', store, '  ', {}],
    ['no account, whatever the store holds', { version: 7 }, undefined, {}],
  ])('loads %s', (_name, value, accountId, expected) => {
    expect(loadAccountPreferenceSyncStore(value, accountId)).toEqual(expected);
  });

  it('fails to load from a store it cannot read', () => {
    expect(thrown(() => loadAccountPreferenceSyncStore({ version: 2, accounts: {} }, 'abc123'))).toMatchObject({
      code: 'app_update_required',
    });
  });

  it('replaces only the account’s own entry, and reads back what it saved', () => {
    const state = { pending: { desired: preferenceWrite({ fontSize: 20 }), dirtyPaths: ['appearance.fontSize'] } };
    const saved = saveAccountPreferenceSyncStore(store, 'ABC123', state);
    expect(Object.keys(saved.accounts)).toEqual(['abc123', 'def456']);
    expect(saved.accounts.abc123).toEqual({
      storeVersion: 1,
      pending: { ...state.pending, desired: filled(state.pending.desired) },
    });
    expect(saved.accounts.def456).toEqual(normalizeAccountScopedPreferenceSyncStore(store)!.accounts.def456);
    expect(loadAccountPreferenceSyncStore(saved, 'abc123')).toEqual({ pending: saved.accounts.abc123!.pending });
    expect(saveAccountPreferenceSyncStore(null, 'fed321', {})).toEqual({
      version: 1,
      accounts: { fed321: { storeVersion: 1 } },
    });
  });

  it('leaves the store as it was without an account', () => {
    expect(saveAccountPreferenceSyncStore(store, null, { acknowledged: record })).toEqual(
      normalizeAccountScopedPreferenceSyncStore(store),
    );
    expect(saveAccountPreferenceSyncStore(null, '', {})).toEqual({ version: 1, accounts: {} });
  });

  it('refuses to save a state it could not read back', () => {
    const invalid = { pending: { desired: write, dirtyPaths: [] } };
    expectCloudError(
      thrown(() => saveAccountPreferenceSyncStore(store, 'abc123', invalid)),
      422,
      'validation',
      'Invalid saved cloud preference state',
    );
  });
});
