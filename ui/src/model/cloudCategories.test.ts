import { describe, expect, it } from 'vitest';
import { MemoryStorage } from '../test/fakeCloudBridge';
import {
  CLOUD_CATEGORIES_STORAGE_KEY,
  type CloudCategoryAvailability,
  type CloudCategoryChoices,
  cloudCategoryAvailability,
  createCloudCategoryChoices,
  DEFAULT_CLOUD_CATEGORY_CHOICES,
  hasCloudCategories,
  NO_CLOUD_CATEGORIES,
  readCloudCategoryChoices,
  writeCloudCategoryChoices,
} from './cloudCategories';

const BOTH: CloudCategoryAvailability = { preferences: true, snippets: true };

/** A storage that refuses every access, as a web view without local storage does. */
const refusing = {
  getItem: (): string | null => {
    throw new Error('SecurityError');
  },
  setItem: () => {
    throw new Error('QuotaExceededError');
  },
};

describe('category availability', () => {
  it.each([
    [{ cloud: true, preferences: true, snippets: true }, { preferences: true, snippets: true }, true],
    [{ cloud: false, preferences: true, snippets: true }, { preferences: false, snippets: false }, false],
    [{ cloud: true, preferences: false, snippets: true }, { preferences: false, snippets: true }, true],
    [{ cloud: true, preferences: true, snippets: false }, { preferences: true, snippets: false }, true],
    [{ cloud: true, preferences: false, snippets: false }, { preferences: false, snippets: false }, false],
  ])('flags %o offer %o (cloud features: %s)', (flags, availability, features) => {
    expect(cloudCategoryAvailability(flags)).toEqual(availability);
    expect(hasCloudCategories(cloudCategoryAvailability(flags))).toBe(features);
  });
});

describe('reading the device choices', () => {
  it.each<[string, string | null, CloudCategoryChoices]>([
    ['nothing stored', null, DEFAULT_CLOUD_CATEGORY_CHOICES],
    ['both stored', '{"preferences":false,"snippets":true}', { preferences: false, snippets: true }],
    ['both off', '{"snippets":false,"preferences":false}', { preferences: false, snippets: false }],
    ['a member missing', '{"preferences":false}', DEFAULT_CLOUD_CATEGORY_CHOICES],
    ['a member too many', '{"preferences":false,"snippets":false,"liveSend":false}', DEFAULT_CLOUD_CATEGORY_CHOICES],
    ['a string for a boolean', '{"preferences":"false","snippets":false}', DEFAULT_CLOUD_CATEGORY_CHOICES],
    ['a number for a boolean', '{"preferences":0,"snippets":false}', DEFAULT_CLOUD_CATEGORY_CHOICES],
    ['null members', '{"preferences":null,"snippets":null}', DEFAULT_CLOUD_CATEGORY_CHOICES],
    ['an array', '[false,false]', DEFAULT_CLOUD_CATEGORY_CHOICES],
    ['a bare boolean', 'false', DEFAULT_CLOUD_CATEGORY_CHOICES],
    ['null', 'null', DEFAULT_CLOUD_CATEGORY_CHOICES],
    ['broken JSON', '{"preferences":false,', DEFAULT_CLOUD_CATEGORY_CHOICES],
  ])('%s', (_name, stored, expected) => {
    const storage = new MemoryStorage();
    if (stored !== null) storage.setItem(CLOUD_CATEGORIES_STORAGE_KEY, stored);
    expect(readCloudCategoryChoices(storage, BOTH)).toEqual(expected);
  });

  it('storage that cannot be read, or none at all, gives the defaults', () => {
    expect(readCloudCategoryChoices(refusing, BOTH)).toEqual(DEFAULT_CLOUD_CATEGORY_CHOICES);
    expect(readCloudCategoryChoices(null, BOTH)).toEqual(DEFAULT_CLOUD_CATEGORY_CHOICES);
  });

  it('without an available category, storage is not read at all', () => {
    const reads: string[] = [];
    const storage = { getItem: (key: string) => (reads.push(key), '{"preferences":false,"snippets":false}') };
    expect(readCloudCategoryChoices({ ...storage, setItem: () => undefined }, NO_CLOUD_CATEGORIES)).toEqual(
      DEFAULT_CLOUD_CATEGORY_CHOICES,
    );
    expect(reads).toEqual([]);
  });
});

describe('writing the device choices', () => {
  it.each<[string, unknown, string]>([
    ['two booleans', { preferences: false, snippets: true }, '{"preferences":false,"snippets":true}'],
    [
      'a non-boolean takes its default',
      { preferences: 'no', snippets: false },
      '{"preferences":true,"snippets":false}',
    ],
    ['a missing member takes its default', { snippets: false }, '{"preferences":true,"snippets":false}'],
    [
      'extra members are dropped',
      { preferences: false, snippets: false, x: 1 },
      '{"preferences":false,"snippets":false}',
    ],
  ])('%s', (_name, choices, stored) => {
    const storage = new MemoryStorage();
    expect(writeCloudCategoryChoices(storage, choices as CloudCategoryChoices)).toBe(true);
    expect(storage.getItem(CLOUD_CATEGORIES_STORAGE_KEY)).toBe(stored);
    expect(readCloudCategoryChoices(storage, BOTH)).toEqual(JSON.parse(stored));
  });

  it('reports failure when the device cannot keep them', () => {
    expect(writeCloudCategoryChoices(refusing, { preferences: false, snippets: false })).toBe(false);
    expect(writeCloudCategoryChoices(null, { preferences: false, snippets: false })).toBe(false);
  });
});

describe('the choice store', () => {
  it('keeps a choice in memory only once the device kept it, and counts it only for offered categories', () => {
    const storage = new MemoryStorage();
    const store = createCloudCategoryChoices({ availability: { preferences: true, snippets: false }, storage });
    expect(store.isActive('snippets')).toBe(false);
    expect(store.set('preferences', false)).toBe(true);
    expect(store.get()).toEqual({ preferences: false, snippets: true });
    expect(createCloudCategoryChoices({ availability: BOTH, storage }).get()).toEqual(store.get());

    const stuck = createCloudCategoryChoices({ availability: BOTH, storage: refusing });
    expect(stuck.set('snippets', false)).toBe(false);
    expect(stuck.get()).toEqual(DEFAULT_CLOUD_CATEGORY_CHOICES);
    expect(stuck.isActive('snippets')).toBe(true);
  });
});
