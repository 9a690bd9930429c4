export type {
  EditorCallbacks,
  EditorContent,
  EditorContentReader,
  EditorController,
  EditorRange,
  HighlightResult,
} from './types';
export { EDITOR_PANEL_ID, EditorPane, type EditorPaneProps } from './EditorPane';
export { EDITOR_PLACEHOLDER } from './padEditor';
export type { Tokenizer, TokenizeResult } from './tokenizer';
