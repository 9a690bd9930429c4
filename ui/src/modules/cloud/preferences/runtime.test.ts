import { describe, expect, it } from 'vitest';
import { CloudError } from '../../../model/cloudError';
import type { PreferenceSyncState } from '../../../model/preferenceSyncStore';
import { FakeCloudBridge, FakeConnectivity, MemoryStorage, seededRandom } from '../../../test/fakeCloudBridge';
import { deferred, flush } from '../../../test/fakeTransport';
import { createCloudSessionRuntime } from '../cloudSession';
import {
  createPreferenceCloudSync,
  INITIAL_PREFERENCE_SYNC_VIEW,
  PREFERENCE_CATCH_UP_INTERVAL_MS,
  PREFERENCE_STATE_NOT_SAVED,
  PREFERENCES_NOT_RECONCILED,
  preferenceCategoryState,
  type PreferenceCatchUpSources,
  type PreferenceSyncControllerOptions,
  type PreferenceSyncControllerPort,
} from './runtime';
import type { PreferenceSyncView } from './controller';

interface Write {
  fontSize: number;
}

type Gate = ReturnType<typeof deferred<undefined>>;

const IDLE_VIEW: PreferenceSyncView = { ...INITIAL_PREFERENCE_SYNC_VIEW, enabled: true, phase: 'idle' };

/**
 * A controller that records what it was asked, loads its saved state through the persistence it
 * was given, and lets the test hold any operation or push a view.
 */
class FakeController implements PreferenceSyncControllerPort<Write> {
  readonly calls: unknown[][] = [];
  loaded: PreferenceSyncState | null = null;
  paused: boolean;
  disposed = false;
  view: PreferenceSyncView = IDLE_VIEW;
  /** Runs inside reconcile, e.g. to apply another machine's record through the mutation. */
  onReconcile: (() => Promise<unknown>) | null = null;
  private readonly listeners = new Set<(view: PreferenceSyncView) => void>();
  private readonly gates = new Map<string, Gate>();
  private readonly failures = new Map<string, Error>();

  constructor(readonly options: PreferenceSyncControllerOptions<Write, unknown>) {
    this.paused = options.paused;
  }

  /** The next call of `name` waits until the gate resolves. */
  hold(name: string): Gate {
    const gate = deferred<undefined>();
    this.gates.set(name, gate);
    return gate;
  }

  /** The next call of `name` fails with `reason`. */
  fail(name: string, reason: Error): void {
    this.failures.set(name, reason);
  }

  names(): unknown[] {
    return this.calls.map((call) => call[0]);
  }

  emit(patch: Partial<PreferenceSyncView>): void {
    this.view = { ...this.view, ...patch };
    for (const listener of [...this.listeners]) listener(this.view);
  }

  private async step(name: string): Promise<void> {
    const gate = this.gates.get(name);
    this.gates.delete(name);
    if (gate) await gate.promise;
    const failure = this.failures.get(name);
    this.failures.delete(name);
    if (failure !== undefined) throw failure;
  }

  async initialize({
    local,
    enabled,
    suppressInitialWrite,
  }: {
    local: Write;
    enabled: boolean;
    suppressInitialWrite: boolean;
  }) {
    this.calls.push(['initialize', local, enabled, suppressInitialWrite]);
    this.loaded = await this.options.persistence.load();
    await this.step('initialize');
  }
  async setEnabled(enabled: boolean, local?: Write) {
    this.calls.push(['setEnabled', enabled, local]);
    await this.step('setEnabled');
  }
  async setLocalPreferences(write: Write) {
    this.calls.push(['setLocalPreferences', write]);
    await this.step('setLocalPreferences');
    await this.options.persistence.save({ pending: { desired: write as never, dirtyPaths: ['fontSize'] } });
  }
  async reconcile(options?: { allowPaused?: boolean }) {
    this.calls.push(['reconcile', options]);
    await this.step('reconcile');
    if (this.onReconcile) await this.onReconcile();
  }
  async retry() {
    this.calls.push(['retry']);
    await this.step('retry');
  }
  pause() {
    this.calls.push(['pause']);
    this.paused = true;
  }
  resume() {
    this.calls.push(['resume']);
    this.paused = false;
  }
  async waitForIdle() {
    this.calls.push(['waitForIdle']);
    await this.step('waitForIdle');
  }
  subscribe(listener: (view: PreferenceSyncView) => void) {
    this.listeners.add(listener);
    listener(this.view);
    return () => {
      this.listeners.delete(listener);
    };
  }
  getViewState() {
    return this.view;
  }
  dispose() {
    this.calls.push(['dispose']);
    this.disposed = true;
    this.listeners.clear();
  }
}

