import { describe, expect, it } from 'vitest';
import { deferred } from '../../test/fakeTransport';
import { LocalAppResetReloadRequiredError } from './resetBridge';
import { type AppResetActions, createAppResetFlow, PREPARE_RESTART_FAILED } from './useAppReset';

type Step =
  | 'quiesceWorkspace'
  | 'quiescePreferenceCloud'
  | 'mark'
  | 'resetLocalData'
  | 'reload'
  | 'clear'
  | 'recoverPreferenceCloud';

interface Faults {
  quiesceWorkspace?: Error;
  quiescePreferenceCloud?: Error;
  markFails?: boolean;
  resetLocalData?: boolean | Error;
}

function harness(faults: Faults = {}) {
  const steps: Step[] = [];
  const running: boolean[] = [];
  const flow = createAppResetFlow(
    {
      markLocalAppReset: () => {
        steps.push('mark');
        return !faults.markFails;
      },
      clearLocalAppReset: () => steps.push('clear'),
      reloadApp: () => steps.push('reload'),
    },
    (value) => running.push(value),
  );
  const actions: AppResetActions = {
    quiesceWorkspace: async () => {
      steps.push('quiesceWorkspace');
      if (faults.quiesceWorkspace) throw faults.quiesceWorkspace;
    },
    quiescePreferenceCloud: () => {
      steps.push('quiescePreferenceCloud');
      if (faults.quiescePreferenceCloud) throw faults.quiescePreferenceCloud;
    },
    recoverPreferenceCloudAfterFailure: () => {
      steps.push('recoverPreferenceCloud');
    },
    resetLocalData: async () => {
      steps.push('resetLocalData');
      const outcome = faults.resetLocalData ?? true;
      if (outcome instanceof Error) throw outcome;
      return outcome;
    },
  };
  return { flow, actions, steps, running };
}

const ALL_PREPARED: Step[] = ['quiesceWorkspace', 'quiescePreferenceCloud', 'mark', 'resetLocalData'];

describe('reset flow', () => {
  it.each<[string, Faults, boolean | string, Step[], boolean]>([
    ['success reloads', {}, true, [...ALL_PREPARED, 'reload'], false],
    [
      'nothing changed recovers',
      { resetLocalData: false },
      false,
      [...ALL_PREPARED, 'clear', 'recoverPreferenceCloud'],
      true,
    ],
    [
      'a reload-required failure reloads',
      { resetLocalData: new LocalAppResetReloadRequiredError('Local reset rollback did not complete') },
      false,
      [...ALL_PREPARED, 'reload'],
      false,
    ],
    [
      'a plain failure recovers and is thrown on',
      { resetLocalData: new Error('Cloud snippet sync is in progress; try again when it finishes') },
      'Cloud snippet sync is in progress; try again when it finishes',
      [...ALL_PREPARED, 'clear', 'recoverPreferenceCloud'],
      true,
    ],
    [
      'an unusable session storage stops before the reset, leaving no marker to clear',
      { markFails: true },
      PREPARE_RESTART_FAILED,
      ['quiesceWorkspace', 'quiescePreferenceCloud', 'mark', 'recoverPreferenceCloud'],
      true,
    ],
    [
      'a failing workspace quiesce leaves the preference cloud alone',
      { quiesceWorkspace: new Error('save failed') },
      'save failed',
      ['quiesceWorkspace'],
      true,
    ],
    [
      'a failing preference cloud quiesce still recovers it',
      { quiescePreferenceCloud: new Error('stop failed') },
      'stop failed',
      ['quiesceWorkspace', 'quiescePreferenceCloud', 'recoverPreferenceCloud'],
      true,
    ],
  ])('%s', async (_name, faults, outcome, expectedSteps, idleAfter) => {
    const { flow, actions, steps, running } = harness(faults);
    const run = flow.reset(actions);
    expect(flow.canMutateLocalData()).toBe(false);
    if (typeof outcome === 'boolean') await expect(run).resolves.toBe(outcome);
    else await expect(run).rejects.toThrow(outcome);
    expect(steps).toEqual(expectedSteps);
    expect(flow.canMutateLocalData()).toBe(idleAfter);
    expect(running).toEqual(idleAfter ? [true, false] : [true]);
  });

  it('answers false at once to a second reset while one runs, and allows one after recovery', async () => {
    const { flow, actions, steps } = harness();
    const pending = deferred<boolean>();
    const first = flow.reset({ ...actions, resetLocalData: () => pending.promise });
    await expect(flow.reset(actions)).resolves.toBe(false);
    pending.resolve(false);
    await expect(first).resolves.toBe(false);
    expect(steps).toEqual(['quiesceWorkspace', 'quiescePreferenceCloud', 'mark', 'clear', 'recoverPreferenceCloud']);

    steps.length = 0;
    await expect(flow.reset(actions)).resolves.toBe(true);
    expect(steps).toEqual([...ALL_PREPARED, 'reload']);
  });

  it('keeps local writers blocked after a successful reset, until the reload replaces the page', async () => {
    const { flow, actions } = harness();
    await flow.reset(actions);
    expect(flow.canMutateLocalData()).toBe(false);
    await expect(flow.reset(actions)).resolves.toBe(false);
  });

  it('throws the original failure when the recovery itself fails', async () => {
    const { flow, actions } = harness({ resetLocalData: new Error('busy') });
    const reported: unknown[] = [];
    const original = globalThis.reportError;
    globalThis.reportError = (error) => reported.push(error);
    try {
      await expect(
        flow.reset({
          ...actions,
          recoverPreferenceCloudAfterFailure: () => {
            throw new Error('restart failed');
          },
        }),
      ).rejects.toThrow('busy');
    } finally {
      globalThis.reportError = original;
    }
    expect(reported).toEqual([new Error('restart failed')]);
    expect(flow.canMutateLocalData()).toBe(true);
  });
});
