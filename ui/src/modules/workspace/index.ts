export type { ZestTab, ZestWorkspace } from './types';
export { UNTITLED_TAB } from './types';
export { freshWorkspace, normalizeTitle, normalizeWorkspace } from './normalizeWorkspace';
export { newTabId } from './tabId';
