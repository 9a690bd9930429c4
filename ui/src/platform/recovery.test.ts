import { describe, expect, it, vi } from 'vitest';
import { announceRecovery } from './recovery';

function scopeAt(href: string) {
  const scope = {
    location: { href },
    history: {
      replaceState: vi.fn((_data: unknown, _unused: string, url?: string) => {
        if (url !== undefined) scope.location.href = url;
      }),
    },
  };
  return scope;
}

describe('announceRecovery', () => {
  it.each([
    ['the first load', 'zest://app/index.html', false, 'zest://app/index.html'],
    ['the recovery load', 'zest://app/index.html?recovered=1', true, 'zest://app/index.html'],
    [
      'a recovery load with other parameters',
      'zest://app/index.html?a=b&recovered=1#x',
      true,
      'zest://app/index.html?a=b#x',
    ],
    ['another parameter only', 'zest://app/index.html?recovering=1', false, 'zest://app/index.html?recovering=1'],
  ])('on %s', (_name, href, recovered, after) => {
    const scope = scopeAt(href);
    const onRecovered = vi.fn();
    expect(announceRecovery(onRecovered, scope)).toBe(recovered);
    expect(onRecovered).toHaveBeenCalledTimes(recovered ? 1 : 0);
    expect(scope.location.href).toBe(after);
  });

  it('reports the recovery once, not again on a later reload of the same page', () => {
    const scope = scopeAt('zest://app/index.html?recovered=1');
    const onRecovered = vi.fn();
    announceRecovery(onRecovered, scope);
    announceRecovery(onRecovered, scope);
    expect(onRecovered).toHaveBeenCalledTimes(1);
  });
});
