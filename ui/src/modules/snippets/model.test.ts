import { describe, expect, it } from 'vitest';
import { offlineSnippets } from './catalogue';
import {
  composeSnippetList,
  filterEnabledSnippets,
  filterSnippets,
  mergeSnippets,
  snippetFromWire,
  sortSnippets,
} from './model';
import type { Snippet, WireSnippet } from './types';

const snippet = (id: string, extra: Partial<Snippet> = {}): Snippet => ({
  id,
  name: id,
  comment: '',
  snippetContent: 'return input;',
  isExecutable: true,
  isBookmarked: false,
  mode: 'native',
  ...extra,
});

const wire = (extra: Partial<WireSnippet> = {}): WireSnippet => ({
  id: 'w',
  name: 'Wire',
  comment: 'c',
  snippet_content: 'code',
  is_executable: 1,
  is_bookmarked: 0,
  mode: 'native',
  ...extra,
});

describe('snippetFromWire', () => {
  it('converts every field', () => {
    expect(snippetFromWire(wire({ mode: 'zest', is_bookmarked: true }))).toEqual({
      id: 'w',
      name: 'Wire',
      comment: 'c',
      snippetContent: 'code',
      isExecutable: true,
      isBookmarked: true,
      mode: 'zest',
    });
  });

  it.each([
    ['"zest"', 'zest', 'zest'],
    ['"Zest"', 'Zest', 'native'],
    ['"node"', 'node', 'native'],
    ['none', undefined, 'native'],
  ])('reads mode %s as %s', (_label, mode, expected) => {
    expect(snippetFromWire(wire({ mode })).mode).toBe(expected);
  });

  it.each([
    [true, true],
    [1, true],
    [2, true],
    [-1, true],
    [false, false],
    [0, false],
    [Number.NaN, false],
  ])('reads the flag %s as %s', (value, expected) => {
    const result = snippetFromWire(wire({ is_executable: value, is_bookmarked: value }));
    expect([result.isExecutable, result.isBookmarked]).toEqual([expected, expected]);
  });

  it('gives empty texts for missing or object values and the text form of an odd id', () => {
    const loose = {
      id: 7,
      name: undefined,
      comment: { text: 'c' },
      snippet_content: null,
      is_executable: 1,
      is_bookmarked: 0,
    } as unknown as WireSnippet;
    expect(snippetFromWire(loose)).toMatchObject({ id: '7', name: '', comment: '', snippetContent: '' });
  });
});

describe('sortSnippets', () => {
  it('puts bookmarked first, then orders by name as people read it', () => {
    const list = [
      snippet('1', { name: 'beta' }),
      snippet('2', { name: 'Alpha' }),
      snippet('3', { name: 'zulu', isBookmarked: true }),
      snippet('4', { name: 'Émile' }),
      snippet('5', { name: 'apple', isBookmarked: true }),
    ];
    expect(sortSnippets(list).map((s) => s.name)).toEqual(['apple', 'zulu', 'Alpha', 'beta', 'Émile']);
  });

  it('keeps equal names in their order and leaves the input alone', () => {
    const list = [snippet('a', { name: 'same' }), snippet('b', { name: 'same' })];
    expect(sortSnippets(list).map((s) => s.id)).toEqual(['a', 'b']);
    expect(sortSnippets([...list].reverse()).map((s) => s.id)).toEqual(['b', 'a']);
  });
});

describe('mergeSnippets and composeSnippetList', () => {
  const catalogue = [snippet('x', { name: 'X built-in' }), snippet('y', { name: 'Y built-in' })];

  it('lets remote entries replace base entries with the same id and adds the rest, sorted', () => {
    const merged = mergeSnippets([snippet('x', { name: 'A remote' }), snippet('z')], catalogue);
    expect(merged.map((s) => [s.id, s.name])).toEqual([
      ['x', 'A remote'],
      ['y', 'Y built-in'],
      ['z', 'z'],
    ]);
  });

  it('layers catalogue, bookmarked executable cloud snippets, then custom scripts', () => {
    const remote = [
      snippet('x', { name: 'X cloud', isBookmarked: true }),
      snippet('y', { name: 'Y cloud, not bookmarked' }),
      snippet('q', { name: 'Q cloud, not executable', isBookmarked: true, isExecutable: false }),
    ];
    const custom = [snippet('x', { name: 'X custom' }), snippet('c', { name: 'Custom' })];
    expect(composeSnippetList(catalogue, remote, custom).map((s) => s.name)).toEqual([
      'Custom',
      'X custom',
      'Y built-in',
    ]);
    expect(composeSnippetList(catalogue, remote, []).map((s) => s.name)).toEqual(['X cloud', 'Y built-in']);
    expect(composeSnippetList(catalogue, null, custom).map((s) => s.name)).toEqual([
      'Custom',
      'X custom',
      'Y built-in',
    ]);
  });

  it('never lists a non-executable entry', () => {
    const list = composeSnippetList([snippet('n', { isExecutable: false }), ...catalogue], null, []);
    expect(list.map((s) => s.id)).toEqual(['x', 'y']);
  });
});

describe('filterEnabledSnippets', () => {
  it('drops disabled ids only', () => {
    const list = [snippet('a'), snippet('b'), snippet('c')];
    expect(filterEnabledSnippets(list, ['b', 'missing']).map((s) => s.id)).toEqual(['a', 'c']);
    expect(filterEnabledSnippets(list, [])).toEqual(list);
  });
});

describe('filterSnippets', () => {
  const list = [
    snippet('1', { name: 'Upcase', comment: 'Converts your text to uppercase.' }),
    snippet('2', { name: 'Hash', comment: 'Computes a DIGEST' }),
    snippet('3', { name: 'Café', comment: '' }),
  ];

  it.each([
    ['', ['1', '2', '3']],
    ['   ', ['1', '2', '3']],
    ['  UPCASE ', ['1']],
    ['digest', ['2']],
    ['hash computes', ['2']],
    ['case converts', ['1']],
    ['café', ['3']],
    ['nothing', []],
  ])('query %j keeps %j', (query, ids) => {
    expect(filterSnippets(list, query).map((s) => s.id)).toEqual(ids);
  });

  it('finds exactly ten built-ins for "hex"', () => {
    expect(filterSnippets(offlineSnippets(), 'hex').map((s) => s.name)).toEqual([
      'ASCII To Hex',
      'Decimal to Hex',
      'Fish PATH Hex Converter',
      'Hex To ASCII',
      'Hex to Dec',
      'Hex to RGB',
      'MD5 Checksum',
      'SHA1 Hash',
      'SHA256 Hash',
      'SHA512 Hash',
    ]);
  });
});
