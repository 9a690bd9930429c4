import type { HighlightMark } from '../../model/highlights';

/** The stretch of text a transform reads and replaces; offsets in UTF-16 code units. */
export interface EditorRange {
  start: number;
  end: number;
  input: string;
}

export interface HighlightResult {
  ok: boolean;
  /** The detected grammar, "text" when none; "" when nothing was highlighted. */
  language: string;
  reason?: 'empty';
  relevance?: number;
}

/** What the workspace runtime can ask of the editor that is currently attached. */
export interface EditorController {
  focus(): void;
  /** The selection, else the tab's last selection while its text is still in place, else everything. */
  runRange(): EditorRange;
  /** The current selection when it is not empty. */
  selectedRange(): EditorRange | null;
  /** One undoable step; the caret ends after the inserted text. */
  replace(range: EditorRange, text: string): void;
  append(text: string): void;
  highlight(): Promise<HighlightResult>;
  document(): string;
  /** All marks in document order. */
  highlights(): HighlightMark[];
  forgetSession(tabId: string): void;
}

/** A tab's text and marks as the editor held them at one moment. */
export interface EditorContent {
  text: string;
  highlights: HighlightMark[];
}

/**
 * Reads the content of one moment when first called and answers the same object after that.
 * Changes arrive as readers because copying out a large text on every keystroke would cost
 * more than the keystroke itself; the owner reads once, when it needs the text.
 */
export type EditorContentReader = () => EditorContent;

/** What the editor tells its owner. */
export interface EditorCallbacks {
  /** Every text change, and a highlight or teardown that changed something since the last report. */
  onChange(tabId: string, read: EditorContentReader): void;
  /** Unicode code points selected; 0 when the selection is empty. */
  onSelectionCount(count: number): void;
  onAttach(controller: EditorController): void;
  onDetach(controller: EditorController): void;
  /**
   * Puts copied or cut text on the system clipboard through the host. The web view's own
   * clipboard gets the text too, but on its way there it may rewrite some characters (no-break
   * spaces become spaces), so the host's exact copy is made after it and wins.
   */
  copyText?(text: string): void;
}