interface StoreValue {
  accounts: Record<string, PreferenceSyncState>;
}

/** The account-scoped store as the native commands keep it. */
class MemoryPreferenceStore {
  value: StoreValue = { accounts: {} };
  reads = 0;
  writes = 0;
  answer = true;
  readGate: Gate | null = null;

  getPreferenceSyncStore = async (): Promise<unknown> => {
    this.reads += 1;
    if (this.readGate) await this.readGate.promise;
    return structuredClone(this.value);
  };
  setPreferenceSyncStore = (store: unknown): Promise<boolean> => {
    if (!this.answer) return Promise.resolve(false);
    this.value = store as StoreValue;
    this.writes += 1;
    return Promise.resolve(true);
  };
}

const accountStore = {
  load: (store: unknown, accountId: string) => (store as StoreValue).accounts[accountId] ?? {},
  save: (store: unknown, accountId: string, state: PreferenceSyncState) => ({
    accounts: { ...(store as StoreValue).accounts, [accountId]: state },
  }),
};

/** The pad's preferences: a font size, and remote writes that can be held mid-apply. */
class FakePad {
  fontSize = 12;
  readonly applied: Write[] = [];
  applyGate: Gate | null = null;
  snapshot = (): Write => ({ fontSize: this.fontSize });
  applyRemote = async (write: Write, isCurrent: () => boolean): Promise<boolean> => {
    if (this.applyGate) await this.applyGate.promise;
    if (!isCurrent()) return false;
    this.applied.push(write);
    this.fontSize = write.fontSize;
    return true;
  };
}

class FakeAttention implements PreferenceCatchUpSources {
  readonly focusListeners = new Set<() => void>();
  readonly visibleListeners = new Set<() => void>();
  interval: { callback: () => void; ms: number } | null = null;

  onFocus = (listener: () => void) => this.watch(this.focusListeners, listener);
  onVisible = (listener: () => void) => this.watch(this.visibleListeners, listener);
  setInterval = (callback: () => void, ms: number) => {
    this.interval = { callback, ms };
    return 1;
  };
  clearInterval = () => {
    this.interval = null;
  };
  focus = () => {
    for (const listener of this.focusListeners) listener();
  };
  visible = () => {
    for (const listener of this.visibleListeners) listener();
  };
  tick = () => {
    this.interval?.callback();
  };

  private watch(set: Set<() => void>, listener: () => void) {
    set.add(listener);
    return () => {
      set.delete(listener);
    };
  }
}

const A = 'aaaaaa';
const B = 'bbbbbb';

function setup(options: { categoryOn?: boolean; hasCloudFeature?: boolean } = {}) {
  const bridge = new FakeCloudBridge();
  const net = new FakeConnectivity();
  const session = createCloudSessionRuntime({
    bridge,
    connectivity: net,
    storage: new MemoryStorage(),
    random: seededRandom(3),
  });
  const store = new MemoryPreferenceStore();
  const pad = new FakePad();
  const attention = new FakeAttention();
  const controllers: FakeController[] = [];
  const category = { on: options.categoryOn ?? true };
  let initializedSignals = 0;
  const sync = createPreferenceCloudSync<Write>({
    session,
    connectivity: net,
    cloud: 'the cloud adapter',
    hasCloudFeature: options.hasCloudFeature ?? true,
    isEnabled: () => category.on,
    preferences: pad,
    store,
    accountStore,
    createController: (controllerOptions) => {
      const controller = new FakeController(controllerOptions);
      controllers.push(controller);
      return controller;
    },
    catchUp: attention,
    onInitialized: () => {
      initializedSignals += 1;
    },
  });
  const last = () => {
    const controller = controllers.at(-1);
    if (!controller) throw new Error('no controller');
    return controller;
  };
  return {
    bridge,
    net,
    session,
    store,
    pad,
    attention,
    controllers,
    category,
    sync,
    last,
    initializedSignals: () => initializedSignals,
  };
}

