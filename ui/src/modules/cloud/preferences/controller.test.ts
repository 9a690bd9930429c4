import { describe, expect, it } from 'vitest';
import { classifyCloudError, CloudError } from '../../../model/cloudError';
import {
  type CloudPreferenceRecord,
  type CloudPreferenceWrite,
  clonePreferenceRecord,
  clonePreferenceWrite,
  isPreferenceWrite,
  type PreferenceWriteRequest,
} from '../../../model/preferenceShape';
import type { PreferenceSyncState } from '../../../model/preferenceSyncStore';
import { FakeConnectivity } from '../../../test/fakeCloudBridge';
import { editWrite, everySlotPreferenceWrite } from '../../../test/preferenceFixtures';
import {
  createPreferenceSyncController,
  PREFERENCE_CONFLICT_MESSAGE,
  PREFERENCE_STATE_LOAD_FAILED,
  PREFERENCE_SYNC_DISPOSED,
  type PreferenceSyncCloud,
  type PreferenceSyncView,
} from './controller';

const BASE = everySlotPreferenceWrite();

const appearanceOf = (write: CloudPreferenceWrite | null | undefined) => write?.appearance;

interface Gate {
  arrived: Promise<void>;
  release(): void;
}

function deferred() {
  let resolve: (value: undefined) => void = () => undefined;
  const promise = new Promise<undefined>((settle) => {
    resolve = settle;
  });
  return { promise, resolve };
}

function gate(): Gate & { enter(): Promise<void> } {
  const arrived = deferred();
  const released = deferred();
  return {
    arrived: arrived.promise,
    release: () => released.resolve(undefined),
    enter: () => {
      arrived.resolve(undefined);
      return released.promise;
    },
  };
}

/** What the service does with the next write, before it checks the precondition. */
type PutStep =
  | { hold: ReturnType<typeof gate> }
  | { otherMachine: Record<string, unknown> }
  | { storeThenConflict: true }
  | { fail: Error };

/**
 * The preference record as the service keeps it: one record per account, a new revision on every
 * stored write, and a 409 when the precondition names another revision. Scripted steps make it
 * hold a write, let another machine write first, or fail.
 */
class FakePreferenceService implements PreferenceSyncCloud {
  record: CloudPreferenceRecord | null = null;
  readonly log: string[] = [];
  readonly puts: PreferenceWriteRequest[] = [];
  readonly putScript: PutStep[] = [];
  readonly readFailures: Error[] = [];
  readonly readHolds: ReturnType<typeof gate>[] = [];
  private revisions = 0;

  store(write: CloudPreferenceWrite): CloudPreferenceRecord {
    this.revisions += 1;
    const second = String(this.revisions).padStart(2, '0');
    this.record = {
      ...clonePreferenceWrite(write),
      revision: `r${this.revisions}`,
      updatedAt: `2026-03-01T10:00:${second}.000Z`,
    };
    return clonePreferenceRecord(this.record);
  }

  /** Another machine changes some appearance members on top of the stored record. */
  otherMachine(appearance: Record<string, unknown>) {
    this.store(editWrite(this.record ?? BASE, appearance));
  }

  async getPreferenceRecord(): Promise<CloudPreferenceRecord | null> {
    this.log.push('read');
    await this.readHolds.shift()?.enter();
    const failure = this.readFailures.shift();
    if (failure !== undefined) throw failure;
    return this.record && clonePreferenceRecord(this.record);
  }

  async putPreference(request: PreferenceWriteRequest): Promise<CloudPreferenceRecord> {
    this.log.push('put');
    this.puts.push(structuredClone(request));
    const step = this.putScript.shift();
    if (step && 'hold' in step) await step.hold.enter();
    if (step && 'otherMachine' in step) this.otherMachine(step.otherMachine);
    if (step && 'fail' in step) throw step.fail;
    if (step && 'storeThenConflict' in step) {
      this.store(request.resource);
      throw conflict();
    }
    const { precondition } = request;
    const holds =
      precondition.kind === 'create' ? this.record === null : this.record?.revision === precondition.revision;
    if (!holds) throw conflict();
    return this.store(request.resource);
  }
}

