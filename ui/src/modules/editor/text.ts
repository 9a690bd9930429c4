import type { Text } from '@codemirror/state';
import type { HighlightMark } from '../../model/highlights';

const HIGH_SURROGATE = /[\uD800-\uDBFF]/;

/** Code points, not UTF-16 units: an emoji is one character to the user. */
export function codePointCount(text: string): number {
  // Most text holds no pair at all, which the engine's search tells far faster than a loop.
  if (!HIGH_SURROGATE.test(text)) return text.length;
  let count = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    // A high surrogate followed by a low one is a single code point.
    if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) i++;
    }
    count++;
  }
  return count;
}

/**
 * The code points of `doc` between two offsets, read piece by piece instead of as one copied
 * string. A surrogate pair never spans two pieces: pieces are lines and line breaks.
 */
export function codePointsIn(doc: Text, from: number, to: number): number {
  let count = 0;
  for (const iter = doc.iterRange(from, to); !iter.next().done;) count += codePointCount(iter.value);
  return count;
}

/** What goes between the existing text and appended text, so appended blocks read as paragraphs. */
export function appendSeparator(existing: string): string {
  if (existing.length === 0 || existing.endsWith('\n\n')) return '';
  if (existing.endsWith('\n')) return '\n';
  return '\n\n';
}

export const isBlank = (text: string): boolean => text.trim().length === 0;

export function sameMarks(a: readonly HighlightMark[], b: readonly HighlightMark[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    const x = a[i]!;
    const y = b[i]!;
    if (x.from !== y.from || x.to !== y.to || x.className !== y.className) return false;
  }
  return true;
}
