import { describe, expect, it } from 'vitest';
import { createAppLifecycle, LOCAL_RESET_MARKER, type MarkerStorage } from './lifecycle';

class MemoryStorage implements MarkerStorage {
  readonly data = new Map<string, string>();
  broken = false;
  getItem(key: string) {
    if (this.broken) throw new DOMException('denied', 'SecurityError');
    return this.data.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    if (this.broken) throw new DOMException('full', 'QuotaExceededError');
    this.data.set(key, value);
  }
  removeItem(key: string) {
    if (this.broken) throw new DOMException('denied', 'SecurityError');
    this.data.delete(key);
  }
}

/** A page load: fresh module state over the session storage that survives the reload. */
const page = (session: MemoryStorage | null, reloads: string[] = []) =>
  createAppLifecycle({ storage: () => session, reload: () => reloads.push('reload') });

describe('app lifecycle across a reload', () => {
  it('carries the marker into the reloaded page, which keeps answering true after the marker is cleared', () => {
    const session = new MemoryStorage();
    const reloads: string[] = [];
    const before = page(session, reloads);
    expect(before.markLocalAppReset()).toBe(true);
    expect(session.data.get(LOCAL_RESET_MARKER)).toBe('1');
    before.reloadApp();
    expect(reloads).toEqual(['reload']);

    const after = page(session);
    expect(after.consumeLocalAppReset()).toBe(true);
    // The first preference sync start has completed: the marker goes, the page's answer stays.
    session.data.delete(LOCAL_RESET_MARKER);
    expect(after.consumeLocalAppReset()).toBe(true);

    const next = page(session);
    expect(next.consumeLocalAppReset()).toBe(false);
  });

  it('forgets the consumed answer when the marker is cleared through it', () => {
    const session = new MemoryStorage();
    page(session).markLocalAppReset();
    const after = page(session);
    expect(after.consumeLocalAppReset()).toBe(true);
    after.clearLocalAppReset();
    expect(session.data.has(LOCAL_RESET_MARKER)).toBe(false);
    expect(after.consumeLocalAppReset()).toBe(false);
  });

  it('answers false on a start with no marker, and on one whose marker holds another value', () => {
    const session = new MemoryStorage();
    expect(page(session).consumeLocalAppReset()).toBe(false);
    session.data.set(LOCAL_RESET_MARKER, 'true');
    expect(page(session).consumeLocalAppReset()).toBe(false);
  });

  it.each<[string, () => MarkerStorage | null]>([
    ['there is no session storage', () => null],
    [
      'reaching session storage throws',
      () => {
        throw new DOMException('denied', 'SecurityError');
      },
    ],
    [
      'session storage refuses writes',
      () => {
        const broken = new MemoryStorage();
        broken.broken = true;
        return broken;
      },
    ],
    ['a write does not take', () => ({ getItem: () => null, setItem: () => undefined, removeItem: () => undefined })],
  ])('cannot mark a reset when %s, and nothing else throws', (_name, storage) => {
    const lifecycle = createAppLifecycle({ storage, reload: () => undefined });
    expect(lifecycle.markLocalAppReset()).toBe(false);
    expect(lifecycle.consumeLocalAppReset()).toBe(false);
    expect(() => lifecycle.clearLocalAppReset()).not.toThrow();
  });
});
