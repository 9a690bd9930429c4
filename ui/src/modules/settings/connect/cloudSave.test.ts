import { describe, expect, it } from 'vitest';
import type { CloudCategory, CloudCategoryState } from '../../../model/cloudCategories';
import { EMPTY_CLOUD_CONNECTION } from '../../cloud';
import {
  type CloudPhaseDisplay,
  type CloudPhaseInput,
  cloudErrorToast,
  cloudMetaText,
  cloudPhaseDisplay,
  cloudSaveView,
  menuItemLabel,
  switchLabel,
} from './cloudSave';
import { CONNECTED, OFFLINE } from '../../../test/fakeCloudSettings';

const AT = '2026-03-04T05:06:07.000Z';

type Case = [
  string,
  Partial<Omit<CloudPhaseInput, 'state' | 'category'>> & { state?: Partial<CloudCategoryState> },
  CloudPhaseDisplay,
  CloudPhaseDisplay,
];

const none = { icon: null, text: null, meta: false };
const metaOnly = { icon: null, text: null, meta: true };

// Each case holds its condition and every condition above it false, except where it tests precedence.
const CASES: Case[] = [
  [
    'not configured wins over everything',
    { configured: false, enabled: true, saving: true, state: { phase: 'saved', lastSavedAt: AT } },
    { icon: 'disconnected', text: 'Preferences unavailable while disconnected', meta: false },
    { icon: 'disconnected', text: 'Snippets unavailable while disconnected', meta: false },
  ],
  ['category off', { enabled: false, saving: true, state: { phase: 'error' } }, none, none],
  ['being switched', { switching: true, saving: true, state: { phase: 'error' } }, metaOnly, metaOnly],
  [
    'being saved',
    { saving: true, state: { phase: 'pending', lastSavedAt: AT } },
    { icon: 'saving', text: 'Saving preferences', meta: true },
    { icon: 'saving', text: 'Syncing snippets', meta: true },
  ],
  [
    'the phase says saving',
    { state: { phase: 'saving' } },
    { icon: 'saving', text: 'Saving preferences', meta: true },
    { icon: 'saving', text: 'Syncing snippets', meta: true },
  ],
  [
    'pending',
    { state: { phase: 'pending' } },
    { icon: 'pending', text: 'Waiting to save preferences', meta: true },
    { icon: 'pending', text: 'Waiting to sync snippets', meta: true },
  ],
  [
    'offline, even while being saved',
    { saving: true, state: { phase: 'offline' } },
    { icon: 'offline', text: 'Preferences unavailable offline', meta: true },
    { icon: 'offline', text: 'Snippets unavailable offline', meta: true },
  ],
  [
    'conflict, even while being saved',
    { saving: true, state: { phase: 'conflict' } },
    { icon: 'conflict', text: 'Preferences need attention', meta: true },
    { icon: 'conflict', text: 'Snippets need attention', meta: true },
  ],
  [
    'an error in another phase, even while being saved',
    { saving: true, state: { phase: 'saved', error: 'boom' } },
    { icon: 'error', text: 'Preferences cloud save failed', meta: true },
    { icon: 'error', text: 'Snippet sync failed', meta: true },
  ],
  [
    'the phase says error',
    { state: { phase: 'error' } },
    { icon: 'error', text: 'Preferences cloud save failed', meta: true },
    { icon: 'error', text: 'Snippet sync failed', meta: true },
  ],
  [
    'saved',
    { state: { phase: 'saved', lastSavedAt: AT } },
    { icon: 'saved', text: 'Preferences saved', meta: true },
    { icon: 'saved', text: 'Snippets synced', meta: true },
  ],
  ['idle with a last save', { state: { lastSavedAt: AT } }, metaOnly, metaOnly],
  [
    'connected, never saved',
    {},
    { icon: 'empty', text: 'Preferences not saved yet', meta: false },
    { icon: 'empty', text: 'Snippets not synced yet', meta: false },
  ],
  [
    'configured but not connected, never saved',
    { connected: false },
    { icon: 'disconnected', text: 'Preferences unavailable while disconnected', meta: false },
    { icon: 'disconnected', text: 'Snippets unavailable while disconnected', meta: false },
  ],
];

