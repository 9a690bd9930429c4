export * from './constants';
export type {
  NetworkDebugCursor,
  NetworkDebugEvent,
  NetworkDebugEventInput,
  NetworkDebugFilters,
  NetworkDebugListenHandlers,
  NetworkDebugListQuery,
  NetworkDebugMetadata,
  NetworkDebugMetadataValue,
  NetworkDebugPage,
} from '../../platform/networkDebugSlice';
export {
  createNetworkDebugCorrelationId,
  isDebugEnabled,
  networkDebugRecorder,
  recordNetworkDebugEvent,
  subscribeToNetworkDebugStorageErrors,
  traceNetworkDebugOperation,
} from './defaults';
export { createNetworkDebugId, fallbackNetworkDebugId } from './ids';
export * from './ports';
export {
  createNetworkDebugRecorder,
  type NetworkDebugClassifier,
  type NetworkDebugRecorder,
  type NetworkDebugRecorderOptions,
  type NetworkDebugTraceInput,
} from './recorder';
export {
  isNetworkDebugUuid,
  type NetworkDebugErrorOutcome,
  type NetworkDebugFailureOutcome,
  type NetworkDebugRecordInput,
  type NetworkDebugSanitizeContext,
  type NetworkDebugSanitizeOptions,
  networkDebugErrorOutcome,
  readNetworkDebugCode,
  sanitizeNetworkDebugInput,
  sanitizeNetworkDebugMetadata,
} from './sanitize';
export {
  createNetworkDebugStorage,
  isInsideDesktopHost,
  NETWORK_DEBUG_STORAGE_UNAVAILABLE,
  type NetworkDebugStorage,
  type NetworkDebugStorageOptions,
  networkDebugStorage,
} from './storage';
