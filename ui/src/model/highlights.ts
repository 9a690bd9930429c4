/**
 * A highlight mark colours `[from, to)` of a tab's or note's text. Offsets count UTF-16 code
 * units, like every editor position. The native core reads offsets as unsigned 32-bit integers
 * and refuses the whole write when one is fractional or negative, so a single bad mark read back
 * from storage would otherwise make every later save of its tab fail.
 */
export interface HighlightMark {
  from: number;
  to: number;
  className: string;
}

/** Largest offset the native core accepts (unsigned 32-bit). */
export const MAX_HIGHLIGHT_OFFSET = 4_294_967_295;

const isOffset = (value: unknown, limit: number): value is number =>
  Number.isInteger(value) && (value as number) >= 0 && (value as number) <= limit;

/**
 * Keeps, in order, the marks that are well formed and lie inside a document of
 * `documentLength` code units; drops the rest one by one. Anything that is not a list
 * yields no marks.
 */
export function normalizeHighlights(value: unknown, documentLength: number = MAX_HIGHLIGHT_OFFSET): HighlightMark[] {
  if (!Array.isArray(value)) return [];
  const limit = Math.min(documentLength, MAX_HIGHLIGHT_OFFSET);
  const marks: HighlightMark[] = [];
  for (const entry of value) {
    if (typeof entry !== 'object' || entry === null || Array.isArray(entry)) continue;
    const { from, to, className } = entry as Record<string, unknown>;
    if (!isOffset(from, limit) || !isOffset(to, limit) || to <= from) continue;
    if (typeof className !== 'string' || className.length === 0) continue;
    marks.push({ from, to, className });
  }
  return marks;
}
