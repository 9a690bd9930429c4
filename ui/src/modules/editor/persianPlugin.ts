import type { Range, Text } from '@codemirror/state';
import { Decoration, type DecorationSet, type EditorView, ViewPlugin, type ViewUpdate } from '@codemirror/view';
import { isPersianCodePoint, lineDirection, scriptRuns } from './persian';

/** Class of runs drawn with the Persian font; editor.css gives the family. */
export const PERSIAN_RUN_CLASS = 'cm-zest-persian';
/** Class of other non-blank runs, pinned to the editor font so a Persian fallback never leaks in. */
export const EDITOR_FONT_RUN_CLASS = 'cm-zest-editor-font';

const persianRun = Decoration.mark({ class: PERSIAN_RUN_CLASS });
const editorFontRun = Decoration.mark({ class: EDITOR_FONT_RUN_CLASS });
const rtlLine = Decoration.line({ attributes: { dir: 'rtl' } });
const ltrLine = Decoration.line({ attributes: { dir: 'ltr' } });

/** Lines are scanned in slices so a huge single line is never copied whole. */
const DIRECTION_SCAN_CHUNK = 1024;
const LETTER_OR_NUMBER = /[\p{L}\p{N}]/u;

function directionAt(doc: Text, from: number, to: number): 'rtl' | 'ltr' {
  for (let start = from; start < to; start += DIRECTION_SCAN_CHUNK) {
    // One unit of overlap keeps a surrogate pair that straddles the cut whole.
    const slice = doc.sliceString(start, Math.min(to, start + DIRECTION_SCAN_CHUNK + 1));
    for (const char of slice) {
      if (isPersianCodePoint(char.codePointAt(0)!) || LETTER_OR_NUMBER.test(char)) return lineDirection(char);
    }
  }
  return 'ltr';
}

function buildDecorations(view: EditorView): DecorationSet {
  const { doc } = view.state;
  const ranges: Range<Decoration>[] = [];
  let lastLine = -1;
  for (const visible of view.visibleRanges) {
    let pos = visible.from;
    while (pos <= visible.to) {
      const line = doc.lineAt(pos);
      if (line.number !== lastLine) {
        lastLine = line.number;
        ranges.push((directionAt(doc, line.from, line.to) === 'rtl' ? rtlLine : ltrLine).range(line.from));
      }
      const from = Math.max(line.from, visible.from);
      const to = Math.min(line.to, visible.to);
      for (const run of scriptRuns(doc.sliceString(from, to))) {
        ranges.push((run.persian ? persianRun : editorFontRun).range(from + run.from, from + run.to));
      }
      pos = line.to + 1;
    }
  }
  return Decoration.set(ranges, true);
}

/** Persian font runs and per-line direction over the visible part of the document. */
export const persianScript = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = buildDecorations(view);
    }
    update(update: ViewUpdate) {
      if (update.docChanged || update.viewportChanged) this.decorations = buildDecorations(update.view);
    }
  },
  { decorations: (plugin) => plugin.decorations },
);
