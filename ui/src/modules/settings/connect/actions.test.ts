import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  type CloudCategory,
  type CloudCategoryAvailability,
  type CloudCategoryChoices,
  IDLE_CLOUD_CATEGORY,
} from '../../../model/cloudCategories';
import { createListeners } from '../../../model/listeners';
import { deferred } from '../../../test/fakeTransport';
import { type CloudSessionConnectionState, EMPTY_CLOUD_CONNECTION } from '../../cloud';
import type { AppToastInput } from '../../toast';
import { appUpdateRequiredError } from '../../update';
import { createCloudSettingsActions } from './actions';
import type { CloudSettings, CloudSettingsActions, CloudSettingsState } from './cloudSettings';
import { CONNECTED, OFFLINE } from '../../../test/fakeCloudSettings';

const BOTH: CloudCategoryAvailability = { preferences: true, snippets: true };

/** The pad's contract as the test sets it; every save and switch waits for the test's answer. */
function setup(options: { connection?: CloudSessionConnectionState; restoring?: boolean; noActions?: boolean } = {}) {
  const listeners = createListeners();
  let state: CloudSettingsState = {
    connection: options.connection ?? CONNECTED,
    accountId: 'abc123',
    availability: BOTH,
    choices: { preferences: true, snippets: true },
    categories: { preferences: IDLE_CLOUD_CATEGORY, snippets: IDLE_CLOUD_CATEGORY },
  };
  const saves: { categories: readonly CloudCategory[]; answer: ReturnType<typeof deferred<boolean>> }[] = [];
  const switches: { category: CloudCategory; enabled: boolean; answer: ReturnType<typeof deferred<boolean>> }[] = [];
  const connects: ReturnType<typeof deferred<boolean>>[] = [];
  const actions: CloudSettingsActions = {
    connect: () => {
      const answer = deferred<boolean>();
      connects.push(answer);
      return answer.promise;
    },
    disconnect: () => Promise.resolve(true),
    save: (categories) => {
      const answer = deferred<boolean>();
      saves.push({ categories, answer });
      return answer.promise;
    },
    setCategoryEnabled: (category, enabled) => {
      const answer = deferred<boolean>();
      switches.push({ category, enabled, answer });
      return answer.promise;
    },
  };
  const cloud: CloudSettings = {
    getState: () => state,
    subscribe: (listener) => listeners.add(listener),
    actions: options.noActions === true ? null : actions,
    isCategoryActive: (category) => state.availability[category] && state.choices[category],
  };
  const toasts: AppToastInput[] = [];
  let restoring = options.restoring ?? false;
  const runtime = createCloudSettingsActions({
    cloud,
    isRestoring: () => restoring,
    notify: (toast) => void toasts.push(toast),
  });
  return {
    runtime,
    cloud,
    saves,
    switches,
    connects,
    toasts,
    titles: () => toasts.map((t) => `${t.title}: ${t.message}`),
    set(patch: Partial<CloudSettingsState>) {
      state = { ...state, ...patch };
      listeners.notify();
    },
    choose(choices: CloudCategoryChoices) {
      this.set({ choices });
    },
    restore(on: boolean) {
      restoring = on;
    },
  };
}

/** Lets the runtime go on after an answer. */
const settle = () => vi.advanceTimersByTimeAsync(0);

afterEach(() => {
  vi.useRealTimers();
});