const conflict = () => classifyCloudError(409, { message: 'The preference record has a newer revision' });

interface SetupOptions {
  /** The record the service holds before the controller starts. */
  remote?: CloudPreferenceWrite;
  saved?: PreferenceSyncState | (() => Promise<PreferenceSyncState>);
  online?: boolean;
  paused?: boolean;
}

function setup(options: SetupOptions = {}) {
  const service = new FakePreferenceService();
  if (options.remote) service.store(options.remote);
  const network = new FakeConnectivity();
  network.online = options.online ?? true;
  const saves: PreferenceSyncState[] = [];
  const device = { failSaves: false, padFailure: null as Error | null };
  const applied: CloudPreferenceWrite[] = [];
  const currentTests: (() => boolean)[] = [];
  const { saved } = options;
  const controller = createPreferenceSyncController({
    cloud: service,
    connectivity: network,
    persistence: {
      load: () => (typeof saved === 'function' ? saved() : Promise.resolve(structuredClone(saved ?? {}))),
      save: (state) => {
        if (device.failSaves) return Promise.reject(new Error('Disk full'));
        saves.push(structuredClone(state));
        return Promise.resolve();
      },
    },
    preferenceMutation: {
      setPreferences: (write, isCurrent) => {
        if (device.padFailure) return Promise.reject(device.padFailure);
        applied.push(write);
        currentTests.push(isCurrent);
        return Promise.resolve(true);
      },
    },
    paused: options.paused ?? false,
  });
  const views: PreferenceSyncView[] = [];
  controller.subscribe((view) => views.push(view));
  const lastSave = () => saves.at(-1);
  return { service, network, controller, saves, lastSave, device, applied, currentTests, views };
}

type Setup = ReturnType<typeof setup>;

/** Started against a service that already holds `BASE` as r1, and idle. */
async function synced(options: SetupOptions = {}): Promise<Setup> {
  const s = setup({ remote: BASE, ...options });
  await s.controller.initialize({ local: BASE, enabled: true });
  await s.controller.waitForIdle();
  s.service.log.length = 0;
  return s;
}

const view = (s: Setup) => s.controller.getViewState();

