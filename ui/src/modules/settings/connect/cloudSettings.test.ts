import { describe, expect, it, vi } from 'vitest';
import {
  CLOUD_CATEGORIES_STORAGE_KEY,
  type CloudCategoryAvailability,
  type CloudCategoryStorage,
  IDLE_CLOUD_CATEGORY,
} from '../../../model/cloudCategories';
import { MemoryStorage } from '../../../test/fakeCloudBridge';
import { isCloudUpdateRequiredError } from '../../cloud';
import { CATEGORY_CHOICE_NOT_SAVED, createCloudSettings } from './cloudSettings';
import { CONNECTED, FakePreferencePort, FakeSession, FakeSnippetPort, OFFLINE } from '../../../test/fakeCloudSettings';

const BOTH: CloudCategoryAvailability = { preferences: true, snippets: true };

function setup(
  options: {
    availability?: CloudCategoryAvailability;
    storage?: CloudCategoryStorage | null;
    stored?: string;
  } = {},
) {
  const session = new FakeSession();
  session.set(CONNECTED);
  const preferences = new FakePreferencePort();
  const snippets = new FakeSnippetPort();
  const memory = new MemoryStorage();
  if (options.stored !== undefined) memory.setItem(CLOUD_CATEGORIES_STORAGE_KEY, options.stored);
  let compatible = true;
  const refresh = vi.fn(() => Promise.resolve(compatible));
  const settings = createCloudSettings({
    session,
    compatibility: { refresh },
    availability: options.availability ?? BOTH,
    storage: options.storage === undefined ? memory : options.storage,
    preferences,
    snippets,
  });
  const actions = settings.actions!;
  return {
    session,
    preferences,
    snippets,
    memory,
    settings,
    actions,
    refresh,
    requireUpdate() {
      compatible = false;
    },
  };
}

/** Lets promise chains run to where they wait for the next answer. */
const turn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

const refusingWrites: CloudCategoryStorage = {
  getItem: () => null,
  setItem: () => {
    throw new Error('QuotaExceededError');
  },
};

describe('the state the tab shows', () => {
  it('reads the device choices once, and an unavailable category is idle whatever its sync says', () => {
    const s = setup({
      availability: { preferences: true, snippets: false },
      stored: '{"preferences":false,"snippets":false}',
    });
    s.snippets.set({ phase: 'error', error: 'boom', lastSavedAt: 'x' });
    s.preferences.set({ phase: 'saved', lastSavedAt: '2026-01-01T00:00:00Z' });
    const { categories, choices } = s.settings.getState();
    expect(choices).toEqual({ preferences: false, snippets: false });
    expect(categories.snippets).toEqual(IDLE_CLOUD_CATEGORY);
    expect(categories.preferences).toEqual({ phase: 'saved', error: null, lastSavedAt: '2026-01-01T00:00:00Z' });
    expect(s.settings.isCategoryActive('preferences')).toBe(false);
  });

  it('tells its listeners when a category changes, and only then', () => {
    const s = setup();
    const listener = vi.fn();
    s.settings.subscribe(listener);
    s.preferences.set({ phase: 'pending' });
    s.preferences.set({ phase: 'pending' });
    expect(listener).toHaveBeenCalledTimes(1);
    expect(s.settings.getState().categories.preferences.phase).toBe('pending');
  });

  it('a build without categories offers no actions', () => {
    expect(setup({ availability: { preferences: false, snippets: false } }).settings.actions).toBeNull();
  });
});

