import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeSlice, Rejection } from '../../test/fakeSlice';
import { createLocalNotes, type LocalNotes } from './localNotes';
import type { ZestNote } from '../../model/notes';
import { testNote } from '../../test/notes';

const note = testNote;

const input = (id: string, document = `text ${id}`) => ({
  id,
  title: `title ${id}`,
  document,
  highlights: [],
  updatedAt: '2025-02-01T00:00:00.000Z',
});

const settle = async () => {
  for (let i = 0; i < 30; i += 1) await Promise.resolve();
};

let slice: FakeSlice;
let store: LocalNotes;
let reports: string[];

function make(notes: ZestNote[]) {
  slice = new FakeSlice({ tabs: [{ id: 'a', title: 'a', document: '', highlights: [] }], activeTabId: 'a' }, notes);
  reports = [];
  store = createLocalNotes(slice, {
    now: () => Date.now(),
    onFailure: (kind) => reports.push(`fail ${kind}`),
    onSuccess: (kind) => reports.push(`ok ${kind}`),
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(Date.UTC(2025, 2, 1, 10, 0, 0));
});

afterEach(() => {
  vi.useRealTimers();
});

describe('createLocalNotes', () => {
  it('loads lazily, once', async () => {
    make([note('a')]);
    expect(slice.calls).toEqual([]);
    await store.list();
    await store.list();
    expect(slice.count('get_notes')).toBe(1);
  });

  it('trashes with purgeAt 30 days later and drops the note once that time has passed', async () => {
    make([note('a'), note('b')]);
    await store.trash(note('a'));
    const [trashed] = await store.list();
    expect(trashed).toMatchObject({
      id: 'a',
      updatedAt: '2025-03-01T10:00:00.000Z',
      deletedAt: '2025-03-01T10:00:00.000Z',
      purgeAt: '2025-03-31T10:00:00.000Z',
    });

    vi.setSystemTime(Date.UTC(2025, 2, 31, 9, 59, 59, 999));
    expect((await store.list()).map((n) => n.id)).toEqual(['a', 'b']);
    vi.setSystemTime(Date.UTC(2025, 2, 31, 10, 0, 0));
    expect((await store.list()).map((n) => n.id)).toEqual(['b']);
    // Storage still holds it until the next write.
    expect(slice.storedNotes.map((n) => n.id)).toEqual(['a', 'b']);
    await store.upsert(input('c'));
    expect(slice.storedNotes.map((n) => n.id)).toEqual(['b', 'c']);
  });

  it('drops expired notes on load and keeps those whose purgeAt cannot be read', async () => {
    make([
      note('gone', { deletedAt: '2025-01-01T00:00:00.000Z', purgeAt: '2025-01-31T00:00:00.000Z' }),
      note('due now', { deletedAt: '2025-01-30T10:00:00.000Z', purgeAt: '2025-03-01T10:00:00.000Z' }),
      note('later', { deletedAt: '2025-02-28T00:00:00.000Z', purgeAt: '2025-03-30T00:00:00.000Z' }),
      note('odd', { deletedAt: 'x', purgeAt: 'not a time' }),
    ]);
    expect((await store.list()).map((n) => n.id)).toEqual(['later', 'odd']);
  });

  it('runs operations one after another in call order, even past a failure', async () => {
    make([]);
    const release = slice.hold('set_notes');
    slice.answer('set_notes', false);
    const first = store.upsert(input('a'));
    const second = store.upsert(input('b'));
    const third = store.destroy('a');
    await settle();
    expect(slice.count('set_notes')).toBe(1);
    await release();
    await expect(first).rejects.toThrow('Local save failed');
    await second;
    await third;
    expect(slice.noteWrites.map((list) => list.map((n) => n.id))).toEqual([['a'], ['a', 'b'], ['b']]);
    expect(slice.maxInFlight).toBe(1);
  });

  it('upserts as a live note in place, normalizing marks', async () => {
    make([note('a', { deletedAt: '2025-02-01T00:00:00.000Z', purgeAt: '2025-03-03T00:00:00.000Z' }), note('b')]);
    await store.upsert({
      ...input('a', 'abc'),
      highlights: [
        { from: 0, to: 2, className: 'k' },
        { from: 1, to: 9, className: 'k' },
      ],
    });
    expect(slice.storedNotes).toEqual([
      {
        ...input('a', 'abc'),
        highlights: [{ from: 0, to: 2, className: 'k' }],
        deletedAt: null,
        purgeAt: null,
      },
      note('b'),
    ]);
  });

  it('remembers a failed write, reports it, and retry writes that list again', async () => {
    make([note('a')]);
    slice.answer('set_notes', new Error('disk full'));
    await expect(store.destroy('a')).rejects.toThrow('disk full');
    expect(reports).toEqual(['ok library', 'fail library']);
    // The change stays in memory.
    expect(await store.list()).toEqual([]);
    expect(await store.retry()).toEqual([]);
    expect(slice.noteWrites).toEqual([[], []]);
    expect(reports.at(-1)).toBe('ok library');
    // Nothing failed any more: retry writes nothing.
    await store.retry();
    expect(slice.count('set_notes')).toBe(2);
  });

  it('fails an operation whose load fails and loads again for the next', async () => {
    make([note('a')]);
    slice.answer('get_notes', new Rejection('database is locked'));
    await expect(store.upsert(input('b'))).rejects.toBe('database is locked');
    expect(slice.count('set_notes')).toBe(0);
    expect(reports).toEqual(['fail library']);
    await store.upsert(input('b'));
    expect(reports).toEqual(['fail library', 'ok library', 'ok library']);
    expect(slice.storedNotes.map((n) => n.id)).toEqual(['a', 'b']);
  });

  it('retry loads when never loaded', async () => {
    make([note('a')]);
    expect((await store.retry()).map((n) => n.id)).toEqual(['a']);
    expect(slice.count('set_notes')).toBe(0);
  });

  it('hands out copies', async () => {
    make([note('a', { document: 'ab', highlights: [{ from: 0, to: 1, className: 'k' }] })]);
    const [copy] = await store.list();
    copy!.title = 'changed';
    copy!.highlights[0]!.to = 2;
    expect((await store.list())[0]).toMatchObject({
      title: 'title a',
      highlights: [{ from: 0, to: 1, className: 'k' }],
    });
  });

  it('trashes a note the store does not hold by adding it', async () => {
    make([]);
    await store.trash(note('new'));
    expect(slice.storedNotes).toEqual([
      note('new', {
        updatedAt: '2025-03-01T10:00:00.000Z',
        deletedAt: '2025-03-01T10:00:00.000Z',
        purgeAt: '2025-03-31T10:00:00.000Z',
      }),
    ]);
  });

  it('waitForIdle waits for queued operations and for one queued right after', async () => {
    make([]);
    const release = slice.hold('set_notes');
    void store.upsert(input('a')).then(() => void store.upsert(input('b')));
    let idle = false;
    void store.waitForIdle().then(() => (idle = true));
    await settle();
    expect(idle).toBe(false);
    await release();
    await settle();
    expect(idle).toBe(true);
    expect(slice.storedNotes.map((n) => n.id)).toEqual(['a', 'b']);
  });
});