type Setup = ReturnType<typeof setup>;

/** Lets chains that wait on several settled promises in turn run to their end. */
async function settle() {
  for (let i = 0; i < 4; i += 1) await flush();
}

/** Connects the session with a key whose owner is `id`. */
async function connect(s: Setup, id: string) {
  const done = s.session.connect(`key for ${id}`);
  await flush();
  s.bridge.next('setApiKey').resolve({ configured: true });
  await flush();
  s.bridge.next('getCloudIdentity').resolve(id);
  await done;
  await flush();
}

/** Connected as `id`, and the pad has initialized the runtime. */
async function started(s: Setup, id = A) {
  await connect(s, id);
  const result = await s.sync.initialize(s.pad.snapshot(), true, false);
  expect(result).toBe('initialized');
  await flush();
}

const authFailure = new CloudError({
  status: 401,
  code: 'auth',
  message: 'The API key is invalid, expired, or revoked',
});

describe('initialize', () => {
  it('binds the current account, publishes the view, and brings the connected controller up to date', async () => {
    const s = setup();
    s.store.value.accounts[A] = { pending: { desired: { fontSize: 30 } as never, dirtyPaths: ['fontSize'] } };
    await started(s);

    const controller = s.last();
    expect(s.controllers).toHaveLength(1);
    expect(controller.options.paused).toBe(true);
    expect(controller.options.cloud).toBe('the cloud adapter');
    expect(controller.loaded).toEqual(s.store.value.accounts[A]);
    expect(controller.calls).toEqual([
      ['initialize', { fontSize: 12 }, true, false],
      ['pause'],
      ['setEnabled', true, { fontSize: 12 }],
      ['waitForIdle'],
      ['reconcile', { allowPaused: true }],
      ['resume'],
    ]);
    expect(s.sync.getState()).toEqual({ view: IDLE_VIEW, ready: true, categoryError: null });
    expect(s.initializedSignals()).toBe(1);
  });

  it('turns the controller off when the category is off', async () => {
    const s = setup({ categoryOn: false });
    await connect(s, A);
    await s.sync.initialize(s.pad.snapshot(), false, false);
    await flush();
    expect(s.last().calls).toEqual([
      ['initialize', { fontSize: 12 }, false, false],
      ['pause'],
      ['setEnabled', false, undefined],
      ['resume'],
    ]);
  });

  it('answers stale when the account changed while the controller initialized', async () => {
    const s = setup();
    await connect(s, A);
    const gate = s.last().hold('initialize');
    const result = s.sync.initialize(s.pad.snapshot(), true, false);
    await connect(s, B);
    gate.resolve(undefined);
    expect(await result).toBe('stale');
    expect(s.controllers[0]?.disposed).toBe(true);
    await settle();
    expect(s.last().calls[0]).toEqual(['initialize', { fontSize: 12 }, true, false]);
    expect(s.sync.getState().ready).toBe(true);
  });

  it('leaves the controller alone until the pad initializes it after a reset', async () => {
    const s = setup();
    s.store.value.accounts[A] = { acknowledged: { revision: 'r1' } as never };
    await connect(s, A);
    const controller = s.last();
    s.attention.focus();
    s.attention.tick();
    s.sync.onLocalPreferencesChanged({ fontSize: 13 });
    await s.sync.reconcileCurrentGeneration();
    await settle();
    expect(controller.names()).toEqual(['setLocalPreferences']);
    expect([s.store.reads, s.store.writes]).toEqual([0, 0]);

    expect(await s.sync.initialize(s.pad.snapshot(), true, true)).toBe('initialized');
    expect(controller.calls[1]).toEqual(['initialize', { fontSize: 12 }, true, true]);
  });

  it('answers stale once the caller is gone, and publishes nothing', async () => {
    const s = setup();
    await connect(s, A);
    let active = true;
    const gate = s.last().hold('initialize');
    const result = s.sync.initialize(s.pad.snapshot(), true, false, () => active);
    active = false;
    gate.resolve(undefined);
    expect(await result).toBe('stale');
    expect(s.sync.getState()).toEqual({ view: INITIAL_PREFERENCE_SYNC_VIEW, ready: false, categoryError: null });
  });

  it('answers failed with the failure as the category error', async () => {
    const s = setup();
    await connect(s, A);
    s.last().fail('initialize', new Error('Could not load saved cloud preference state'));
    expect(await s.sync.initialize(s.pad.snapshot(), true, false)).toBe('failed');
    expect(s.sync.getState().categoryError).toBe('Could not load saved cloud preference state');
    expect(s.sync.getState().ready).toBe(false);
  });
});

