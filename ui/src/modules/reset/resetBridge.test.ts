import { describe, expect, it } from 'vitest';
import type { ResetAnswer } from '../../platform/resetSlice';
import {
  createResetLocalAppData,
  LOCAL_RESET_STORAGE_KEYS,
  LocalAppResetReloadRequiredError,
  RESTORE_AFTER_PREPARATION_FAILED,
  ROLLBACK_INCOMPLETE,
} from './resetBridge';

function keyAt(index: number): string {
  const key = LOCAL_RESET_STORAGE_KEYS.at(index);
  if (key === undefined) throw new Error(`no key at ${index}`);
  return key;
}
const [FIRST, SECOND, THIRD, LAST] = [keyAt(0), keyAt(1), keyAt(2), keyAt(-1)];
const UNRELATED = 'corvane.zest.somethingElse';

/** Browser storage whose reads, removals and writes can be made to throw (or not take). */
class FaultyStorage {
  readonly data = new Map<string, string>();
  readFails = false;
  removeFails: (key: string) => boolean = () => false;
  setFails: (key: string) => boolean = () => false;
  /** A write that does not throw but leaves the old value, as a full quota may. */
  setIgnored: (key: string) => boolean = () => false;

  getItem(key: string): string | null {
    if (this.readFails) throw new DOMException('denied', 'SecurityError');
    return this.data.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    if (this.setFails(key)) throw new DOMException('full', 'QuotaExceededError');
    if (!this.setIgnored(key)) this.data.set(key, value);
  }
  removeItem(key: string): void {
    if (this.removeFails(key)) throw new Error(`cannot remove ${key}`);
    this.data.delete(key);
  }
  snapshot(): Record<string, string | null> {
    const all: Record<string, string | null> = {};
    for (const key of [...LOCAL_RESET_STORAGE_KEYS, UNRELATED]) all[key] = this.data.get(key) ?? null;
    return all;
  }
}

function seeded(): FaultyStorage {
  const storage = new FaultyStorage();
  // Every other key present, so restoring must both write values back and keep absent keys absent.
  LOCAL_RESET_STORAGE_KEYS.forEach((key, index) => {
    if (index % 2 === 0) storage.data.set(key, `value ${index} ✓`);
  });
  storage.data.set(THIRD, '');
  storage.data.set(UNRELATED, 'kept');
  return storage;
}

type Native = (storage: FaultyStorage) => Promise<ResetAnswer>;
type Outcome = { answer: boolean } | { plain: string } | { reload: string };

interface Case {
  name: string;
  arrange?: (storage: FaultyStorage) => void;
  native?: Native;
  outcome: Outcome;
  /** Keys expected to differ from before (a write-back that failed). */
  unrestored?: string[];
  nativeCalled: boolean;
}

const answering =
  (answer: ResetAnswer, after?: (storage: FaultyStorage) => void): Native =>
  async (storage) => {
    after?.(storage);
    return answer;
  };

const removalFailsFor = (failing: string) => (storage: FaultyStorage) => {
  let failed = false;
  storage.removeFails = (key) => {
    if (key !== failing || failed) return false;
    failed = true;
    return true;
  };
};

const cases: Case[] = [
  {
    name: 'browser storage cannot be read',
    arrange: (s) => {
      s.readFails = true;
    },
    outcome: { answer: false },
    nativeCalled: false,
  },
  ...[FIRST, SECOND, LAST].map((key): Case => ({
    name: `removing ${key} throws`,
    arrange: removalFailsFor(key),
    outcome: { answer: false },
    nativeCalled: false,
  })),
  {
    name: 'removing throws and a write-back then throws',
    arrange: (s) => {
      removalFailsFor(LAST)(s);
      s.setFails = (key) => key === FIRST;
    },
    outcome: { reload: RESTORE_AFTER_PREPARATION_FAILED },
    unrestored: [FIRST],
    nativeCalled: false,
  },
  {
    name: 'removing throws and a write-back does not take',
    arrange: (s) => {
      removalFailsFor(LAST)(s);
      s.setIgnored = (key) => key === FIRST;
    },
    outcome: { reload: RESTORE_AFTER_PREPARATION_FAILED },
    unrestored: [FIRST],
    nativeCalled: false,
  },
  {
    name: 'the native call rejects',
    native: async () => {
      throw new Error('bridge gone');
    },
    outcome: { reload: 'bridge gone' },
    nativeCalled: true,
  },
  {
    name: 'the native call rejects with a bare string',
    native: async () => {
      const reason: unknown = 'no handler';
      throw reason;
    },
    outcome: { reload: 'no handler' },
    nativeCalled: true,
  },
  {
    name: 'the native call rejects and a write-back throws',
    native: async (s) => {
      s.setFails = (key) => key === FIRST;
      throw new Error('bridge gone');
    },
    outcome: { reload: 'bridge gone' },
    unrestored: [FIRST],
    nativeCalled: true,
  },
  {
    name: 'the core refuses',
    native: answering({ ok: false, error: 'Cloud snippet sync is in progress; try again when it finishes' }),
    outcome: { plain: 'Cloud snippet sync is in progress; try again when it finishes' },
    nativeCalled: true,
  },
  {
    name: 'the core fails with a complete rollback',
    native: answering({
      ok: false,
      error: 'disk I/O error',
      rollback: { store: true, runtime: true, finalStore: true },
    }),
    outcome: { plain: 'disk I/O error' },
    nativeCalled: true,
  },
  {
    name: 'the core fails without a message',
    native: answering({ ok: false }),
    outcome: { answer: false },
    nativeCalled: true,
  },
  {
    name: 'the hotkey apply fails with issues its rollback survived',
    native: answering({ ok: false, issues: [{ kind: 'register-failed', action: 'pad' }] }),
    outcome: { answer: false },
    nativeCalled: true,
  },
  ...(['store', 'runtime', 'finalStore'] as const).map((member): Case => ({
    name: `the core's rollback has ${member} false`,
    native: answering({
      ok: false,
      error: 'disk I/O error',
      rollback: { store: true, runtime: true, finalStore: true, [member]: false },
    }),
    outcome: { reload: 'disk I/O error' },
    nativeCalled: true,
  })),
  {
    name: "the hotkey service's own rollback failed",
    native: answering({ ok: false, issues: [{ kind: 'register-failed' }, { kind: 'rollback-register-failed' }] }),
    outcome: { reload: ROLLBACK_INCOMPLETE },
    nativeCalled: true,
  },
  {
    name: 'the core refuses and a write-back throws',
    native: answering({ ok: false, error: 'busy' }, (s) => {
      s.setFails = (key) => key === THIRD;
    }),
    outcome: { reload: 'busy' },
    unrestored: [THIRD],
    nativeCalled: true,
  },
  {
    name: 'the core fails without a message and a write-back throws',
    native: answering({ ok: false }, (s) => {
      s.setFails = (key) => key === FIRST;
    }),
    outcome: { reload: ROLLBACK_INCOMPLETE },
    unrestored: [FIRST],
    nativeCalled: true,
  },
];

