import { describe, expect, it } from 'vitest';
import { filterNotes, groupNotesByAge, noteTitle, splitLibraryNotes } from './lists';
import { testNote } from '../../test/notes';
import { noteFromClosingTab, type ZestNote } from '../../model/notes';

const note = (id: string, extra: Partial<ZestNote> = {}): ZestNote => testNote(id, { updatedAt: '', ...extra });

const local = (y: number, m: number, d: number, h = 0, min = 0, s = 0, ms = 0) =>
  new Date(y, m, d, h, min, s, ms).toISOString();

describe('noteFromClosingTab', () => {
  const mark = { from: 0, to: 1, className: 'cm-hljs-string' };
  it.each([
    ['an empty tab', '', [], false],
    ['spaces, tabs and line feeds', ' \t\n ', [], false],
    ['no-break spaces', '\u00a0\u2003', [], false],
    ['text', 'a', [], true],
    ['blank text with a mark', '  ', [mark], true],
  ])('makes a note from %s: %s', (_name, document, highlights, expected) => {
    const result = noteFromClosingTab({ id: 'a', title: 't', document, highlights }, Date.UTC(2025, 0, 31, 9, 15));
    expect(result !== null).toBe(expected);
    if (result) {
      expect(result).toEqual({
        id: 'a',
        title: 't',
        document,
        highlights,
        updatedAt: '2025-01-31T09:15:00.000Z',
        deletedAt: null,
        purgeAt: null,
      });
      expect(result.highlights).not.toBe(highlights);
    }
  });
});

describe('noteTitle', () => {
  it.each([
    ['', 'untitled'],
    ['   ', 'untitled'],
    ['plan', 'plan'],
  ])('shows %j as %j', (title, expected) => {
    expect(noteTitle({ title })).toBe(expected);
  });
});

describe('filterNotes', () => {
  const notes = [
    note('a', { title: 'Shopping', document: 'MILK and bread' }),
    note('b', { title: 'Ideas', document: 'milkshake recipe' }),
    note('c', { title: 'Work', document: 'report' }),
  ];
  it.each([
    ['an empty query', '', ['a', 'b', 'c']],
    ['a blank query', '   ', ['a', 'b', 'c']],
    ['lower case finding upper-case text', 'milk', ['a', 'b']],
    ['upper case finding lower-case text', 'REPORT', ['c']],
    ['a title match', 'ideas', ['b']],
    ['surrounding spaces', '  work ', ['c']],
    ['no match', 'zebra', []],
    ['a phrase with an inner space', 'and bread', ['a']],
  ])('with %s', (_name, query, expected) => {
    expect(filterNotes(notes, query).map((n) => n.id)).toEqual(expected);
  });
});

describe('groupNotesByAge', () => {
  const now = new Date(2025, 2, 5, 15, 30).getTime();

  it('sorts newest first into Today, Yesterday and Older at local midnight', () => {
    const notes = [
      note('older', { updatedAt: local(2025, 2, 3, 23, 59, 59, 999) }),
      note('midnight', { updatedAt: local(2025, 2, 5, 0, 0) }),
      note('late-yesterday', { updatedAt: local(2025, 2, 4, 23, 59, 59, 999) }),
      note('noon', { updatedAt: local(2025, 2, 5, 12, 0) }),
      note('yesterday-start', { updatedAt: local(2025, 2, 4, 0, 0) }),
    ];
    expect(groupNotesByAge(notes, now).map((g) => [g.name, g.notes.map((n) => n.id)])).toEqual([
      ['Today', ['noon', 'midnight']],
      ['Yesterday', ['late-yesterday', 'yesterday-start']],
      ['Older', ['older']],
    ]);
  });

  it('puts unparsable and unknown times last, under Older, keeping their order', () => {
    const notes = [
      note('bad', { updatedAt: 'soon' }),
      note('old', { updatedAt: '2001-01-01T00:00:00.000Z' }),
      note('unknown', { updatedAt: '' }),
    ];
    expect(groupNotesByAge(notes, now).map((g) => [g.name, g.notes.map((n) => n.id)])).toEqual([
      ['Older', ['old', 'bad', 'unknown']],
    ]);
  });

  it('uses the deletion time when there is one', () => {
    const trashed = note('t', { updatedAt: '2001-01-01T00:00:00.000Z', deletedAt: local(2025, 2, 5, 9, 0) });
    expect(groupNotesByAge([trashed], now).map((g) => g.name)).toEqual(['Today']);
  });

  it('leaves out empty groups', () => {
    expect(groupNotesByAge([], now)).toEqual([]);
    expect(groupNotesByAge([note('a', { updatedAt: local(2025, 2, 4, 12) })], now).map((g) => g.name)).toEqual([
      'Yesterday',
    ]);
  });
});

describe('splitLibraryNotes', () => {
  it('splits live and deleted notes, hides open tabs from the library and keeps the order', () => {
    const notes = [
      note('a'),
      note('t1', { deletedAt: '2025-03-01T10:00:00.000Z', purgeAt: '2025-03-31T10:00:00.000Z' }),
      note('open'),
      note('b'),
      note('a', { title: 'repeat' }),
      note('t2', { deletedAt: 'x', purgeAt: null }),
    ];
    const lists = splitLibraryNotes(notes, ['open']);
    expect(lists.library.map((n) => n.id)).toEqual(['a', 'b']);
    expect(lists.library[0]!.title).toBe('title a');
    expect(lists.recycle.map((n) => n.id)).toEqual(['t1', 't2']);
  });

  it('lists a deleted note in the recycle bin even while a tab with its id is open', () => {
    const lists = splitLibraryNotes([note('x', { deletedAt: '2025-03-01T10:00:00.000Z' })], ['x']);
    expect(lists.recycle.map((n) => n.id)).toEqual(['x']);
  });
});
