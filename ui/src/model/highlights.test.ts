import { describe, expect, it } from 'vitest';
import { MAX_HIGHLIGHT_OFFSET, normalizeHighlights } from './highlights';

const mark = { from: 2, to: 5, className: 'cm-hljs-string' };

describe('normalizeHighlights', () => {
  it.each([
    ['undefined', undefined],
    ['null', null],
    ['an object', { 0: mark, length: 1 }],
    ['a string', 'cm-hljs-string'],
    ['a number', 3],
  ])('yields no marks for %s', (_name, value) => {
    expect(normalizeHighlights(value, 100)).toEqual([]);
  });

  it.each([
    ['null', null],
    ['a number', 7],
    ['a list', [2, 5, 'cm-hljs-string']],
    ['a negative from', { ...mark, from: -1 }],
    ['a fractional from', { ...mark, from: 1.5 }],
    ['a fractional to', { ...mark, to: 4.5 }],
    ['a NaN offset', { ...mark, from: Number.NaN }],
    ['an infinite to', { ...mark, to: Number.POSITIVE_INFINITY }],
    ['a numeric string offset', { ...mark, from: '2' }],
    ['a missing to', { from: 2, className: 'x' }],
    ['to equal to from', { ...mark, to: 2 }],
    ['to before from', { ...mark, from: 5, to: 2 }],
    ['an empty className', { ...mark, className: '' }],
    ['a non-string className', { ...mark, className: 7 }],
    ['a missing className', { from: 2, to: 5 }],
    ['to past the document end', { ...mark, to: 11 }],
    ['from past the document end', { from: 11, to: 12, className: 'x' }],
  ])('drops a mark with %s', (_name, entry) => {
    expect(normalizeHighlights([entry], 10)).toEqual([]);
  });

  it.each([
    ['an ordinary mark', mark, mark],
    ['a mark ending exactly at the document end', { ...mark, to: 10 }, { ...mark, to: 10 }],
    ['a mark starting at 0', { ...mark, from: 0 }, { ...mark, from: 0 }],
    ['a mark with extra members, stripped', { ...mark, color: 'red' }, mark],
    ['any non-empty class name', { ...mark, className: 'user colour' }, { ...mark, className: 'user colour' }],
  ])('keeps %s', (_name, entry, expected) => {
    expect(normalizeHighlights([entry], 10)).toEqual([expected]);
  });

  it('keeps the good marks of a mixed list in their order', () => {
    const a = { from: 0, to: 1, className: 'a' };
    const b = { from: 7, to: 9, className: 'b' };
    const c = { from: 3, to: 4, className: 'c' };
    expect(normalizeHighlights([a, { ...a, to: 0.5 }, b, null, c], 10)).toEqual([a, b, c]);
  });

  it('without a document length, bounds offsets by what the native core can store', () => {
    const top = { from: 0, to: MAX_HIGHLIGHT_OFFSET, className: 'x' };
    expect(normalizeHighlights([top, { ...top, to: MAX_HIGHLIGHT_OFFSET + 1 }])).toEqual([top]);
  });

  it('drops every mark of an empty document', () => {
    expect(normalizeHighlights([{ from: 0, to: 1, className: 'x' }], 0)).toEqual([]);
  });
});