describe('saving', () => {
  it('a double "Save all" starts one save, and only of what is switched on, each once, in the card order', async () => {
    const s = setup();
    s.choose({ preferences: true, snippets: false });
    void s.runtime.save(['snippets', 'preferences', 'snippets']);
    void s.runtime.save(['snippets', 'preferences', 'snippets']);
    void s.runtime.save(['preferences']);
    expect(s.saves.map((save) => save.categories)).toEqual([['preferences']]);
    expect(s.runtime.getState()).toMatchObject({ saveInFlight: true, saving: ['preferences'] });
  });

  it.each<[string, Parameters<typeof setup>[0], readonly CloudCategory[]]>([
    ['not connected', { connection: OFFLINE }, ['preferences']],
    ['disconnected', { connection: EMPTY_CLOUD_CONNECTION }, ['preferences']],
    ['during a restore', { restoring: true }, ['preferences']],
    ['without the action', { noActions: true }, ['preferences']],
    ['with nothing listed', {}, []],
  ])('is ignored %s', async (_name, options, categories) => {
    const s = setup(options);
    await s.runtime.save(categories);
    expect(s.saves).toEqual([]);
    expect(s.runtime.getState()).toMatchObject({ saveInFlight: false, saving: [] });
  });

  it('is ignored while a connect runs, and with every listed category switched off', async () => {
    const s = setup();
    s.runtime.setApiKey('zestkey_x');
    void s.runtime.connect();
    await s.runtime.save(['preferences']);
    expect(s.saves).toEqual([]);
    s.connects[0]!.resolve(true);
    await vi.waitFor(() => expect(s.runtime.getState().busyAction).toBeNull());
    s.choose({ preferences: false, snippets: true });
    await s.runtime.save(['preferences']);
    expect(s.saves).toEqual([]);
  });

  it('shows the categories as saving for at least 300 ms, however soon the answer comes', async () => {
    vi.useFakeTimers();
    const s = setup();
    const done = s.runtime.save(['preferences', 'snippets']);
    await vi.advanceTimersByTimeAsync(100);
    s.saves[0]!.answer.resolve(true);
    await done;
    // The next save may start, but the rows still show this one.
    expect(s.runtime.getState()).toMatchObject({ saveInFlight: false, saving: ['preferences', 'snippets'] });
    await vi.advanceTimersByTimeAsync(199);
    expect(s.runtime.getState().saving).toEqual(['preferences', 'snippets']);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.runtime.getState().saving).toEqual([]);
  });

  it('a slow answer ends the saving display at once; an older window does not end a newer save', async () => {
    vi.useFakeTimers();
    const s = setup();
    const slow = s.runtime.save(['preferences']);
    await vi.advanceTimersByTimeAsync(500);
    s.saves[0]!.answer.resolve(true);
    await slow;
    expect(s.runtime.getState().saving).toEqual([]);

    const quick = s.runtime.save(['preferences']);
    s.saves[1]!.answer.resolve(true);
    await quick;
    await vi.advanceTimersByTimeAsync(250);
    const next = s.runtime.save(['preferences']);
    await vi.advanceTimersByTimeAsync(100);
    // The quick save's window is over, the next save still runs.
    expect(s.runtime.getState().saving).toEqual(['preferences']);
    s.saves[2]!.answer.resolve(true);
    await next;
    await vi.advanceTimersByTimeAsync(200);
    expect(s.runtime.getState().saving).toEqual([]);
  });

  it.each<[string, (answer: ReturnType<typeof deferred<boolean>>) => void, string]>([
    [
      'a failure',
      (a) => a.reject(new Error('Sync server returned 500')),
      'Cloud save failed: Cloud save could not be completed.',
    ],
    ['an answer of false', (a) => a.resolve(false), 'Cloud save failed: Cloud save could not be completed.'],
    [
      'a required update',
      (a) => a.reject(appUpdateRequiredError()),
      'Update required: Install the current Zest release to connect cloud features.',
    ],
  ])('%s shows one error toast on the settings surface', async (_name, answer, toast) => {
    const s = setup();
    const done = s.runtime.save(['snippets']);
    answer(s.saves[0]!.answer);
    await done;
    expect(s.titles()).toEqual([toast]);
    expect(s.toasts[0]).toMatchObject({ kind: 'error', surface: 'settings' });
    expect(s.runtime.getState().saveInFlight).toBe(false);
  });
});

describe('connecting while a save runs', () => {
  it('neither connects nor disconnects until the save is through', async () => {
    const s = setup();
    let disconnects = 0;
    s.cloud.actions!.disconnect = () => ((disconnects += 1), Promise.resolve(true));
    const save = s.runtime.save(['preferences']);
    s.runtime.setApiKey('zestkey_x');
    void s.runtime.connect();
    await s.runtime.disconnect();
    expect([s.connects.length, disconnects]).toEqual([0, 0]);
    s.saves[0]!.answer.resolve(true);
    await save;
    await s.runtime.disconnect();
    expect(disconnects).toBe(1);
  });
});

