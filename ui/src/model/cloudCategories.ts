/*
 * The two kinds of data a device can keep in the account (its preferences and the account's
 * snippets): which of them this build offers, which of them the user chose on this device, and
 * the words the Connect tab uses for each. The choices belong to the device, not to the account.
 */
import type { BuildFeatures } from './buildSettings';

export type CloudCategory = 'preferences' | 'snippets';

/** The order categories are listed and saved in. */
export const CLOUD_CATEGORY_ORDER: readonly CloudCategory[] = Object.freeze(['preferences', 'snippets'] as const);

export interface CloudCategoryCopy {
  label: string;
  description: string;
  /** The verb of its save: preferences are saved, snippets are synced. */
  actionWord: string;
}

export const CLOUD_CATEGORY_COPY: Readonly<Record<CloudCategory, Readonly<CloudCategoryCopy>>> = Object.freeze({
  preferences: Object.freeze({
    label: 'Preferences',
    description: 'Appearance, shortcuts, and app settings.',
    actionWord: 'Save',
  }),
  snippets: Object.freeze({
    label: 'Snippets',
    description: 'Read-only bookmarked executable snippets for offline use.',
    actionWord: 'Sync',
  }),
});

export type CloudCategoryAvailability = Readonly<Record<CloudCategory, boolean>>;
export type CloudCategoryChoices = Readonly<Record<CloudCategory, boolean>>;

export const DEFAULT_CLOUD_CATEGORY_CHOICES: CloudCategoryChoices = Object.freeze({
  preferences: true,
  snippets: true,
});

export const NO_CLOUD_CATEGORIES: CloudCategoryAvailability = Object.freeze({ preferences: false, snippets: false });

export const CLOUD_CATEGORIES_STORAGE_KEY = 'corvane.zest.cloudCategories';

export type CloudCategoryPhase = 'idle' | 'saving' | 'pending' | 'offline' | 'conflict' | 'error' | 'saved';

/** What a category's sync reports to the Connect tab. */
export interface CloudCategoryState {
  phase: CloudCategoryPhase;
  error: string | null;
  /** When the account last held this device's data (ISO text as the service sent it). */
  lastSavedAt: string | null;
}

export const IDLE_CLOUD_CATEGORY: Readonly<CloudCategoryState> = Object.freeze({
  phase: 'idle',
  error: null,
  lastSavedAt: null,
});

export function cloudCategoryAvailability(
  flags: Pick<BuildFeatures, 'cloud' | 'preferences' | 'snippets'>,
): CloudCategoryAvailability {
  return { preferences: flags.cloud && flags.preferences, snippets: flags.cloud && flags.snippets };
}

/** The pad has cloud features when it can sync at least one category. */
export const hasCloudCategories = (availability: CloudCategoryAvailability) =>
  CLOUD_CATEGORY_ORDER.some((category) => availability[category]);

export const availableCloudCategories = (availability: CloudCategoryAvailability): CloudCategory[] =>
  CLOUD_CATEGORY_ORDER.filter((category) => availability[category]);

/** A category syncs only when the build offers it and this device chose it. */
export const isCloudCategoryActive = (
  category: CloudCategory,
  availability: CloudCategoryAvailability,
  choices: CloudCategoryChoices,
) => availability[category] && choices[category];

export interface CloudCategoryStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

/** The page's local storage, or null when the web view refuses it. */
export function defaultCloudCategoryStorage(): CloudCategoryStorage | null {
  try {
    return globalThis.localStorage;
  } catch {
    return null;
  }
}

const isChoices = (value: unknown): value is CloudCategoryChoices => {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const keys = Object.keys(value);
  const record = value as Record<string, unknown>;
  return (
    keys.length === CLOUD_CATEGORY_ORDER.length &&
    CLOUD_CATEGORY_ORDER.every((category) => typeof record[category] === 'boolean')
  );
};

/**
 * This device's choices. Anything but exactly the two booleans reads as the defaults, so a value
 * written by some other release or by hand never half-applies.
 */
export function readCloudCategoryChoices(
  storage: CloudCategoryStorage | null,
  availability: CloudCategoryAvailability,
): CloudCategoryChoices {
  if (!hasCloudCategories(availability) || storage === null) return DEFAULT_CLOUD_CATEGORY_CHOICES;
  try {
    const raw = storage.getItem(CLOUD_CATEGORIES_STORAGE_KEY);
    if (raw === null) return DEFAULT_CLOUD_CATEGORY_CHOICES;
    const parsed: unknown = JSON.parse(raw);
    return isChoices(parsed)
      ? { preferences: parsed.preferences, snippets: parsed.snippets }
      : DEFAULT_CLOUD_CATEGORY_CHOICES;
  } catch {
    return DEFAULT_CLOUD_CATEGORY_CHOICES;
  }
}

/** Keeps the choices for the next start; false when the device could not keep them. */
export function writeCloudCategoryChoices(
  storage: CloudCategoryStorage | null,
  choices: CloudCategoryChoices,
): boolean {
  if (storage === null) return false;
  const loose = choices as Record<CloudCategory, unknown>;
  const clean: Record<CloudCategory, boolean> = { ...DEFAULT_CLOUD_CATEGORY_CHOICES };
  for (const category of CLOUD_CATEGORY_ORDER) {
    const value = loose[category];
    if (typeof value === 'boolean') clean[category] = value;
  }
  try {
    storage.setItem(CLOUD_CATEGORIES_STORAGE_KEY, JSON.stringify(clean));
    return true;
  } catch {
    return false;
  }
}

/** This device's choices, kept in memory and in storage alike; read once, when made. */
export interface CloudCategoryChoiceStore {
  readonly availability: CloudCategoryAvailability;
  get(): CloudCategoryChoices;
  /** Offered by the build and chosen on this device: what the category syncs ask before working. */
  isActive(category: CloudCategory): boolean;
  /** Keeps the new choice; false, and nothing changes, when the device could not keep it. */
  set(category: CloudCategory, enabled: boolean): boolean;
}

export interface CloudCategoryChoiceOptions {
  availability: CloudCategoryAvailability;
  /** Local storage by default; null when there is none. */
  storage?: CloudCategoryStorage | null;
}

export function createCloudCategoryChoices(options: CloudCategoryChoiceOptions): CloudCategoryChoiceStore {
  const { availability } = options;
  const storage = options.storage === undefined ? defaultCloudCategoryStorage() : options.storage;
  let choices = readCloudCategoryChoices(storage, availability);
  return {
    availability,
    get: () => choices,
    isActive: (category) => isCloudCategoryActive(category, availability, choices),
    set(category, enabled) {
      const next = { ...choices, [category]: enabled };
      // Memory follows storage only, so what shows now is also what the next start reads.
      if (!writeCloudCategoryChoices(storage, next)) return false;
      choices = next;
      return true;
    },
  };
}