describe('switching a category', () => {
  it('keeps the choice on the device and hands the active value to the preference sync', async () => {
    const s = setup();
    const off = s.actions.setCategoryEnabled('preferences', false);
    await turn();
    expect(s.memory.getItem(CLOUD_CATEGORIES_STORAGE_KEY)).toBe('{"preferences":false,"snippets":true}');
    expect(s.settings.getState().choices.preferences).toBe(false);
    expect(s.preferences.cleared).toBe(1);
    s.preferences.next('setEnabled').resolve(undefined);
    await expect(off).resolves.toBe(true);
    expect(s.preferences.calls.map((c) => c.args)).toEqual([[false]]);
    // Switching off is always allowed, even for a release that must update.
    expect(s.refresh).not.toHaveBeenCalled();
  });

  it('switching on asks whether this release may go online first', async () => {
    const s = setup({ stored: '{"preferences":false,"snippets":false}' });
    s.requireUpdate();
    const on = s.actions.setCategoryEnabled('snippets', true);
    await expect(on).rejects.toSatisfy(isCloudUpdateRequiredError);
    expect(s.memory.getItem(CLOUD_CATEGORIES_STORAGE_KEY)).toBe('{"preferences":false,"snippets":false}');
    expect(s.snippets.calls).toEqual([]);
  });

  it('snippets: the runtime hears of the switch once the choice is stored', async () => {
    const s = setup();
    const off = s.actions.setCategoryEnabled('snippets', false);
    await turn();
    const heard = s.snippets.next('categorySwitched');
    expect(heard.args).toEqual([false]);
    expect(s.settings.isCategoryActive('snippets')).toBe(false);
    heard.resolve(undefined);
    await expect(off).resolves.toBe(true);

    const on = s.actions.setCategoryEnabled('snippets', true);
    await turn();
    expect(s.settings.isCategoryActive('snippets')).toBe(true);
    s.snippets.next('categorySwitched').resolve(undefined);
    await expect(on).resolves.toBe(true);
    expect(s.snippets.calls.map((c) => c.args)).toEqual([[false], [true]]);
    expect(s.preferences.calls).toEqual([]);
  });

  it('a choice the device cannot keep leaves the switch as it was and shows on the category', async () => {
    const s = setup({ storage: refusingWrites });
    await expect(s.actions.setCategoryEnabled('preferences', false)).resolves.toBe(true);
    expect(s.settings.getState().choices.preferences).toBe(true);
    expect(s.settings.getState().categories.preferences).toEqual({
      phase: 'error',
      error: CATEGORY_CHOICE_NOT_SAVED,
      lastSavedAt: null,
    });
    expect(s.preferences.calls).toEqual([]);
    // Connecting anew starts clean.
    await s.actions.connect('zestkey_x');
    expect(s.settings.getState().categories.preferences).toEqual(IDLE_CLOUD_CATEGORY);
  });

  it('a failure of the preference sync reaches the caller', async () => {
    const s = setup();
    const off = s.actions.setCategoryEnabled('preferences', false);
    await turn();
    s.preferences.next('setEnabled').reject(new Error('The controller is gone'));
    await expect(off).rejects.toThrow('The controller is gone');
  });
});

describe('saving', () => {
  it('saves both at the same time, each to its end, and reports the first failure', async () => {
    const s = setup();
    const save = s.actions.save(['preferences', 'snippets']);
    await turn();
    expect(s.preferences.names()).toEqual(['reconcile']);
    expect(s.snippets.names()).toEqual(['syncNow']);
    s.snippets.next('syncNow').reject(new Error('Sync server returned 500'));
    await turn();
    let settled = false;
    void save.catch(() => (settled = true));
    await turn();
    expect(settled).toBe(false);
    s.preferences.next('reconcile').resolve(undefined);
    await expect(save).rejects.toThrow('Sync server returned 500');
  });

  it('a snippet failure for an account that is gone is not reported', async () => {
    const s = setup();
    const save = s.actions.save(['snippets']);
    await turn();
    s.session.bumpGeneration();
    s.snippets.next('syncNow').reject(new Error('The API key is invalid, expired, or revoked'));
    await expect(save).resolves.toBe(true);
  });

  it('saves only listed categories that are on, and preferences only once their sync is ready', async () => {
    const s = setup({ stored: '{"preferences":true,"snippets":false}' });
    s.preferences.ready = false;
    await expect(s.actions.save(['preferences', 'snippets'])).resolves.toBe(true);
    expect([...s.preferences.names(), ...s.snippets.names()]).toEqual([]);
  });

  it.each([
    ['offline', OFFLINE],
    ['disconnected', { ...OFFLINE, configured: false, phase: 'idle' as const }],
  ])('does nothing while %s', async (_name, connection) => {
    const s = setup();
    s.session.set(connection);
    await expect(s.actions.save(['preferences', 'snippets'])).resolves.toBe(false);
    expect(s.refresh).not.toHaveBeenCalled();
  });

  it('a release that must update saves nothing', async () => {
    const s = setup();
    s.requireUpdate();
    await expect(s.actions.save(['preferences'])).rejects.toSatisfy(isCloudUpdateRequiredError);
    expect(s.preferences.calls).toEqual([]);
  });
});

describe('connecting', () => {
  it('clears both category errors, then reconciles the new generation once the session settled', async () => {
    const s = setup();
    await s.actions.connect('zestkey_x');
    expect([s.preferences.cleared, s.snippets.cleared]).toEqual([1, 1]);
    expect(s.session.connects).toEqual(['zestkey_x']);
    expect(s.preferences.names()).toEqual(['reconcileCurrentGeneration']);
    // It runs on without holding the connect: its failures are the category's own.
    s.preferences.next('reconcileCurrentGeneration').reject(new Error('Cloud preferences could not be reconciled'));
    await turn();
  });

  it('a release that must update neither sends the key nor touches the categories', async () => {
    const s = setup();
    s.requireUpdate();
    await expect(s.actions.connect('zestkey_x')).rejects.toSatisfy(isCloudUpdateRequiredError);
    expect(s.session.connects).toEqual([]);
    expect([s.preferences.cleared, s.snippets.cleared]).toEqual([0, 0]);
  });
});