describe('initialization', () => {
  it('reads the record, hands it to the pad and settles idle on its revision', async () => {
    const s = setup({ remote: editWrite(BASE, { opacity: 60 }) });
    await s.controller.initialize({ local: BASE, enabled: true });
    await s.controller.waitForIdle();
    expect(s.service.log).toEqual(['read']);
    expect(appearanceOf(s.applied.at(-1))?.opacity).toBe(60);
    expect(view(s)).toMatchObject({ phase: 'idle', pending: false, revision: 'r1', error: null });
    expect(s.lastSave()).toEqual({ acknowledged: s.service.record });
  });

  it.each([
    { name: 'first start after a reset', suppressInitialWrite: true, puts: [] },
    { name: 'ordinary first start', suppressInitialWrite: false, puts: [{ kind: 'create' }] },
  ])('with no record on the service, $name', async ({ suppressInitialWrite, puts }) => {
    const s = setup();
    await s.controller.initialize({ local: BASE, enabled: true, suppressInitialWrite });
    await s.controller.waitForIdle();
    expect(s.service.puts.map((put) => put.precondition)).toEqual(puts);
  });

  it('after a reset writes nothing until the user really changes something, then creates the record', async () => {
    const s = setup();
    await s.controller.initialize({ local: BASE, enabled: true, suppressInitialWrite: true });
    await s.controller.setLocalPreferences(BASE);
    await s.controller.retry();
    await s.controller.waitForIdle();
    expect(s.service.puts).toEqual([]);
    expect(view(s).phase).toBe('idle');

    const changed = editWrite(BASE, { fontSize: 18 });
    await s.controller.setLocalPreferences(changed);
    await s.controller.waitForIdle();
    expect(s.service.puts).toEqual([{ resource: changed, precondition: { kind: 'create' } }]);
    expect(view(s)).toMatchObject({ phase: 'idle', revision: 'r1' });
  });

  it('offline: shows offline, and on reconnect reads the record before it writes', async () => {
    const acknowledged = { ...BASE, revision: 'r1', updatedAt: '2026-03-01T10:00:01.000Z' };
    const s = setup({ remote: BASE, online: false, saved: { acknowledged } });
    s.service.otherMachine({ opacity: 40 });
    await s.controller.initialize({ local: BASE, enabled: true });
    await s.controller.waitForIdle();
    expect(view(s)).toMatchObject({ phase: 'offline', offline: true, revision: 'r1' });

    await s.controller.setLocalPreferences(editWrite(BASE, { fontColor: '#ff0000' }));
    await s.controller.waitForIdle();
    expect(view(s)).toMatchObject({ phase: 'pending', offline: true });
    expect(s.lastSave()?.pending?.dirtyPaths).toEqual(['appearance.fontColor']);
    expect(s.service.log).toEqual([]);

    s.network.set(true);
    await s.controller.waitForIdle();
    expect(s.service.log).toEqual(['read', 'put']);
    expect(s.service.puts[0]?.precondition).toEqual({ kind: 'match', revision: 'r2' });
    expect(appearanceOf(s.service.record)).toMatchObject({ opacity: 40, fontColor: '#ff0000' });
    expect(view(s)).toMatchObject({ phase: 'idle', offline: false, revision: 'r3' });
  });

  it('takes saved pending changes as local and pushes them on top of the current record', async () => {
    const acknowledged = { ...BASE, revision: 'r1', updatedAt: '2026-03-01T10:00:01.000Z' };
    const desired = editWrite(BASE, { fontFamily: 'Lora' });
    const s = setup({
      remote: BASE,
      saved: { acknowledged, pending: { desired, dirtyPaths: ['appearance.fontFamily'] } },
    });
    s.service.otherMachine({ alwaysOnTop: true });
    await s.controller.initialize({ local: BASE, enabled: true });
    await s.controller.waitForIdle();
    expect(appearanceOf(s.service.record)).toMatchObject({ fontFamily: 'Lora', alwaysOnTop: true });
    expect(appearanceOf(s.applied.at(-1))).toMatchObject({ fontFamily: 'Lora', alwaysOnTop: true });
    expect(s.service.puts).toHaveLength(1);
  });

  it.each([
    {
      name: 'a newer saved format',
      failure: new CloudError({
        status: 426,
        code: 'app_update_required',
        message: 'Saved cloud preference state requires a newer version of Zest',
      }),
      error: 'Saved cloud preference state requires a newer version of Zest',
      errorCode: 'app_update_required',
    },
    {
      name: 'a storage failure',
      failure: new Error('database is locked'),
      error: PREFERENCE_STATE_LOAD_FAILED,
      errorCode: null,
    },
    {
      name: 'a saved state of the wrong shape',
      failure: null,
      error: 'Invalid saved cloud preference state',
      errorCode: 'validation',
    },
  ])('a load failure ($name) stops all cloud work for the controller', async ({ failure, error, errorCode }) => {
    const s = setup({
      remote: BASE,
      saved: () => (failure ? Promise.reject(failure) : Promise.resolve({ pending: { dirtyPaths: [] } } as never)),
    });
    await s.controller.initialize({ local: BASE, enabled: true });
    await s.controller.setLocalPreferences(editWrite(BASE, { fontSize: 20 }));
    await s.controller.waitForIdle();
    expect(view(s)).toMatchObject({ phase: 'error', error, errorCode, offline: false });
    await expect(s.controller.reconcile()).rejects.toMatchObject({ message: error });
    await expect(s.controller.retry()).rejects.toMatchObject({ message: error });
    expect(s.service.log).toEqual([]);
    expect(s.saves).toEqual([]);
  });
});

