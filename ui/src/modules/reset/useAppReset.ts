/*
 * "Restore app defaults": stop the local writers, leave a marker for the reloaded page, reset
 * both stores, and reload. Until the page reloads (or the reset is recovered from), views that
 * write local data must check `canMutateLocalData` so nothing is saved into the stores being wiped.
 */
import { useState } from 'preact/hooks';
import * as lifecycle from './lifecycle';
import { LocalAppResetReloadRequiredError } from './resetBridge';

export const PREPARE_RESTART_FAILED = 'Couldn’t prepare a safe app reset restart';

export interface AppResetActions {
  /** The workspace runtime finishes its pending save and stops saving. */
  quiesceWorkspace(): void | Promise<void>;
  /** The preference sync runtime stops its controller. */
  quiescePreferenceCloud(): void | Promise<void>;
  /** Restarts what `quiescePreferenceCloud` stopped, after a reset that changed nothing. */
  recoverPreferenceCloudAfterFailure(): void | Promise<void>;
  /** The reset bridge's `resetLocalAppData`. */
  resetLocalData(): Promise<boolean>;
}

export interface AppResetEnvironment {
  markLocalAppReset(): boolean;
  clearLocalAppReset(): void;
  reloadApp(): void;
}

export interface AppResetFlow {
  /** True once everything was reset and the page is reloading; false when refused or nothing changed. */
  reset: (actions: AppResetActions) => Promise<boolean>;
  canMutateLocalData: () => boolean;
}

const pageEnvironment: AppResetEnvironment = {
  markLocalAppReset: lifecycle.markLocalAppReset,
  clearLocalAppReset: lifecycle.clearLocalAppReset,
  reloadApp: lifecycle.reloadApp,
};

/** A recovery fault must not hide the failure that made recovery necessary. */
function report(error: unknown): void {
  if (typeof globalThis.reportError === 'function') globalThis.reportError(error);
  else console.error(error);
}

export function createAppResetFlow(
  environment: AppResetEnvironment = pageEnvironment,
  onRunningChange: (running: boolean) => void = () => undefined,
): AppResetFlow {
  let running = false;
  const setRunning = (value: boolean) => {
    running = value;
    onRunningChange(value);
  };

  return {
    canMutateLocalData: () => !running,
    async reset(actions) {
      if (running) return false;
      setRunning(true);
      let preferenceCloudQuiesced = false;
      let marked = false;

      const recover = async () => {
        try {
          if (marked) environment.clearLocalAppReset();
          if (preferenceCloudQuiesced) await actions.recoverPreferenceCloudAfterFailure();
        } catch (error) {
          report(error);
        } finally {
          setRunning(false);
        }
      };

      try {
        await actions.quiesceWorkspace();
        preferenceCloudQuiesced = true;
        await actions.quiescePreferenceCloud();
        if (!environment.markLocalAppReset()) throw new Error(PREPARE_RESTART_FAILED);
        marked = true;
        if (await actions.resetLocalData()) {
          // Stays running: nothing may write into the fresh stores before the reload.
          environment.reloadApp();
          return true;
        }
      } catch (error) {
        if (error instanceof LocalAppResetReloadRequiredError) {
          environment.reloadApp();
          return false;
        }
        await recover();
        throw error;
      }
      await recover();
      return false;
    },
  };
}

export interface AppReset {
  reset: (actions: AppResetActions) => Promise<boolean>;
  /** Read at the moment of a write: false from the start of a reset until it is recovered from. */
  canMutateLocalData: () => boolean;
  /** The same, as render state, for views that grey out their controls. */
  running: boolean;
}

/** One flow for the component's life: a new one on re-render would forget a reset in progress. */
export function useAppReset(environment: AppResetEnvironment = pageEnvironment): AppReset {
  const [running, setRunning] = useState(false);
  const [flow] = useState(() => createAppResetFlow(environment, setRunning));
  return { reset: flow.reset, canMutateLocalData: flow.canMutateLocalData, running };
}
