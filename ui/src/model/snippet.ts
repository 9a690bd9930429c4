import type { SnippetMode } from '../../sandbox/protocol';

export type { SnippetMode };

/** A snippet as the palette, the settings and the run flow use it. */
export interface Snippet {
  id: string;
  name: string;
  comment: string;
  snippetContent: string;
  isExecutable: boolean;
  isBookmarked: boolean;
  mode: SnippetMode;
}

/** A snippet as the snippet feed and the native snippet cache carry it. */
export interface WireSnippet {
  id: string;
  name: string;
  comment?: string;
  snippet_content: string;
  is_executable: boolean | number;
  is_bookmarked: boolean | number;
  mode?: string;
}
