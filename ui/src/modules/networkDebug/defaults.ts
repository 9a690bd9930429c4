/*
 * The page's one recorder, over the page's store, switched by the build. Callers that are not
 * handed a recorder of their own use these.
 */
import { BUILD_SETTINGS } from '../../model/buildSettings';
import type { NetworkDebugEvent } from '../../platform/networkDebugSlice';
import { createNetworkDebugRecorder, type NetworkDebugClassifier, type NetworkDebugTraceInput } from './recorder';
import type { NetworkDebugRecordInput } from './sanitize';
import { networkDebugStorage } from './storage';

/** The build's debug feature; the log records nothing, and has no panel, without it. */
export const isDebugEnabled = (): boolean => BUILD_SETTINGS.features.debug;

const storageErrorListeners = new Set<(error: unknown) => void>();

/** Every storage failure of the default recorder; answers the unsubscribe function. */
export function subscribeToNetworkDebugStorageErrors(listener: (error: unknown) => void): () => void {
  // A wrapper of its own, so the same listener subscribed twice is also unsubscribed twice.
  const entry = (error: unknown) => listener(error);
  storageErrorListeners.add(entry);
  return () => {
    storageErrorListeners.delete(entry);
  };
}

function reportStorageError(error: unknown): void {
  for (const listener of [...storageErrorListeners]) {
    try {
      listener(error);
    } catch {
      // One viewer's fault must not keep the failure from the others.
    }
  }
}

export const networkDebugRecorder = createNetworkDebugRecorder({
  enabled: isDebugEnabled(),
  storage: networkDebugStorage,
  onStorageError: reportStorageError,
});

export const recordNetworkDebugEvent = (input: NetworkDebugRecordInput): Promise<NetworkDebugEvent | null> =>
  networkDebugRecorder.recordNetworkDebugEvent(input);

export const traceNetworkDebugOperation = <T>(
  input: NetworkDebugTraceInput,
  operation: () => Promise<T>,
  classifyResult?: NetworkDebugClassifier<T>,
): Promise<T> => networkDebugRecorder.traceNetworkDebugOperation(input, operation, classifyResult);

export const createNetworkDebugCorrelationId = (): string => networkDebugRecorder.createNetworkDebugCorrelationId();
