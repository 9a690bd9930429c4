import { useCallback, useSyncExternalStore } from 'preact/compat';
import type { SnippetRuntime, SnippetSnapshot } from '../../snippets/runtime';

/** Anything that holds state and tells when it changes, as the settings runtimes do. */
export interface StateSource<T> {
  getState(): T;
  subscribe(listener: () => void): () => void;
}

/** The source's state, re-read whenever it changes. */
export function useRuntimeState<T>(source: StateSource<T>): T {
  const subscribe = useCallback((listener: () => void) => source.subscribe(listener), [source]);
  const read = useCallback(() => source.getState(), [source]);
  return useSyncExternalStore(subscribe, read);
}

/** The snippet runtime's snapshot, re-read whenever it changes. */
export function useSnippetSnapshot(snippets: Pick<SnippetRuntime, 'getSnapshot' | 'subscribe'>): SnippetSnapshot {
  const subscribe = useCallback((listener: () => void) => snippets.subscribe(listener), [snippets]);
  const read = useCallback(() => snippets.getSnapshot(), [snippets]);
  return useSyncExternalStore(subscribe, read);
}
