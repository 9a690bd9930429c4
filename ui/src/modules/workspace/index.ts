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
