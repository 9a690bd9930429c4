import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createToastStore, toastDuration, toastIdentity, type ToastStore } from './toastStore';
import { TOAST_PERSISTENT, type AppToastInput } from './types';

let store: ToastStore;

beforeEach(() => {
  vi.useFakeTimers();
  store = createToastStore();
});

afterEach(() => {
  vi.useRealTimers();
});

const ids = () => store.getSnapshot().map((t) => t.id);
const base: AppToastInput = { title: 'T', message: 'M' };

describe('toastDuration', () => {
  it.each<[string, Partial<AppToastInput>, number]>([
    ['an undo toast without a duration', { kind: 'undo' }, 5_000],
    ['an error toast without a duration', { kind: 'error' }, 3_000],
    ['a conflict toast without a duration', { kind: 'conflict' }, 3_000],
    ['a plain toast without a duration', {}, 3_000],
    ['a given duration', { kind: 'undo', duration: 1_234 }, 1_234],
    ['a persistent toast', { duration: TOAST_PERSISTENT }, TOAST_PERSISTENT],
    ['a zero duration', { duration: 0 }, 3_000],
    ['a negative duration', { kind: 'undo', duration: -5 }, 5_000],
    ['a NaN duration', { duration: Number.NaN }, 3_000],
  ])('gives %s its time', (_name, input, expected) => {
    expect(toastDuration(input)).toBe(expected);
  });
});

describe('toastIdentity', () => {
  it.each<[string, Partial<AppToastInput>, string | undefined]>([
    ['a given id', { id: 'x', kind: 'conflict', canonicalChord: 'Ctrl+K' }, 'x'],
    [
      'a conflict with a chord',
      { kind: 'conflict', canonicalChord: '  Ctrl+Shift+K ' },
      'shortcut-conflict-ctrl+shift+k',
    ],
    ['a conflict without a chord', { kind: 'conflict' }, undefined],
    ['a conflict with a blank chord', { kind: 'conflict', canonicalChord: '  ' }, undefined],
    ['an error with a chord', { kind: 'error', canonicalChord: 'Ctrl+K' }, undefined],
    ['an empty id', { id: '' }, undefined],
  ])('derives the id of %s', (_name, input, expected) => {
    expect(toastIdentity(input)).toBe(expected);
  });
});

describe('toast store', () => {
  it('returns the id it shows, inventing one when none is given or derived', () => {
    const a = store.notify(base);
    const b = store.notify(base);
    expect(a).not.toBe(b);
    expect(ids()).toEqual([a, b]);
    expect(store.notify({ ...base, id: 'mine' })).toBe('mine');
  });

  it('shows two conflicts on one chord within three seconds as one toast', () => {
    const conflict = { ...base, kind: 'conflict' as const, canonicalChord: 'Ctrl+K' };
    store.notify(conflict);
    vi.advanceTimersByTime(2_000);
    store.notify({ ...conflict, message: 'again' });
    expect(store.getSnapshot()).toHaveLength(1);
    expect(store.getSnapshot()[0]!.message).toBe('again');
  });

  it('removes an undo toast after 5 s and an error toast after 3 s', () => {
    store.notify({ ...base, id: 'undo', kind: 'undo' });
    store.notify({ ...base, id: 'error', kind: 'error' });
    vi.advanceTimersByTime(2_999);
    expect(ids()).toEqual(['undo', 'error']);
    vi.advanceTimersByTime(1);
    expect(ids()).toEqual(['undo']);
    vi.advanceTimersByTime(1_999);
    expect(ids()).toEqual(['undo']);
    vi.advanceTimersByTime(1);
    expect(ids()).toEqual([]);
  });

  it('keeps a persistent toast until it is dismissed', () => {
    const onDismiss = vi.fn();
    store.notify({ ...base, id: 'p', duration: TOAST_PERSISTENT, onDismiss });
    vi.advanceTimersByTime(3_600_000);
    expect(ids()).toEqual(['p']);
    expect(store.dismiss('p')).toBe(true);
    expect(ids()).toEqual([]);
    expect(onDismiss).toHaveBeenCalledOnce();
    expect(store.dismiss('p')).toBe(false);
  });

  it('replaces a toast in place, restarts its time and does not call the old onDismiss', () => {
    const first = vi.fn();
    const second = vi.fn();
    store.notify({ ...base, id: 'a' });
    store.notify({ ...base, id: 'x', onDismiss: first });
    store.notify({ ...base, id: 'b' });
    vi.advanceTimersByTime(2_000);
    store.notify({ ...base, id: 'x', title: 'new', onDismiss: second });
    expect(ids()).toEqual(['a', 'x', 'b']);
    expect(first).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1_000);
    expect(ids()).toEqual(['x']);
    vi.advanceTimersByTime(2_000);
    expect(ids()).toEqual([]);
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledOnce();
  });

  it('calls onDismiss once when the toast times out', () => {
    const onDismiss = vi.fn();
    store.notify({ ...base, onDismiss });
    vi.advanceTimersByTime(10_000);
    expect(onDismiss).toHaveBeenCalledOnce();
  });

  it('dismisses before running an action, unless the action says otherwise', () => {
    const seen: string[][] = [];
    const onDismiss = vi.fn();
    store.notify({
      ...base,
      id: 't',
      onDismiss,
      actions: [
        { label: 'Keep', onInvoke: () => seen.push(ids()), dismissOnInvoke: false },
        { label: 'Go', onInvoke: () => seen.push(ids()) },
      ],
    });
    store.invoke('t', 0);
    expect(ids()).toEqual(['t']);
    expect(onDismiss).not.toHaveBeenCalled();
    store.invoke('t', 1);
    expect(seen).toEqual([['t'], []]);
    expect(onDismiss).toHaveBeenCalledOnce();
  });

  it('puts a single action before a list of actions', () => {
    store.notify({
      ...base,
      action: { label: 'one', onInvoke: () => undefined },
      actions: [{ label: 'two', onInvoke: () => undefined }],
    });
    expect(store.getSnapshot()[0]!.actions.map((a) => a.label)).toEqual(['one', 'two']);
  });

  it('clears only transient shortcut toasts', () => {
    store.notify({ ...base, id: 'plain' });
    store.notify({ ...base, id: 'short' }, { shortcut: true });
    store.notify({ ...base, id: 'kept', duration: TOAST_PERSISTENT }, { shortcut: true });
    store.clearTransientShortcuts();
    expect(ids()).toEqual(['plain', 'kept']);
    store.clear();
    expect(ids()).toEqual([]);
  });

  it('clears one surface', () => {
    store.notify({ ...base, id: 'app' });
    store.notify({ ...base, id: 'settings', surface: 'settings' });
    store.clear('settings');
    expect(ids()).toEqual(['app']);
  });

  it('lets onDismiss show a new toast', () => {
    store.notify({ ...base, id: 'a', onDismiss: () => store.notify({ ...base, id: 'b' }) });
    store.dismiss('a');
    expect(ids()).toEqual(['b']);
  });
});
