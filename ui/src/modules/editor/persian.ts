/**
 * Persian script detection: which runs of text take the Persian font, and which lines read
 * right to left. Pure, so the rules can be checked without a layout engine.
 */

export function isPersianCodePoint(code: number): boolean {
  return (
    (code >= 0x0600 && code <= 0x06ff) ||
    (code >= 0x0750 && code <= 0x077f) ||
    (code >= 0x08a0 && code <= 0x08ff) ||
    (code >= 0xfb50 && code <= 0xfdff) ||
    (code >= 0xfe70 && code <= 0xfeff) ||
    (code >= 0x200c && code <= 0x200f)
  );
}

const LETTER_OR_NUMBER = /[\p{L}\p{N}]/u;
const NON_SPACE = /\S/;

export type LineDirection = 'rtl' | 'ltr';

/** Right to left when a Persian code point comes before any other letter or digit. */
export function lineDirection(line: string): LineDirection {
  for (const char of line) {
    if (isPersianCodePoint(char.codePointAt(0)!)) return 'rtl';
    if (LETTER_OR_NUMBER.test(char)) return 'ltr';
  }
  return 'ltr';
}

export interface ScriptRun {
  from: number;
  to: number;
  persian: boolean;
}

/**
 * Maximal runs of Persian and of other code points, offsets relative to `text`. Runs of other
 * code points that hold only white space are left out: they need no font of their own.
 */
export function scriptRuns(text: string): ScriptRun[] {
  const runs: ScriptRun[] = [];
  let start = 0;
  let persian: boolean | null = null;
  let offset = 0;
  const close = (end: number) => {
    if (persian === null || end === start) return;
    if (persian || NON_SPACE.test(text.slice(start, end))) runs.push({ from: start, to: end, persian });
  };
  for (const char of text) {
    const isPersian = isPersianCodePoint(char.codePointAt(0)!);
    if (isPersian !== persian) {
      close(offset);
      start = offset;
      persian = isPersian;
    }
    offset += char.length;
  }
  close(offset);
  return runs;
}
