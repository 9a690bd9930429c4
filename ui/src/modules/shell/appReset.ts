/*
 * The page's one application reset. It exists before any runtime that writes local data, so each
 * of them can be handed `canMutateLocalData` when it is made; the parts it stops and restarts
 * (the workspace, preference sync, the reset bridge) are made later and bound once they exist.
 */
import { createListeners } from '../../model/listeners';
import { type AppResetActions, type AppResetEnvironment, createAppResetFlow } from '../reset/useAppReset';

export const RESET_NOT_BOUND = 'The app reset is not ready yet';

export interface PadReset {
  /** False from the start of a reset until it is recovered from (or for good, once reloading). */
  readonly canMutateLocalData: () => boolean;
  /** The same, for views: true while a reset runs. */
  isRunning(): boolean;
  subscribe(listener: () => void): () => void;
  /** Hands over the parts the reset quiesces and resets; the last binding wins. */
  bind(actions: AppResetActions): void;
  /**
   * Runs the reset: true once everything was reset and the page reloads; false when refused
   * (one runs already) or nothing changed; rejects with the failure otherwise.
   */
  restoreAppDefaults(): Promise<boolean>;
}

export function createPadReset(environment?: AppResetEnvironment): PadReset {
  const listeners = createListeners();
  let running = false;
  let actions: AppResetActions | null = null;
  const flow = createAppResetFlow(environment, (value) => {
    running = value;
    listeners.notify();
  });

  return {
    canMutateLocalData: () => flow.canMutateLocalData(),
    isRunning: () => running,
    subscribe: (listener) => listeners.add(listener),
    bind(next) {
      actions = next;
    },
    restoreAppDefaults() {
      if (actions === null) return Promise.reject(new Error(RESET_NOT_BOUND));
      return flow.reset(actions);
    },
  };
}
