import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import type { AppCompatibility } from '../../model/appCompatibility';
import { flush } from '../../test/fakeTransport';
import { mountContainer } from '../../test/mount';
import { createAppCompatibilityRuntime } from './compatibility';
import { useAppCompatibility } from './useAppCompatibility';

const container = mountContainer();

describe('useAppCompatibility', () => {
  it('checks on mount and whenever the network comes back, and shows the verdict', async () => {
    const answers: AppCompatibility[] = [
      {
        app: 'zest',
        appName: 'Zest',
        compatible: true,
        updateState: 'available',
        currentVersion: '1.4.0',
        minimumVersion: null,
        latestVersion: '1.5.0',
        download: null,
      },
    ];
    let checks = 0;
    const runtime = createAppCompatibilityRuntime({
      check: async () => {
        checks += 1;
        return answers.shift() ?? null;
      },
      openUrl: async () => undefined,
      updatePageUrl: 'https://zest.example.test/update',
      notify: () => undefined,
      dismiss: () => undefined,
    });
    let online = () => {};
    const connectivity = {
      onOnline: (listener: () => void) => {
        online = listener;
        return () => (online = () => {});
      },
    };
    function Probe() {
      const { required, available } = useAppCompatibility(runtime, connectivity);
      return <p>{`${required?.latestVersion ?? '-'} ${available?.latestVersion ?? '-'}`}</p>;
    }

    await act(() => render(<Probe />, container()));
    await act(flush);
    expect(container().textContent).toBe('- 1.5.0');
    expect(checks).toBe(1);
    await act(async () => {
      online();
      await flush();
    });
    expect(checks).toBe(2);
    await act(() => render(null, container()));
    online();
    expect(checks).toBe(2);
  });
});