describe('account changes', () => {
  it('replaces the controller when another account connects during a write, and drops the old one’s late work', async () => {
    const s = setup();
    s.store.value.accounts[B] = { pending: { desired: { fontSize: 20 } as never, dirtyPaths: ['fontSize'] } };
    await started(s);
    const old = s.last();

    // The old controller is applying another machine's record when the account changes.
    s.pad.applyGate = deferred<undefined>();
    const applying = old.options.preferenceMutation.setPreferences({ fontSize: 40 }, () => !old.disposed);
    await flush();
    await connect(s, B);
    s.pad.applyGate.resolve(undefined);
    s.pad.applyGate = null;
    expect(await applying).toBe(false);

    expect(old.disposed).toBe(true);
    expect(old.paused).toBe(true);
    expect(s.controllers).toHaveLength(2);

    // Its answers arriving later reach neither the pad nor the device store.
    expect(await old.options.preferenceMutation.setPreferences({ fontSize: 41 }, () => true)).toBe(false);
    const { reads, writes } = s.store;
    await old.options.persistence.save({ pending: { desired: { fontSize: 41 } as never, dirtyPaths: ['fontSize'] } });
    expect([s.store.reads, s.store.writes]).toEqual([reads, writes]);
    expect(s.pad.applied).toEqual([]);
    expect(s.pad.fontSize).toBe(12);

    // The runtime initializes the new controller itself, with the new account's saved state.
    await flush();
    const next = s.last();
    expect(next.calls[0]).toEqual(['initialize', { fontSize: 12 }, true, false]);
    expect(next.loaded).toEqual(s.store.value.accounts[B]);
    expect(next.paused).toBe(false);
    expect(s.sync.getState().ready).toBe(true);
    expect(await next.options.preferenceMutation.setPreferences({ fontSize: 22 }, () => true)).toBe(true);
    expect(s.pad.applied).toEqual([{ fontSize: 22 }]);
  });

  it('keeps the verified account as owner of saves while offline, and writes the change after reconnecting', async () => {
    const s = setup();
    await started(s);
    const controller = s.last();

    s.net.set(false);
    await flush();
    expect(s.session.phase).toBe('offline');
    expect(s.controllers).toHaveLength(1);
    expect(controller.paused).toBe(true);

    s.sync.onLocalPreferencesChanged({ fontSize: 14 });
    await flush();
    expect(controller.calls.at(-1)).toEqual(['setLocalPreferences', { fontSize: 14 }]);
    expect(s.store.value.accounts[A]).toEqual({
      pending: { desired: { fontSize: 14 }, dirtyPaths: ['fontSize'] },
    });

    s.net.set(true);
    await flush();
    s.bridge.next('getCloudIdentity').resolve(A);
    await settle();
    const after = s.last();
    expect(after.loaded).toEqual(s.store.value.accounts[A]);
    expect(after.names()).toEqual(['initialize', 'pause', 'setEnabled', 'waitForIdle', 'reconcile', 'resume']);
    expect(after.paused).toBe(false);
  });

  it('keeps the controller while the account is still being verified at start', async () => {
    const s = setup();
    const read = s.session.bootstrap.read();
    s.bridge.next('getCloudCredentialStatus').resolve({ configured: true, error: null });
    s.session.bootstrap.publish(await read);
    await flush();
    expect(s.session.phase).toBe('connecting');
    s.bridge.next('getCloudIdentity').resolve(A);
    await flush();
    expect(s.controllers).toHaveLength(1);
  });

  it('recreates and reinitializes the controller after a failed reset, with the reset marker still owed', async () => {
    const s = setup();
    await connect(s, A);
    const first = s.last();
    first.fail('initialize', new Error('boom'));
    expect(await s.sync.initialize(s.pad.snapshot(), true, true)).toBe('failed');

    s.sync.recoverAfterResetFailure();
    await flush();
    await flush();
    expect(s.controllers).toHaveLength(2);
    expect(first.disposed).toBe(true);
    expect(s.last().calls[0]).toEqual(['initialize', { fontSize: 12 }, true, true]);
    expect(s.sync.getState().ready).toBe(true);
  });
});

