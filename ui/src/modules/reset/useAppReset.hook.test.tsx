import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import { deferred } from '../../test/fakeTransport';
import { mountContainer } from '../../test/mount';
import { type AppReset, type AppResetActions, useAppReset } from './useAppReset';

const container = mountContainer();

describe('useAppReset', () => {
  it('keeps one reset across re-renders and shows it as running until recovered', async () => {
    const events: string[] = [];
    let latest: AppReset | null = null;
    function Probe() {
      // A new environment object each render, as an inline caller would pass.
      latest = useAppReset({
        markLocalAppReset: () => true,
        clearLocalAppReset: () => events.push('clear'),
        reloadApp: () => events.push('reload'),
      });
      return <span>{latest.running ? 'running' : 'idle'}</span>;
    }
    const hook = () => {
      if (latest === null) throw new Error('not rendered');
      return latest;
    };
    await act(() => render(<Probe />, container()));
    expect(container().textContent).toBe('idle');

    const pending = deferred<boolean>();
    const actions: AppResetActions = {
      quiesceWorkspace: () => undefined,
      quiescePreferenceCloud: () => undefined,
      recoverPreferenceCloudAfterFailure: () => undefined,
      resetLocalData: () => pending.promise,
    };
    let first: Promise<boolean> = Promise.resolve(false);
    await act(() => {
      first = hook().reset(actions);
    });
    expect(container().textContent).toBe('running');
    expect(hook().canMutateLocalData()).toBe(false);
    await expect(hook().reset(actions)).resolves.toBe(false);

    await act(async () => {
      pending.resolve(false);
      await first;
    });
    await expect(first).resolves.toBe(false);
    expect(container().textContent).toBe('idle');
    expect(hook().canMutateLocalData()).toBe(true);
    expect(events).toEqual(['clear']);
  });
});