describe('writing', () => {
  it('a font size changed while a colour write is in flight is written next, on the new revision', async () => {
    const s = await synced();
    const held = gate();
    s.service.putScript.push({ hold: held });
    const colour = editWrite(BASE, { fontColor: '#0000ff' });
    await s.controller.setLocalPreferences(colour);
    await held.arrived;
    expect(view(s)).toMatchObject({ phase: 'saving', saving: true, pending: true });

    const both = editWrite(colour, { fontSize: 22 });
    await s.controller.setLocalPreferences(both);
    held.release();
    await s.controller.waitForIdle();

    expect(s.service.puts).toEqual([
      { resource: colour, precondition: { kind: 'match', revision: 'r1' } },
      { resource: both, precondition: { kind: 'match', revision: 'r2' } },
    ]);
    expect(view(s)).toMatchObject({ phase: 'idle', pending: false, revision: 'r3' });
    expect(s.lastSave()).toEqual({ acknowledged: s.service.record });
  });

  it('a burst of changes during a write costs exactly two writes', async () => {
    const s = await synced();
    const held = gate();
    s.service.putScript.push({ hold: held });
    await s.controller.setLocalPreferences(editWrite(BASE, { opacity: 80 }));
    await held.arrived;
    for (let opacity = 79; opacity >= 60; opacity -= 1) {
      await s.controller.setLocalPreferences(editWrite(BASE, { opacity }));
    }
    held.release();
    await s.controller.waitForIdle();
    expect(s.service.puts.map((put) => put.resource.appearance.opacity)).toEqual([80, 60]);
    expect(appearanceOf(s.service.record)?.opacity).toBe(60);
  });

  it('a change undone during the write is written back', async () => {
    const s = await synced();
    const held = gate();
    s.service.putScript.push({ hold: held });
    await s.controller.setLocalPreferences(editWrite(BASE, { transparent: true }));
    await held.arrived;
    await s.controller.setLocalPreferences(BASE);
    held.release();
    await s.controller.waitForIdle();
    expect(s.service.puts.map((put) => put.resource.appearance.transparent)).toEqual([true, false]);
    expect(view(s)).toMatchObject({ phase: 'idle', pending: false });
  });

  it('a save failure just before a write stops the pump; the next change writes again', async () => {
    const s = await synced();
    s.device.failSaves = true;
    await s.controller.setLocalPreferences(editWrite(BASE, { syntaxTheme: 'nord' }));
    await s.controller.waitForIdle();
    expect(s.service.puts).toEqual([]);
    expect(view(s)).toMatchObject({ phase: 'error', error: 'Disk full', pending: true, saving: false, offline: false });

    s.device.failSaves = false;
    await s.controller.setLocalPreferences(editWrite(BASE, { syntaxTheme: 'nord', fontSize: 16 }));
    await s.controller.waitForIdle();
    expect(s.service.puts).toHaveLength(1);
    expect(view(s)).toMatchObject({ phase: 'idle', error: null });
  });

  it('writes nothing while paused and catches up on resume', async () => {
    const s = await synced();
    s.controller.pause();
    await s.controller.setLocalPreferences(editWrite(BASE, { fontSize: 12 }));
    await s.controller.reconcile();
    await s.controller.waitForIdle();
    expect(s.service.log).toEqual([]);
    expect(view(s).phase).toBe('pending');

    await s.controller.reconcile({ allowPaused: true });
    expect(s.service.log).toEqual(['read']);

    s.controller.resume();
    await s.controller.waitForIdle();
    expect(s.service.log).toEqual(['read', 'put']);
    expect(view(s).phase).toBe('idle');
  });

  it('a change made while a read runs is kept on top of what the read brought', async () => {
    const s = await synced();
    s.service.otherMachine({ opacity: 35 });
    const held = gate();
    s.service.readHolds.push(held);
    const reconciled = s.controller.reconcile();
    await held.arrived;
    const changed = s.controller.setLocalPreferences(editWrite(BASE, { fontSize: 17 }));
    held.release();
    await Promise.all([reconciled, changed]);
    await s.controller.waitForIdle();
    expect(s.service.log).toEqual(['read', 'put']);
    const both = editWrite(BASE, { opacity: 35, fontSize: 17 });
    expect(s.service.record && clonePreferenceWrite(s.service.record)).toEqual(both);
    expect(s.applied.at(-1)).toEqual(both);
  });

  it('a failed read is paid back with a reread before the next write', async () => {
    const s = await synced();
    s.service.readFailures.push(classifyCloudError(null, {}, 'The Zest request timed out'));
    await expect(s.controller.reconcile()).rejects.toMatchObject({ code: 'retryable' });
    expect(view(s)).toMatchObject({ phase: 'error', offline: true });
    s.service.otherMachine({ opacity: 20 });
    await s.controller.setLocalPreferences(editWrite(BASE, { fontSize: 12 }));
    await s.controller.waitForIdle();
    expect(s.service.log).toEqual(['read']);

    s.network.set(false);
    s.network.set(true);
    await s.controller.waitForIdle();
    expect(s.service.log).toEqual(['read', 'read', 'put']);
    expect(appearanceOf(s.service.record)).toMatchObject({ opacity: 20, fontSize: 12 });
    expect(view(s)).toMatchObject({ phase: 'idle', offline: false, error: null });
  });
});

