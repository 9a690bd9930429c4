import { useCallback, useEffect, useSyncExternalStore } from 'preact/compat';
import type { AppCompatibility } from '../../model/appCompatibility';
import type { AppCompatibilityRuntime } from './compatibility';

export interface AppCompatibilityConnectivity {
  /** Called whenever the web view reports that it came back online; returns the unsubscribe. */
  onOnline(listener: () => void): () => void;
}

export interface AppCompatibilityView {
  required: AppCompatibility | null;
  available: AppCompatibility | null;
  refresh(): Promise<boolean>;
}

/**
 * The runtime's verdict for a view. Checks once when mounted and again each time the network
 * comes back, so a pad left running across a release still hears about it.
 */
export function useAppCompatibility(
  runtime: AppCompatibilityRuntime,
  connectivity: AppCompatibilityConnectivity,
): AppCompatibilityView {
  const subscribe = useCallback((listener: () => void) => runtime.subscribe(listener), [runtime]);
  const read = useCallback(() => runtime.getState(), [runtime]);
  const state = useSyncExternalStore(subscribe, read);
  const refresh = useCallback(() => runtime.refresh(), [runtime]);

  useEffect(() => {
    void runtime.refresh();
    return connectivity.onOnline(() => void runtime.refresh());
  }, [runtime, connectivity]);

  return { required: state.required, available: state.available, refresh };
}
