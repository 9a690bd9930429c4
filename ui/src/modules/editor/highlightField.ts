import {
  type ChangeDesc,
  type EditorState,
  type Extension,
  type Range,
  StateEffect,
  StateField,
} from '@codemirror/state';
import { Decoration, type DecorationSet, EditorView } from '@codemirror/view';
import type { HighlightMark } from '../../model/highlights';

/**
 * Highlight marks live in their own field, apart from undo history: highlighting is not an edit,
 * so undo and redo move only text, and a mark whose text was deleted stays gone after the
 * deletion is undone.
 */

const markCache = new Map<string, Decoration>();

/** Non-inclusive at both ends, so text typed at a mark's edge stays uncoloured. */
function markDecoration(className: string): Decoration {
  let decoration = markCache.get(className);
  if (!decoration) {
    decoration = Decoration.mark({ class: className, inclusiveStart: false, inclusiveEnd: false });
    markCache.set(className, decoration);
  }
  return decoration;
}

/** Builds a mark set; marks need not be sorted, empty ones are skipped. */
export const markSet = (marks: readonly HighlightMark[]): DecorationSet => Decoration.set(markRanges(marks), true);

export interface ReplaceMarks {
  /** Every existing mark overlapping `[from, to)` goes; marks that only touch it stay. */
  from: number;
  to: number;
  /** Document offsets; kept only where they lie inside `[from, to)`. */
  marks: readonly HighlightMark[];
}

/** Moves a replacement through edits made while its tokens were being computed. */
function mapReplace(value: ReplaceMarks, changes: ChangeDesc): ReplaceMarks {
  const from = changes.mapPos(value.from, 1);
  const to = Math.max(from, changes.mapPos(value.to, -1));
  const marks: HighlightMark[] = [];
  for (const mark of value.marks) {
    const markFrom = changes.mapPos(mark.from, 1);
    const markTo = changes.mapPos(mark.to, -1);
    if (markTo > markFrom) marks.push({ from: markFrom, to: markTo, className: mark.className });
  }
  return { from, to, marks };
}

export const replaceMarksEffect = StateEffect.define<ReplaceMarks>({ map: mapReplace });

function markRanges(marks: readonly HighlightMark[]): Range<Decoration>[] {
  const ranges: Range<Decoration>[] = [];
  for (const mark of marks) {
    if (mark.to > mark.from) ranges.push(markDecoration(mark.className).range(mark.from, mark.to));
  }
  return ranges;
}

function applyReplace(set: DecorationSet, { from, to, marks }: ReplaceMarks): DecorationSet {
  return set.update({
    filter: (markFrom, markTo) => markTo <= from || markFrom >= to,
    filterFrom: from,
    filterTo: to,
    add: markRanges(marks.filter((mark) => mark.from >= from && mark.to <= to)),
    sort: true,
  });
}

export const highlightField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(set, tr) {
    // Mapping drops a non-inclusive mark once its text is gone entirely.
    let next = tr.docChanged ? set.map(tr.changes) : set;
    for (const effect of tr.effects) if (effect.is(replaceMarksEffect)) next = applyReplace(next, effect.value);
    return next;
  },
  provide: (field) => EditorView.decorations.from(field),
});

/** The field, starting from already normalized marks. */
export const highlightMarks = (initial: readonly HighlightMark[]): Extension =>
  highlightField.init(() => markSet(initial));

/** Marks in document order. */
export function readMarks(state: EditorState): HighlightMark[] {
  const set: DecorationSet = state.field(highlightField, false) ?? Decoration.none;
  const marks: HighlightMark[] = [];
  const cursor = set.iter();
  while (cursor.value) {
    const className = (cursor.value.spec as { class?: string }).class;
    if (className && cursor.to > cursor.from) marks.push({ from: cursor.from, to: cursor.to, className });
    cursor.next();
  }
  return marks;
}