describe('conflicts', () => {
  it("another machine's change and this one's both survive a 409", async () => {
    const s = await synced();
    s.service.otherMachine({ opacity: 40 });
    const mine = editWrite(BASE, {}, { palette: 'CmdOrCtrl+Shift+KeyY' });
    await s.controller.setLocalPreferences(mine);
    await s.controller.waitForIdle();

    expect(s.service.log).toEqual(['put', 'read', 'put']);
    expect(s.service.puts[1]?.precondition).toEqual({ kind: 'match', revision: 'r2' });
    const merged = editWrite(BASE, { opacity: 40 }, { palette: 'CmdOrCtrl+Shift+KeyY' });
    expect(s.service.record && clonePreferenceWrite(s.service.record)).toEqual(merged);
    expect(s.applied.at(-1)).toEqual(merged);
    expect(view(s)).toMatchObject({ phase: 'idle', conflict: false, revision: 'r3' });
  });

  it('two conflicts in a row stop with a conflict until retry, which writes on top of both', async () => {
    const s = await synced();
    s.service.putScript.push({ otherMachine: { opacity: 40 } }, { otherMachine: { fontFamily: 'Lora' } });
    await s.controller.setLocalPreferences(editWrite(BASE, { fontSize: 24 }));
    await s.controller.waitForIdle();

    expect(s.service.log).toEqual(['put', 'read', 'put', 'read']);
    expect(view(s)).toMatchObject({
      phase: 'conflict',
      conflict: true,
      errorCode: 'conflict',
      error: PREFERENCE_CONFLICT_MESSAGE,
      pending: true,
      saving: false,
    });
    // The pad now shows both other machines' changes under its own.
    const shown = s.applied.at(-1)!;
    expect(shown.appearance).toMatchObject({ opacity: 40, fontFamily: 'Lora', fontSize: 24 });
    await s.controller.setLocalPreferences(editWrite(shown, { fontSize: 25 }));
    await s.controller.waitForIdle();
    expect(s.service.puts).toHaveLength(2);

    await s.controller.retry();
    expect(view(s)).toMatchObject({ phase: 'idle', conflict: false, error: null, errorCode: null });
    expect(appearanceOf(s.service.record)).toMatchObject({ opacity: 40, fontFamily: 'Lora', fontSize: 25 });
  });

  it('a 409 for a write the service did store is taken as the acknowledgement, even on the second try', async () => {
    const s = await synced();
    s.service.putScript.push({ otherMachine: { opacity: 55 } }, { storeThenConflict: true });
    await s.controller.setLocalPreferences(editWrite(BASE, { googleFonts: ['Lora'] }));
    await s.controller.waitForIdle();
    expect(s.service.log).toEqual(['put', 'read', 'put', 'read']);
    expect(view(s)).toMatchObject({ phase: 'idle', pending: false, conflict: false, revision: 'r3', error: null });
    expect(appearanceOf(s.service.record)).toMatchObject({ opacity: 55, googleFonts: ['Lora'] });
    expect(s.lastSave()).toEqual({ acknowledged: s.service.record });
  });

  it('a failed reread after a 409 keeps the change and rereads before the next write', async () => {
    const s = await synced();
    s.service.otherMachine({ opacity: 30 });
    s.service.readFailures.push(classifyCloudError(503, {}));
    await s.controller.setLocalPreferences(editWrite(BASE, { fontSize: 10 }));
    await s.controller.waitForIdle();
    expect(view(s)).toMatchObject({ phase: 'error', pending: true, errorCode: null });

    await s.controller.setLocalPreferences(editWrite(BASE, { fontSize: 11 }));
    await s.controller.waitForIdle();
    expect(s.service.log).toEqual(['put', 'read']);

    await s.controller.retry();
    expect(s.service.log).toEqual(['put', 'read', 'read', 'put']);
    expect(appearanceOf(s.service.record)).toMatchObject({ opacity: 30, fontSize: 11 });
  });
});

