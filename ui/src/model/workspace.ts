import type { HighlightMark } from './highlights';

export interface ZestTab {
  id: string;
  title: string;
  document: string;
  highlights: HighlightMark[];
}

/** `tabs` is never empty and `activeTabId` always names one of them. */
export interface ZestWorkspace {
  tabs: ZestTab[];
  activeTabId: string;
}

export const UNTITLED_TAB = 'untitled';
