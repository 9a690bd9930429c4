import { Text } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { lineDirection, scriptRuns } from './persian';
import { appendSeparator, codePointCount, codePointsIn } from './text';

describe('codePointCount', () => {
  it.each([
    ['two emoji', '😀👍', 2],
    ['letters and an emoji', 'ab😀', 3],
    ['a lone high surrogate', '\ud83d', 1],
    ['a lone low surrogate then a letter', '\ude00a', 2],
    ['Persian with a zero-width joiner', 'می‌خواهم', 8],
    ['nothing', '', 0],
  ])('counts %s', (_name, text, count) => {
    expect(codePointCount(text)).toBe(count);
  });
});

describe('codePointsIn', () => {
  const doc = Text.of(['a😀b', '', '😀😀', 'x'.repeat(600)]);
  it.each([
    ['the whole document', 0, doc.length],
    ['across line breaks', 2, 9],
    ['from inside a pair', 2, 4],
    ['to inside a pair', 0, 2],
    ['an empty line alone', 4, 5],
    ['nothing', 3, 3],
  ])('counts %s as the copied text would', (_name, from, to) => {
    expect(codePointsIn(doc, from, to)).toBe(codePointCount(doc.sliceString(from, to)));
  });
});

describe('appendSeparator', () => {
  it.each([
    ['a', 'b', 'a\n\nb'],
    ['a\n', 'b', 'a\n\nb'],
    ['a\n\n', 'b', 'a\n\nb'],
    ['a\n\n\n', 'b', 'a\n\n\nb'],
    ['', 'b', 'b'],
  ])('appends %j + %j as %j', (existing, text, expected) => {
    expect(existing + appendSeparator(existing) + text).toBe(expected);
  });
});

describe('lineDirection', () => {
  it.each([
    ['a Persian word', 'سلام دنیا', 'rtl'],
    ['Persian after punctuation and spaces', '  «سلام» hello', 'rtl'],
    ['Persian digits first', '۱۲۳ abc', 'rtl'],
    ['a Latin word before Persian', 'hello سلام', 'ltr'],
    ['an ASCII digit before Persian', '1. سلام', 'ltr'],
    ['a zero-width non-joiner first', '\u200cabc', 'rtl'],
    ['no letters at all', '--- !!!', 'ltr'],
    ['an empty line', '', 'ltr'],
  ])('reads %s as %s', (_name, line, direction) => {
    expect(lineDirection(line)).toBe(direction);
  });
});

describe('scriptRuns', () => {
  const runs = (text: string) => scriptRuns(text).map((run) => [text.slice(run.from, run.to), run.persian]);

  it.each([
    [
      'mixed words',
      'abc سلام def',
      [
        ['abc ', false],
        ['سلام', true],
        [' def', false],
      ],
    ],
    [
      'Persian words joined by a space',
      'سلام دنیا',
      [
        ['سلام', true],
        ['دنیا', true],
      ],
    ],
    [
      'presentation forms',
      'x\ufeb3y',
      [
        ['x', false],
        ['\ufeb3', true],
        ['y', false],
      ],
    ],
    [
      'an astral emoji between words',
      'سلام😀',
      [
        ['سلام', true],
        ['😀', false],
      ],
    ],
    ['blank text', '   ', []],
  ])('cuts %s', (_name, text, expected) => {
    expect(runs(text)).toEqual(expected);
  });
});
