import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BUILD_SETTINGS } from '../../model/buildSettings';
import { createZestBridge } from '../../platform/bridge';
import { FakeTransport, flush } from '../../test/fakeTransport';
import type * as ControllerModule from '../cloud/preferences/controller';
import type { PreferenceSyncControllerOptions } from '../cloud/preferences/controller';
import { LOCAL_RESET_MARKER } from '../reset/lifecycle';
import { createPreferenceRuntime } from '../settings/preferences/runtime';
import { createSnippetRuntime } from '../snippets/runtime';
import type { PadCloud } from './ZestApp';

/** Every controller start the pad made, with what it was told. */
const starts: { suppressInitialWrite: boolean }[] = [];

vi.mock('../cloud/preferences/controller', async (importOriginal) => {
  const real = await importOriginal<typeof ControllerModule>();
  return {
    ...real,
    createPreferenceSyncController: (options: PreferenceSyncControllerOptions) => {
      const controller = real.createPreferenceSyncController(options);
      return {
        ...controller,
        initialize(input: Parameters<typeof controller.initialize>[0]) {
          starts.push({ suppressInitialWrite: input.suppressInitialWrite ?? false });
          return controller.initialize(input);
        },
      };
    },
  };
});

/** A fresh page: the lifecycle keeps what it read for the page's life, so each test loads it anew. */
async function startPage() {
  vi.resetModules();
  const { createPadCloud } = await import('./padCloud');
  const transport = new FakeTransport();
  const bridge = createZestBridge(transport);
  const preferences = createPreferenceRuntime({ hotkeys: bridge.hotkeys, window: bridge.window, storage: null });
  const snippets = createSnippetRuntime({
    catalogue: [],
    runner: { run: () => Promise.resolve({ ok: false, error: 'no sandbox in this test' }) },
    report: () => undefined,
    target: { runRange: () => null, activeTab: () => null, replace: () => false },
  });
  const cloud: PadCloud | undefined = createPadCloud({ bridge, preferences, snippets, isRestoring: () => false });
  return { cloud, preferences };
}

/** Until the first preference sync start has happened and settled. */
async function settle() {
  for (let i = 0; i < 20; i += 1) {
    await flush();
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
}

beforeEach(() => {
  starts.length = 0;
  sessionStorage.clear();
});

afterEach(() => {
  sessionStorage.clear();
});

describe.runIf(BUILD_SETTINGS.features.cloud && BUILD_SETTINGS.features.preferences)(
  'the pad’s first preference sync start',
  () => {
    it.each([
      { page: 'right after a reset', marker: true, suppress: true },
      { page: 'of an ordinary start', marker: false, suppress: false },
    ])('$page: suppressInitialWrite $suppress, and no marker left once it completed', async ({ marker, suppress }) => {
      if (marker) sessionStorage.setItem(LOCAL_RESET_MARKER, '1');
      const { preferences } = await startPage();
      await preferences.start();
      await settle();
      expect(starts).toEqual([{ suppressInitialWrite: suppress }]);
      expect(sessionStorage.getItem(LOCAL_RESET_MARKER)).toBeNull();
    });

    it('offers the preference sync’s quiesce and recovery to the reset', async () => {
      const { cloud, preferences } = await startPage();
      await preferences.start();
      await settle();
      await expect(cloud!.quiescePreferenceCloud()).resolves.toBeUndefined();
      cloud!.recoverPreferenceCloudAfterFailure();
      await settle();
      // Recovery starts preference sync over with a new controller.
      expect(starts).toHaveLength(2);
    });
  },
);
