import { describe, expect, it } from 'vitest';
import { normalizeNotes } from './notes';
import { rawNote } from '../test/notes';

const note = rawNote;

describe('normalizeNotes', () => {
  it.each([
    ['undefined', undefined],
    ['null', null],
    ['an object', { a: note('a') }],
    ['a string', '[]'],
  ])('yields no notes for %s', (_name, value) => {
    expect(normalizeNotes(value)).toEqual([]);
  });

  it.each([
    ['null', null],
    ['a string', 'a'],
    ['a list', [note('a')]],
    ['an empty id', note('')],
    ['a numeric id', { ...note('x'), id: 1 }],
    ['a missing id', { title: 't', document: 'd' }],
    ['a numeric title', note('x', { title: 3 })],
    ['a missing title', { id: 'x', document: 'd' }],
    ['a null document', note('x', { document: null })],
  ])('drops an entry with %s and keeps its neighbours', (_name, entry) => {
    expect(normalizeNotes([note('a'), entry, note('b')]).map((n) => n.id)).toEqual(['a', 'b']);
  });

  it.each([
    ['updatedAt a number', { updatedAt: 5 }, { updatedAt: '' }],
    ['updatedAt missing', { updatedAt: undefined }, { updatedAt: '' }],
    ['updatedAt an unparsable string, kept as is', { updatedAt: 'soon' }, { updatedAt: 'soon' }],
    ['deletedAt a number', { deletedAt: 0 }, { deletedAt: null }],
    ['purgeAt missing', { purgeAt: undefined }, { purgeAt: null }],
    [
      'both recycle times set',
      { deletedAt: '2025-03-01T10:00:00.000Z', purgeAt: '2025-03-31T10:00:00.000Z' },
      { deletedAt: '2025-03-01T10:00:00.000Z', purgeAt: '2025-03-31T10:00:00.000Z' },
    ],
  ])('reads %s', (_name, extra, expected) => {
    const [result] = normalizeNotes([note('a', extra)]);
    expect(result).toEqual({ ...note('a'), ...expected });
  });

  it('keeps only the known members', () => {
    expect(normalizeNotes([note('a', { pinned: true })])).toEqual([note('a')]);
  });

  it('keeps the first of two notes with the same id', () => {
    const result = normalizeNotes([note('a', { title: 'first' }), note('b'), note('a', { title: 'second' })]);
    expect(result.map((n) => [n.id, n.title])).toEqual([
      ['a', 'first'],
      ['b', 'title b'],
    ]);
  });

  it('lets a valid note keep an id whose earlier entry was dropped', () => {
    const result = normalizeNotes([note('a', { title: 1 }), note('a', { title: 'ok' })]);
    expect(result.map((n) => n.title)).toEqual(['ok']);
  });

  it('normalizes highlights against the note text', () => {
    const good = { from: 0, to: 2, className: 'cm-hljs-string' };
    const [result] = normalizeNotes([
      note('a', {
        document: 'abc',
        highlights: [good, { from: 0, to: 4, className: 'x' }, { from: 0, to: 1, className: '' }],
      }),
    ]);
    expect(result!.highlights).toEqual([good]);
  });
});