describe('failed writes', () => {
  const later = editWrite(BASE, { fontSize: 26 });

  it.each([
    {
      name: 'a 5xx answer',
      failure: classifyCloudError(503, { message: 'Service unavailable' }),
      expected: { phase: 'error', error: 'Service unavailable', errorCode: null, offline: false },
      nextChangeWrites: true,
    },
    {
      name: 'a transport failure',
      failure: classifyCloudError(null, {}, 'The Zest request failed'),
      expected: { phase: 'error', error: 'The Zest request failed', errorCode: null, offline: true },
      nextChangeWrites: true,
    },
    {
      name: 'a plain fetch failure',
      failure: new TypeError('Failed to fetch'),
      expected: { phase: 'error', error: 'Failed to fetch', errorCode: null, offline: true },
      nextChangeWrites: true,
    },
    {
      name: 'a rejected key',
      failure: classifyCloudError(401, { message: 'The API key is invalid' }),
      expected: { phase: 'error', error: 'The API key is invalid', errorCode: 'auth', offline: false },
      nextChangeWrites: false,
    },
    {
      name: 'a missing precondition',
      failure: classifyCloudError(428, {}),
      expected: { phase: 'error', error: 'Cloud request failed (428)', errorCode: 'precondition-required' },
      nextChangeWrites: false,
    },
    {
      name: 'a rejected value (cleared by the next change)',
      failure: classifyCloudError(422, { message: 'fontFamily is too long' }),
      expected: { phase: 'error', error: 'fontFamily is too long', errorCode: 'validation' },
      nextChangeWrites: true,
    },
  ])('$name keeps the change pending', async ({ failure, expected, nextChangeWrites }) => {
    const s = await synced();
    s.service.putScript.push({ fail: failure });
    const changed = editWrite(BASE, { fontSize: 27 });
    await s.controller.setLocalPreferences(changed);
    await s.controller.waitForIdle();
    expect(view(s)).toMatchObject({ ...expected, pending: true, saving: false, revision: 'r1' });
    expect(s.lastSave()?.pending).toEqual({ desired: changed, dirtyPaths: ['appearance.fontSize'] });

    await s.controller.setLocalPreferences(later);
    await s.controller.waitForIdle();
    expect(s.service.puts).toHaveLength(nextChangeWrites ? 2 : 1);
  });

  it('retry clears a block and writes the pending change', async () => {
    const s = await synced();
    s.service.putScript.push({ fail: classifyCloudError(401, {}) });
    await s.controller.setLocalPreferences(later);
    await s.controller.waitForIdle();
    expect(view(s).errorCode).toBe('auth');
    await s.controller.retry();
    expect(s.service.log).toEqual(['put', 'read', 'put']);
    expect(view(s)).toMatchObject({ phase: 'idle', errorCode: null, revision: 'r2' });
  });

  it('a pad that cannot take the merged record keeps the change pending and says why', async () => {
    const s = await synced();
    s.service.otherMachine({ opacity: 45 });
    s.device.padFailure = new Error('Cloud shortcuts could not be applied');
    await s.controller.setLocalPreferences(editWrite(BASE, {}, { palette: 'CmdOrCtrl+Shift+KeyY' }));
    await s.controller.waitForIdle();
    expect(s.service.log).toEqual(['put', 'read']);
    expect(view(s)).toMatchObject({
      phase: 'error',
      error: 'Cloud shortcuts could not be applied',
      offline: false,
      pending: true,
      saving: false,
    });
    expect(s.lastSave()?.pending?.dirtyPaths).toEqual(['hotkeys.palette']);

    s.device.padFailure = null;
    await s.controller.retry();
    expect(s.service.record?.hotkeys.palette).toBe('CmdOrCtrl+Shift+KeyY');
    expect(view(s)).toMatchObject({ phase: 'idle', error: null });
  });

  it('an answer that is not a record is a validation failure', async () => {
    const s = await synced();
    s.service.putPreference = () => Promise.resolve({ ok: true } as never);
    await s.controller.setLocalPreferences(later);
    await s.controller.waitForIdle();
    expect(view(s)).toMatchObject({
      errorCode: 'validation',
      error: 'Cloud preference save returned an invalid record',
      pending: true,
    });
  });
});