describe('reports to the session', () => {
  it.each([
    ['an update is required', { errorCode: 'app_update_required', error: 'Update Zest' }, 'updateRequired'],
    [
      'the key was rejected',
      { errorCode: 'auth', error: 'The API key is invalid, expired, or revoked' },
      'invalidApiKey',
    ],
  ] as const)('ends the session when the view says %s', async (_name, patch, flag) => {
    const s = setup();
    await started(s);
    const first = s.last();
    first.emit({ phase: 'error', ...patch });
    expect(s.session.connectionState[flag]).toBe(true);
    expect(s.session.capture()).toBeNull();
    // The ended session's controller is gone, and its last view is not left on show.
    expect(first.disposed).toBe(true);
    expect(s.sync.getState()).toMatchObject({ view: INITIAL_PREFERENCE_SYNC_VIEW, ready: false });
  });

  it('answers stale when the controller comes up blocked by a required update', async () => {
    const s = setup();
    await connect(s, A);
    const first = s.last();
    first.view = { ...IDLE_VIEW, phase: 'error', errorCode: 'app_update_required', error: 'Update Zest' };
    expect(await s.sync.initialize(s.pad.snapshot(), true, false)).toBe('stale');
    expect(s.session.connectionState.updateRequired).toBe(true);
    expect(first.disposed).toBe(true);
  });

  it('leaves the session alone for other failures, and shows them', async () => {
    const s = setup();
    await started(s);
    s.last().emit({ phase: 'error', error: 'Cloud preferences changed on another device', conflict: true });
    expect(s.session.connected).toBe(true);
    expect(s.sync.categoryState()).toEqual({
      phase: 'conflict',
      error: 'Cloud preferences changed on another device',
      lastSavedAt: null,
    });
  });

  it('reports a rejected key from an explicit action and keeps no category error for the ended session', async () => {
    const s = setup();
    await started(s);
    s.sync.setActionError(authFailure);
    expect(s.session.invalidApiKey).toBe(true);
    expect(s.sync.getState().categoryError).toBeNull();
  });

  it('shows an action failure only while its token is current', async () => {
    const s = setup();
    await started(s);
    const token = s.session.capture();
    s.sync.setActionError(new Error('Later'), { ...token!, generation: token!.generation - 1 });
    expect(s.sync.getState().categoryError).toBeNull();
    s.sync.setActionError(new Error('Now'), token);
    expect(s.sync.getState().categoryError).toBe('Now');
    s.sync.clearActionError();
    expect(s.sync.getState().categoryError).toBeNull();
  });
});

