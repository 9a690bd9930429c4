import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AppCompatibility } from '../../model/appCompatibility';
import { createToastStore, type ToastStore } from '../toast';
import {
  createAppCompatibilityRuntime,
  refreshWhenUpdateRequired,
  requireCompatibleApp,
  UPDATE_AVAILABLE_TOAST_ID,
  UPDATE_REQUIRED_TOAST_ID,
} from './compatibility';

const PAGE = 'https://zest.example.test/update';

const record = (over: Partial<AppCompatibility>): AppCompatibility => ({
  app: 'zest',
  appName: 'Zest',
  compatible: true,
  updateState: 'available',
  currentVersion: '1.4.0',
  minimumVersion: '1.2.0',
  latestVersion: '1.5.0',
  download: null,
  ...over,
});

function setup() {
  const toasts: ToastStore = createToastStore();
  const answers: (AppCompatibility | null | Error)[] = [];
  const opened: string[] = [];
  const runtime = createAppCompatibilityRuntime({
    check: async () => {
      const next = answers.shift();
      if (next instanceof Error) throw next;
      return next ?? null;
    },
    openUrl: async (url) => {
      opened.push(url);
    },
    updatePageUrl: PAGE,
    notify: (toast) => void toasts.notify(toast),
    dismiss: (id) => void toasts.dismiss(id),
  });
  const shown = () =>
    toasts.getSnapshot().map((t) => ({ id: t.id, title: t.title, message: t.message, duration: t.duration }));
  return { toasts, answers, opened, runtime, shown };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('app compatibility', () => {
  it('a required update blocks, stays until dismissed, and its buttons open the update page and the download', async () => {
    const s = setup();
    s.answers.push(
      record({
        compatible: false,
        updateState: 'required',
        minimumVersion: '1.5.0',
        latestVersion: null,
        download: { direct: true, label: 'Installer', url: 'https://dl.zest.example.test/z.exe' },
      }),
    );
    expect(await s.runtime.refresh()).toBe(false);
    expect(s.runtime.getState().required?.minimumVersion).toBe('1.5.0');
    expect(s.runtime.getState().available).toBeNull();
    expect(s.shown()).toEqual([
      {
        id: UPDATE_REQUIRED_TOAST_ID,
        title: 'Zest update required',
        message: 'Installed 1.4.0. Minimum 1.5.0, latest unknown. Local editing still works.',
        duration: Number.POSITIVE_INFINITY,
      },
    ]);
    await vi.advanceTimersByTimeAsync(60000);
    expect(s.shown()).toHaveLength(1);

    s.toasts.invoke(UPDATE_REQUIRED_TOAST_ID, 0);
    s.answers.push(s.runtime.getState().required);
    await s.runtime.refresh();
    expect(s.shown()).toEqual([]);
    s.answers.push({ ...s.runtime.getState().required!, latestVersion: '1.6.0' });
    await s.runtime.refresh();
    s.toasts.invoke(UPDATE_REQUIRED_TOAST_ID, 1);
    expect(s.opened).toEqual([PAGE, 'https://dl.zest.example.test/z.exe']);

    // A failed or unusable check keeps the block.
    s.answers.push(new Error('The compatibility check failed'), null);
    expect(await s.runtime.refresh()).toBe(false);
    expect(await s.runtime.refresh()).toBe(false);
    await expect(requireCompatibleApp(s.runtime)).rejects.toMatchObject({
      code: 'app_update_required',
      status: 403,
      message: 'Install the current Zest release to use online features.',
    });
  });

  it('an available update shows for 8 s, is not shown again unchanged, and is shown again for a newer release', async () => {
    const s = setup();
    s.answers.push(record({ currentVersion: null }));
    expect(await s.runtime.refresh()).toBe(true);
    expect(s.shown()).toEqual([
      {
        id: UPDATE_AVAILABLE_TOAST_ID,
        title: 'Zest update available',
        message: 'Zest 1.5.0 is available. You have unknown.',
        duration: 8000,
      },
    ]);
    s.toasts.dismiss(UPDATE_AVAILABLE_TOAST_ID);
    s.answers.push(record({ currentVersion: null }));
    await s.runtime.refresh();
    expect(s.shown()).toEqual([]);
    expect(s.runtime.getState().available).not.toBeNull();

    s.answers.push(record({ currentVersion: null, latestVersion: null }));
    await s.runtime.refresh();
    expect(s.shown().map((t) => t.message)).toEqual(['Zest current is available. You have unknown.']);
    s.toasts.invoke(UPDATE_AVAILABLE_TOAST_ID, 1);
    expect(s.opened).toEqual([PAGE]);
  });

  it('withdraws the notice when the record goes away, without remembering it as dismissed', async () => {
    const s = setup();
    const required = record({ compatible: false, updateState: 'required' });
    s.answers.push(required, record({ updateState: 'none' }), required);
    await s.runtime.refresh();
    expect(await s.runtime.refresh()).toBe(true);
    expect(s.runtime.getState()).toEqual({ required: null, available: null });
    expect(s.shown()).toEqual([]);
    await s.runtime.refresh();
    expect(s.shown().map((t) => t.id)).toEqual([UPDATE_REQUIRED_TOAST_ID]);
  });

  it('a required update replaces the available notice', async () => {
    const s = setup();
    s.answers.push(record({}), record({ updateState: 'required', compatible: false }));
    await s.runtime.refresh();
    await s.runtime.refresh();
    expect(s.shown().map((t) => t.id)).toEqual([UPDATE_REQUIRED_TOAST_ID]);
  });

  it('a late answer of an older check does not undo a newer one', async () => {
    let release!: (value: AppCompatibility) => void;
    const calls: Promise<AppCompatibility>[] = [
      new Promise((resolve) => (release = resolve)),
      Promise.resolve(record({ updateState: 'none' })),
    ];
    const runtime = createAppCompatibilityRuntime({
      check: () => calls.shift()!,
      openUrl: async () => undefined,
      updatePageUrl: PAGE,
      notify: () => undefined,
      dismiss: () => undefined,
    });
    const older = runtime.refresh();
    await runtime.refresh();
    release(record({ updateState: 'required', compatible: false }));
    expect(await older).toBe(true);
    expect(runtime.getState().required).toBeNull();
  });

  it('checks again when the cloud session learns that an update is required', () => {
    const listeners: (() => void)[] = [];
    const session = {
      connectionState: {} as { updateRequired?: boolean },
      subscribe: (listener: () => void) => {
        listeners.push(listener);
        return () => undefined;
      },
    };
    const refresh = vi.fn(async () => true);
    refreshWhenUpdateRequired({ refresh }, session);
    const change = (updateRequired?: boolean) => {
      session.connectionState = updateRequired === undefined ? {} : { updateRequired };
      for (const listener of listeners) listener();
    };
    change(true);
    change(true);
    change();
    change(true);
    expect(refresh).toHaveBeenCalledTimes(2);
  });
});
