import { describe, expect, it, vi } from 'vitest';
import { announceRecovery, RECOVERY_TOAST } from './recovery';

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
    const notify = vi.fn();
    expect(announceRecovery(scope, notify)).toBe(recovered);
    expect(notify.mock.calls).toEqual(recovered ? [[RECOVERY_TOAST]] : []);
    expect(scope.location.href).toBe(after);
  });

  it('tells the user once, not again on a later reload of the same page', () => {
    const scope = scopeAt('zest://app/index.html?recovered=1');
    const notify = vi.fn();
    announceRecovery(scope, notify);
    announceRecovery(scope, notify);
    expect(notify).toHaveBeenCalledTimes(1);
    expect(RECOVERY_TOAST.message).toBe('Zest recovered from a problem and reloaded your tabs.');
  });
});
