import { describe, expect, it } from 'vitest';
import { createListeners } from '../../model/listeners';
import { createAppLifecycle, LOCAL_RESET_MARKER } from '../reset/lifecycle';
import { readFirstPreferenceStart, startPreferenceSyncWhenReady } from './preferenceStart';

class MemorySession {
  readonly items = new Map<string, string>();
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
}

interface Start {
  local: string;
  enabled: boolean;
  suppressInitialWrite: boolean;
}

/** A page start over a session storage that may hold the marker, with preference sync faked. */
function pageStart(options: { marker: boolean; enabled?: boolean }) {
  const session = new MemorySession();
  if (options.marker) session.setItem(LOCAL_RESET_MARKER, '1');
  const lifecycle = createAppLifecycle({ storage: () => session, reload: () => undefined });
  let resetRunning = false;
  let ready = false;
  const changes = createListeners();
  const starts: Start[] = [];
  const first = readFirstPreferenceStart(() => resetRunning, lifecycle);
  startPreferenceSyncWhenReady({
    sync: {
      initialize: (local: string, enabled: boolean, suppressInitialWrite: boolean) => {
        starts.push({ local, enabled, suppressInitialWrite });
        return Promise.resolve('initialized');
      },
    },
    start: first,
    ready: () => ready,
    sources: [(listener) => changes.add(listener)],
    local: () => 'the pad preferences',
    enabled: () => options.enabled ?? true,
  });
  return {
    session,
    lifecycle,
    first,
    starts,
    marker: () => session.getItem(LOCAL_RESET_MARKER),
    becomeReady() {
      ready = true;
      changes.notify();
    },
    setResetRunning(value: boolean) {
      resetRunning = value;
    },
  };
}

describe('preference sync’s first start on a page', () => {
  it.each([
    { page: 'right after a reset', marker: true, suppress: true },
    { page: 'of an ordinary start', marker: false, suppress: false },
  ])('$page starts once it is ready, with suppressInitialWrite $suppress', ({ marker, suppress }) => {
    const page = pageStart({ marker });
    expect(page.starts).toEqual([]);
    page.becomeReady();
    page.becomeReady();
    expect(page.starts).toEqual([{ local: 'the pad preferences', enabled: true, suppressInitialWrite: suppress }]);
  });

  it('keeps the marker until that start has completed, then clears it for good', () => {
    const page = pageStart({ marker: true });
    page.becomeReady();
    expect(page.marker()).toBe('1');
    expect(page.lifecycle.consumeLocalAppReset()).toBe(true);

    page.first.initialized();
    expect(page.marker()).toBeNull();
    expect(page.lifecycle.consumeLocalAppReset()).toBe(false);
  });

  it.each([
    {
      when: 'a start completes while a new reset runs',
      run: (page: ReturnType<typeof pageStart>) => {
        page.setResetRunning(true);
        page.first.initialized();
      },
    },
    {
      when: 'a later start completes after the first one cleared it',
      run: (page: ReturnType<typeof pageStart>) => {
        page.first.initialized();
        // A new reset marks the page that follows it.
        page.lifecycle.markLocalAppReset();
        page.first.initialized();
      },
    },
  ])('leaves a marker set for the next page when $when', ({ run }) => {
    const page = pageStart({ marker: true });
    page.becomeReady();
    run(page);
    expect(page.marker()).toBe('1');
  });

  it('a start after a reset that could not clear the marker while the reset ran clears it once it is over', () => {
    const page = pageStart({ marker: true });
    page.setResetRunning(true);
    page.first.initialized();
    page.setResetRunning(false);
    page.first.initialized();
    expect(page.marker()).toBeNull();
  });

  it('without a marker, a completed start touches nothing', () => {
    const page = pageStart({ marker: false });
    page.session.setItem('corvane.zest.other', 'kept');
    page.becomeReady();
    page.first.initialized();
    expect([...page.session.items]).toEqual([['corvane.zest.other', 'kept']]);
  });
});