describe('cloudPhaseDisplay', () => {
  it.each(CASES)('%s', (_name, given, preferences, snippets) => {
    const { state, ...rest } = given;
    const input = (category: CloudCategory): CloudPhaseInput => ({
      category,
      configured: true,
      connected: true,
      enabled: true,
      switching: false,
      saving: false,
      ...rest,
      state: { phase: 'idle', error: null, lastSavedAt: null, ...state },
    });
    expect(cloudPhaseDisplay(input('preferences'))).toEqual(preferences);
    expect(cloudPhaseDisplay(input('snippets'))).toEqual(snippets);
  });
});

describe('the words around a category', () => {
  it('meta text: the time in the locale, or never for a time that cannot be read', () => {
    const local = new Date(AT).toLocaleString('en-GB');
    expect(cloudMetaText('preferences', AT, 'en-GB')).toBe(`Last saved ${local}`);
    expect(cloudMetaText('snippets', AT, 'en-GB')).toBe(`Last synced ${local}`);
    expect(cloudMetaText('preferences', 'yesterday-ish')).toBe('Never saved');
    expect(cloudMetaText('snippets', '')).toBe('Never synced');
    expect(cloudMetaText('snippets', null)).toBeNull();
  });

  it.each<[CloudCategory, string | null, string]>([
    ['preferences', 'The record changed', 'The record changed'],
    ['preferences', null, 'Cloud preferences could not be saved.'],
    ['preferences', '', 'Cloud preferences could not be saved.'],
    ['snippets', null, 'Cloud snippets could not be synced.'],
  ])('the %s error toast for %j says %j', (category, error, message) => {
    expect(cloudErrorToast(category, 'Status', error)).toEqual({ title: 'Status', message });
  });

  it('menu items and switches name the category in its own verb', () => {
    expect(['preferences', 'snippets'].map((c) => menuItemLabel(c as CloudCategory))).toEqual([
      'Save preferences',
      'Sync snippets',
    ]);
    expect(switchLabel('snippets')).toBe('Enable cloud save for snippets');
  });
});

describe('the save buttons', () => {
  const base = {
    state: {
      availability: { preferences: true, snippets: true },
      choices: { preferences: true, snippets: false },
      connection: CONNECTED,
    },
    optimistic: {},
    hasSaveAction: true,
    busy: false,
    saveInFlight: false,
    restoring: false,
  };

  it('save what is switched on as shown, the latest press included', () => {
    expect(cloudSaveView(base).enabled).toEqual(['preferences']);
    expect(cloudSaveView({ ...base, optimistic: { snippets: true } }).enabled).toEqual(['preferences', 'snippets']);
    const onlySnippets = { ...base.state, availability: { preferences: false, snippets: true } };
    expect(cloudSaveView({ ...base, state: onlySnippets, optimistic: { snippets: true } })).toMatchObject({
      listed: ['snippets'],
      enabled: ['snippets'],
    });
  });

  it.each<[string, Partial<typeof base>, boolean, boolean]>([
    ['usable', {}, false, false],
    ['no save action', { hasSaveAction: false }, true, false],
    ['a save running', { saveInFlight: true }, true, false],
    ['not connected', { state: { ...base.state, connection: OFFLINE } }, true, true],
    ['disconnected', { state: { ...base.state, connection: EMPTY_CLOUD_CONNECTION } }, true, true],
    ['nothing switched on', { optimistic: { preferences: false } }, true, true],
    ['busy', { busy: true }, true, true],
    ['a restore running', { restoring: true }, true, true],
  ])('%s: disabled %s, open menu closes %s', (_name, patch, disabled, closes) => {
    expect(cloudSaveView({ ...base, ...patch })).toMatchObject({ saveDisabled: disabled, menuMustClose: closes });
  });
});