describe('switching a category', () => {
  it('shows the new value at once and ignores presses while that category is switching', async () => {
    const s = setup();
    void s.runtime.setCategoryEnabled('snippets', false);
    expect(s.runtime.getState()).toMatchObject({ switchValues: { snippets: false }, switching: ['snippets'] });
    void s.runtime.setCategoryEnabled('snippets', true);
    void s.runtime.setCategoryEnabled('snippets', false);
    // The other category is its own switch.
    void s.runtime.setCategoryEnabled('preferences', false);
    expect(s.switches.map((w) => `${w.category}=${String(w.enabled)}`)).toEqual([
      'snippets=false',
      'preferences=false',
    ]);

    // The pad keeps the choice: the pending value is no longer needed.
    s.choose({ preferences: true, snippets: false });
    expect(s.runtime.getState().switchValues).toEqual({ preferences: false });
    s.switches[0]!.answer.resolve(true);
    await vi.waitFor(() => expect(s.runtime.getState().switching).toEqual(['preferences']));
    expect(s.toasts).toEqual([]);
  });

  it.each<[string, Parameters<typeof setup>[0]]>([
    ['when not configured', { connection: EMPTY_CLOUD_CONNECTION }],
    ['without the action', { noActions: true }],
    ['during a restore', { restoring: true }],
  ])('is ignored %s', async (_name, options) => {
    const s = setup(options);
    await s.runtime.setCategoryEnabled('preferences', false);
    expect(s.switches).toEqual([]);
    expect(s.runtime.getState()).toMatchObject({ switchValues: {}, switching: [] });
  });

  it('is ignored while a save is in flight', async () => {
    const s = setup();
    void s.runtime.save(['preferences']);
    await s.runtime.setCategoryEnabled('snippets', false);
    expect(s.switches).toEqual([]);
  });

  it.each<[string, (answer: ReturnType<typeof deferred<boolean>>) => void, string]>([
    [
      'a failure',
      (a) => a.reject(new Error('The controller is gone')),
      'Cloud save update failed: The controller is gone',
    ],
    ['an answer of false', (a) => a.resolve(false), 'Cloud save update failed: Preferences could not be updated'],
    [
      'a required update',
      (a) => a.reject(appUpdateRequiredError()),
      'Update required: Install the current Zest release to connect cloud features.',
    ],
  ])('%s takes the pending value back and says so', async (_name, answer, toast) => {
    const s = setup();
    const done = s.runtime.setCategoryEnabled('preferences', false);
    answer(s.switches[0]!.answer);
    await done;
    expect(s.runtime.getState()).toMatchObject({ switchValues: {}, switching: [] });
    expect(s.titles()).toEqual([toast]);
  });

  it('a pending value goes when its category is no longer listed', () => {
    const s = setup();
    void s.runtime.setCategoryEnabled('snippets', false);
    s.set({ availability: { preferences: true, snippets: false } });
    expect(s.runtime.getState().switchValues).toEqual({});
  });
});

describe('opening or closing the dialog', () => {
  it('forgets the typed key and pending presses, and the saving rows unless a save is in flight', async () => {
    vi.useFakeTimers();
    const s = setup();
    s.runtime.setApiKey('zestkey_x');
    void s.runtime.save(['preferences']);
    s.runtime.reset();
    expect(s.runtime.getState()).toMatchObject({ apiKey: '', saveInFlight: true, saving: ['preferences'] });

    s.saves[0]!.answer.resolve(true);
    await settle();
    void s.runtime.setCategoryEnabled('snippets', false);
    s.runtime.reset();
    expect(s.runtime.getState()).toMatchObject({ switchValues: {}, switching: [], saving: [], busyAction: null });
    // The next press of that switch is taken again.
    void s.runtime.setCategoryEnabled('snippets', false);
    expect(s.switches).toHaveLength(2);
  });
});
