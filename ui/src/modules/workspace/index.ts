export type { ZestTab, ZestWorkspace } from './types';
export { UNTITLED_TAB } from './types';
export { freshWorkspace, normalizeTitle, normalizeWorkspace } from './normalizeWorkspace';
export { newTabId } from './tabId';
export { highlightsEqual, reorderedTabs, sameTabSnapshot, withoutTab } from './tabs';
export { WorkspaceSaveQueue, copyWorkspace } from './saveQueue';
export {
  LOAD_FAILED_MESSAGE,
  SAVE_DELAY_MS,
  createWorkspaceRuntime,
  type WorkspaceRuntime,
  type WorkspaceRuntimeOptions,
  type WorkspaceSnapshot,
} from './runtime';