describe('resetLocalAppData on failure', () => {
  it.each(cases)('$name', async ({ arrange, native, outcome, unrestored = [], nativeCalled }) => {
    const storage = seeded();
    const before = storage.snapshot();
    let called = false;
    let seenDuringCall: Record<string, string | null> | null = null;
    const reset = createResetLocalAppData({
      storage: () => storage,
      slice: {
        resetLocalAppData: () => {
          called = true;
          seenDuringCall = storage.snapshot();
          return (native ?? answering({ ok: true }))(storage);
        },
      },
    });
    arrange?.(storage);

    const run = reset();
    if ('answer' in outcome) await expect(run).resolves.toBe(outcome.answer);
    else {
      const error: unknown = await run.then(
        () => null,
        (reason: unknown) => reason,
      );
      expect(error).toBeInstanceOf(Error);
      expect(error instanceof LocalAppResetReloadRequiredError).toBe('reload' in outcome);
      expect((error as Error).message).toBe('reload' in outcome ? outcome.reload : outcome.plain);
    }

    expect(called).toBe(nativeCalled);
    if (nativeCalled) {
      // The core only ever runs with the page's keys already cleared.
      for (const key of LOCAL_RESET_STORAGE_KEYS) expect(seenDuringCall?.[key]).toBeNull();
    }
    storage.readFails = false;
    const after = storage.snapshot();
    for (const key of unrestored) expect(after[key]).not.toEqual(before[key]);
    const restorable = (all: Record<string, string | null>) =>
      Object.fromEntries(Object.entries(all).filter(([key]) => !unrestored.includes(key)));
    expect(restorable(after)).toEqual(restorable(before));
  });
});

describe('resetLocalAppData on success', () => {
  it('answers true with every listed key gone and other keys kept', async () => {
    const storage = seeded();
    const reset = createResetLocalAppData({
      storage: () => storage,
      slice: { resetLocalAppData: async () => ({ ok: true }) },
    });
    await expect(reset()).resolves.toBe(true);
    const after = storage.snapshot();
    for (const key of LOCAL_RESET_STORAGE_KEYS) expect(after[key]).toBeNull();
    expect(after[UNRELATED]).toBe('kept');
  });

  it('answers false when there is no browser storage at all', async () => {
    const reset = createResetLocalAppData({
      storage: () => {
        throw new DOMException('denied', 'SecurityError');
      },
      slice: { resetLocalAppData: async () => ({ ok: true }) },
    });
    await expect(reset()).resolves.toBe(false);
  });

  it('restores a key listed twice to its value before the reset', async () => {
    const storage = seeded();
    const reset = createResetLocalAppData({
      storage: () => storage,
      keys: [FIRST, SECOND, FIRST],
      slice: { resetLocalAppData: async () => ({ ok: false }) },
    });
    const before = storage.snapshot();
    await expect(reset()).resolves.toBe(false);
    expect(storage.snapshot()).toEqual(before);
  });
});

describe('the key list', () => {
  it('holds the 22 keys once each, all in the app namespace', () => {
    expect(LOCAL_RESET_STORAGE_KEYS).toHaveLength(22);
    expect(new Set(LOCAL_RESET_STORAGE_KEYS).size).toBe(22);
    for (const key of LOCAL_RESET_STORAGE_KEYS) expect(key).toMatch(/^corvane\.zest\.[A-Za-z]+$/);
  });
});