describe('catch-up', () => {
  it.each([
    ['the window gains focus', (s: Setup) => s.attention.focus()],
    ['the document becomes visible', (s: Setup) => s.attention.visible()],
    ['the interval passes', (s: Setup) => s.attention.tick()],
  ])('reads the record and applies another machine’s changes when %s', async (_name, trigger) => {
    const s = setup();
    await started(s);
    const controller = s.last();
    controller.onReconcile = () => controller.options.preferenceMutation.setPreferences({ fontSize: 18 }, () => true);
    controller.calls.length = 0;
    trigger(s);
    await flush();
    expect(controller.calls).toEqual([['reconcile', undefined]]);
    expect(s.pad.applied).toEqual([{ fontSize: 18 }]);
    expect(s.attention.interval?.ms).toBe(PREFERENCE_CATCH_UP_INTERVAL_MS);
  });

  it.each([
    ['the category is off', (s: Setup) => void (s.category.on = false)],
    ['the session is offline', (s: Setup) => s.net.set(false)],
    ['the key was rejected', (s: Setup) => void s.session.reportAuthFailure(authFailure, s.session.capture())],
  ])('does nothing while %s', async (_name, arrange) => {
    const s = setup();
    await started(s);
    arrange(s);
    await flush();
    const controller = s.controllers[0]!;
    const reconciles = controller.calls.filter((c) => c[0] === 'reconcile').length;
    s.attention.focus();
    await flush();
    expect(controller.calls.filter((c) => c[0] === 'reconcile')).toHaveLength(reconciles);
  });

  it('runs one catch-up at a time and reports a rejected key', async () => {
    const s = setup();
    await started(s);
    const controller = s.last();
    const gate = controller.hold('reconcile');
    controller.fail('reconcile', authFailure);
    s.attention.focus();
    s.attention.tick();
    await flush();
    expect(controller.calls.filter((c) => c[0] === 'reconcile')).toHaveLength(2);
    gate.resolve(undefined);
    await flush();
    expect(s.session.invalidApiKey).toBe(true);
  });

  it('stops listening when the runtime goes away', async () => {
    const s = setup();
    await started(s);
    s.sync.dispose();
    expect(s.attention.focusListeners.size + s.attention.visibleListeners.size).toBe(0);
    expect(s.attention.interval).toBeNull();
    expect(s.last().disposed).toBe(true);
  });
});

describe('persistence', () => {
  it('drops a save that waited in the chain while its controller was thrown away', async () => {
    const s = setup();
    await started(s);
    const old = s.last();
    s.store.readGate = deferred<undefined>();
    const saving = old.options.persistence.save({ pending: { desired: { fontSize: 9 } as never, dirtyPaths: ['x'] } });
    await flush();
    await connect(s, B);
    const gate = s.store.readGate;
    s.store.readGate = null;
    gate.resolve(undefined);
    await saving;
    await flush();
    expect(s.store.value.accounts[A]).toBeUndefined();
  });

  it('fails a save the core refused without breaking the chain', async () => {
    const s = setup();
    await started(s);
    const { persistence } = s.last().options;
    s.store.answer = false;
    await expect(persistence.save({})).rejects.toThrow(PREFERENCE_STATE_NOT_SAVED);
    s.store.answer = true;
    await persistence.save({ acknowledged: { revision: 'r1' } as never });
    expect(s.store.value.accounts[A]).toEqual({ acknowledged: { revision: 'r1' } });
  });

  it('keeps nothing on the device in a build without cloud features', async () => {
    const s = setup({ hasCloudFeature: false });
    s.store.value.accounts[A] = { acknowledged: { revision: 'r1' } as never };
    await started(s);
    const { persistence } = s.last().options;
    expect(s.last().loaded).toEqual({});
    await persistence.save({ acknowledged: { revision: 'r2' } as never });
    expect(s.store.writes).toBe(0);
  });

  it('loads the empty state for a binding without an account', async () => {
    const s = setup();
    s.store.value.accounts[A] = { acknowledged: { revision: 'r1' } as never };
    await s.sync.initialize(s.pad.snapshot(), false, false);
    expect(s.last().loaded).toEqual({});
  });
});