describe('contract', () => {
  it('rejects a value that is not a write, and everything but the quiet operations after dispose', async () => {
    const s = await synced();
    const invalid = { ...BASE, appearance: { ...BASE.appearance, fontSize: 8 } };
    expect(isPreferenceWrite(invalid)).toBe(false);
    await expect(s.controller.setLocalPreferences(invalid)).rejects.toMatchObject({
      status: 422,
      code: 'validation',
      message: 'Invalid cloud preference write',
    });

    s.controller.dispose();
    for (const operation of [
      () => s.controller.initialize({ local: BASE, enabled: true }),
      () => s.controller.setEnabled(true, BASE),
      () => s.controller.setLocalPreferences(BASE),
      () => s.controller.reconcile(),
      () => s.controller.retry(),
    ]) {
      await expect(operation()).rejects.toThrow(PREFERENCE_SYNC_DISPOSED);
    }
    s.controller.pause();
    s.controller.resume();
    await s.controller.waitForIdle();
  });

  it('a write answered after dispose reaches neither the pad nor the device', async () => {
    const s = await synced();
    const held = gate();
    s.service.putScript.push({ hold: held });
    s.service.otherMachine({ opacity: 10 });
    await s.controller.setLocalPreferences(editWrite(BASE, { fontSize: 19 }));
    await held.arrived;
    const [applied, saves] = [s.applied.length, s.saves.length];
    const views = s.views.length;
    s.controller.dispose();
    held.release();
    await s.controller.waitForIdle();
    expect(s.service.log).toEqual(['put']);
    expect([s.applied.length, s.saves.length, s.views.length]).toEqual([applied, saves, views]);
    expect(s.currentTests.every((isCurrent) => !isCurrent())).toBe(true);
  });

  it('turning the category off keeps pending changes saved and writes nothing', async () => {
    const s = await synced();
    await s.controller.setEnabled(false);
    await s.controller.setLocalPreferences(editWrite(BASE, { alwaysOnTop: true }));
    await s.controller.waitForIdle();
    expect(s.service.log).toEqual([]);
    expect(view(s)).toMatchObject({ enabled: false, phase: 'disabled' });

    await s.controller.setEnabled(true, editWrite(BASE, { alwaysOnTop: true }));
    await s.controller.waitForIdle();
    expect(appearanceOf(s.service.record)?.alwaysOnTop).toBe(true);
    expect(view(s).phase).toBe('idle');
  });

  it('subscribe hands over the current view at once and only changed views later', async () => {
    const s = await synced();
    const seen: PreferenceSyncView[] = [];
    s.controller.subscribe((v) => seen.push(v));
    expect(seen).toEqual([view(s)]);
    await s.controller.reconcile();
    expect(seen).toHaveLength(1);
  });
});
