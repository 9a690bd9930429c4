import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createToastStore, type ToastStore } from './toastStore';
import { ToastHost } from './ToastHost';

let container: HTMLElement;
let store: ToastStore;

beforeEach(async () => {
  vi.useFakeTimers();
  store = createToastStore();
  container = document.createElement('div');
  document.body.append(container);
  await act(() =>
    render(
      <>
        <ToastHost surface="app" store={store} />
        <ToastHost surface="settings" store={store} />
      </>,
      container,
    ),
  );
});

afterEach(async () => {
  await act(() => render(null, container));
  container.remove();
  vi.useRealTimers();
});

const host = (surface: string) => container.querySelector<HTMLElement>(`.toast-host-${surface}`)!;
const button = (name: string) =>
  [...container.querySelectorAll('button')].find((b) => (b.getAttribute('aria-label') ?? b.textContent) === name);

describe('ToastHost', () => {
  it('draws each toast on its surface with title, message and kind', async () => {
    await act(() => {
      store.notify({ title: 'Saved', message: 'All good' });
      store.notify({ title: 'Clash', message: 'Ctrl+K', kind: 'conflict', surface: 'settings' });
    });
    expect(host('app').querySelectorAll('.toast')).toHaveLength(1);
    expect(host('app').querySelector('.toast-title')!.textContent).toBe('Saved');
    expect(host('app').querySelector('.toast-message')!.textContent).toBe('All good');
    expect(host('settings').querySelector('.toast')!.classList.contains('toast-conflict')).toBe(true);
  });

  it.each([
    ['conflict', 'alert', 'assertive'],
    ['error', 'alert', 'assertive'],
    ['undo', 'status', 'polite'],
    [undefined, 'status', 'polite'],
  ] as const)('announces a %s toast as %s', async (kind, role, live) => {
    await act(() => {
      store.notify({ title: 't', message: 'm', kind });
    });
    const toast = host('app').querySelector('.toast')!;
    expect(toast.getAttribute('role')).toBe(role);
    expect(toast.getAttribute('aria-live')).toBe(live);
  });

  it('dismisses through "Dismiss " plus the title', async () => {
    const onDismiss = vi.fn();
    await act(() => {
      store.notify({ title: 'Local save failed', message: 'm', onDismiss });
    });
    await act(() => button('Dismiss Local save failed')!.click());
    expect(container.querySelector('.toast')).toBeNull();
    expect(onDismiss).toHaveBeenCalledOnce();
  });

  it('keeps the toast when its action does not dismiss', async () => {
    const onInvoke = vi.fn();
    await act(() => {
      store.notify({ title: 't', message: 'm', action: { label: 'Retry', onInvoke, dismissOnInvoke: false } });
    });
    await act(() => button('Retry')!.click());
    expect(onInvoke).toHaveBeenCalledOnce();
    expect(container.querySelector('.toast')).not.toBeNull();
  });

  it('removes a toast when its action dismisses', async () => {
    await act(() => {
      store.notify({ title: 't', message: 'm', action: { label: 'Undo', onInvoke: () => undefined } });
    });
    await act(() => button('Undo')!.click());
    expect(container.querySelector('.toast')).toBeNull();
  });

  it('removes a toast when its time runs out', async () => {
    await act(() => {
      store.notify({ title: 't', message: 'm' });
    });
    await act(() => {
      vi.advanceTimersByTime(3_000);
    });
    expect(container.querySelector('.toast')).toBeNull();
  });

  it('drops the settings toasts when the settings host goes away', async () => {
    await act(() => {
      store.notify({ title: 'a', message: '' });
      store.notify({ title: 's', message: '', surface: 'settings' });
    });
    await act(() => render(<ToastHost surface="app" store={store} />, container));
    expect(store.getSnapshot().map((t) => t.title)).toEqual(['a']);
  });
});