describe('actions', () => {
  it.each([
    ['an error', { error: 'Cloud said no' }, 'Cloud said no'],
    ['offline', { offline: true }, PREFERENCES_NOT_RECONCILED],
    ['nothing wrong', {}, null],
  ])('reconcile with a view showing %s', async (_name, patch, thrown) => {
    const s = setup();
    await started(s);
    const controller = s.last();
    controller.onReconcile = () => {
      controller.view = { ...controller.view, ...patch };
      return Promise.resolve();
    };
    const run = s.sync.reconcile(false);
    if (thrown === null) await expect(run).resolves.toBeUndefined();
    else await expect(run).rejects.toThrow(thrown);
  });

  it('retry clears the category error on success and sets it on failure', async () => {
    const s = setup();
    await started(s);
    s.sync.setActionError(new Error('Earlier'));
    await s.sync.retry();
    expect(s.sync.getState().categoryError).toBeNull();
    s.last().fail('retry', new Error('Still failing'));
    await expect(s.sync.retry()).rejects.toThrow('Still failing');
    expect(s.sync.getState().categoryError).toBe('Still failing');
  });

  it('setEnabled hands the controller the local write when turned on, and shows a failure', async () => {
    const s = setup();
    await started(s);
    const controller = s.last();
    s.pad.fontSize = 16;
    await s.sync.setEnabled(true);
    expect(controller.calls.at(-1)).toEqual(['setEnabled', true, { fontSize: 16 }]);
    controller.fail('setEnabled', new Error('No'));
    await expect(s.sync.setEnabled(false)).rejects.toThrow('No');
    expect(s.sync.getState().categoryError).toBe('No');
  });

  it('passes local changes on only while the category is on', async () => {
    const s = setup();
    await started(s);
    s.category.on = false;
    s.sync.onLocalPreferencesChanged({ fontSize: 13 });
    s.category.on = true;
    s.sync.onLocalPreferencesChanged({ fontSize: 14 });
    expect(s.last().calls.filter((c) => c[0] === 'setLocalPreferences')).toEqual([
      ['setLocalPreferences', { fontSize: 14 }],
    ]);
  });

  it('reconciles a newly verified generation once', async () => {
    const s = setup();
    await started(s);
    const controller = s.last();
    const reconciles = () => controller.calls.filter((c) => c[0] === 'reconcile').length;
    const before = reconciles();
    await s.sync.reconcileCurrentGeneration();
    expect(reconciles()).toBe(before);
  });

  it('quiesces for a reset: the controller is disposed and nothing it saves lands', async () => {
    const s = setup();
    await started(s);
    const controller = s.last();
    await s.sync.quiesceForReset();
    expect(controller.names().slice(-2)).toEqual(['dispose', 'waitForIdle']);
    await controller.options.persistence.save({ acknowledged: { revision: 'r9' } as never });
    expect(s.store.value.accounts[A]).toBeUndefined();
  });
});

describe('category state', () => {
  const view = (patch: Partial<PreferenceSyncView>): PreferenceSyncView => ({ ...IDLE_VIEW, ...patch });
  it.each([
    ['a category error wins', view({ saving: true }), 'Failed', { phase: 'error', error: 'Failed' }],
    [
      'conflict',
      view({ conflict: true, error: 'Changed elsewhere' }),
      null,
      { phase: 'conflict', error: 'Changed elsewhere' },
    ],
    ['view error', view({ error: 'Bad' }), null, { phase: 'error', error: 'Bad' }],
    ['saving', view({ saving: true, pending: true }), null, { phase: 'saving', error: null }],
    ['pending', view({ pending: true, offline: true }), null, { phase: 'pending', error: null }],
    ['offline', view({ offline: true, revision: 'r1' }), null, { phase: 'offline', error: null }],
    ['saved', view({ revision: 'r1' }), null, { phase: 'saved', error: null }],
    ['idle', view({}), null, { phase: 'idle', error: null }],
  ])('%s', (_name, v, categoryError, expected) => {
    expect(preferenceCategoryState(v, categoryError)).toEqual({ ...expected, lastSavedAt: null });
  });

  it('reports the view’s update time as the last save', () => {
    expect(preferenceCategoryState(view({ updatedAt: '2026-12-17T12:00:00Z' }), null)).toEqual({
      phase: 'saved',
      error: null,
      lastSavedAt: '2026-12-17T12:00:00Z',
    });
  });
});
