// The shape lives in the model so the bridge and the stored-value normalizers can use it too.
export type { Snippet, SnippetMode, WireSnippet } from '../../model/snippet';
