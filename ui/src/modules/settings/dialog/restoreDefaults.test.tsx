import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createZestBridge } from '../../../platform/bridge';
import { FakeHotkeyService, testShortcutController } from '../../../test/fakeHotkeys';
import { deferred, FakeTransport, flush } from '../../../test/fakeTransport';
import { mountContainer } from '../../../test/mount';
import { fakeScriptSettingsRuntime } from '../../../test/scriptSettingsRuntime';
import { createSnippetRuntime } from '../../snippets/runtime';
import { clearShortcutToasts, notifyAppToast } from '../../toast';
import { restoreAppDefaults } from '../connect/restoreDefaults';
import type { ShortcutSettingsController } from '../hotkeys/controller';
import { createPreferenceRuntime } from '../preferences/runtime';
import { LOCAL_FEATURES } from './rules';
import { SettingsDialog } from './SettingsDialog';

// The script tabs have their own tests; here they only take their place in the dialog.
vi.mock('../scripts/ScriptsTab', () => ({ ScriptsTab: () => null }));
vi.mock('../scripts/ImportExportTab', () => ({ ImportExportTab: () => null }));

const container = mountContainer();
let scripts: ReturnType<typeof fakeScriptSettingsRuntime>;
let shortcuts: ShortcutSettingsController;
let onClose: ReturnType<typeof vi.fn<() => void>>;

beforeEach(() => {
  scripts = fakeScriptSettingsRuntime();
  shortcuts = testShortcutController(new FakeHotkeyService().start().slice());
  onClose = vi.fn();
});

afterEach(() => {
  clearShortcutToasts();
});

/** The dialog of a pad without cloud whose Connect tab holds only the Live Send switch and the reset. */
async function open(reset: () => Promise<boolean>) {
  const bridge = createZestBridge(new FakeTransport());
  await act(() =>
    render(
      <SettingsDialog
        preferences={createPreferenceRuntime({ hotkeys: bridge.hotkeys, window: bridge.window, storage: null })}
        snippets={createSnippetRuntime({
          catalogue: [],
          runner: { run: () => Promise.resolve({ ok: false, error: 'no sandbox in this test' }) },
          report: () => undefined,
          target: { runRange: () => null, activeTab: () => null, replace: () => false },
        })}
        scripts={scripts.runtime}
        shortcuts={shortcuts}
        features={{ ...LOCAL_FEATURES, liveSendSwitch: true }}
        onRestoreDefaults={() =>
          restoreAppDefaults(reset, (toast) => void notifyAppToast({ ...toast, surface: 'settings' }))
        }
        onClose={onClose}
      />,
      container(),
    ),
  );
  await act(flush);
}

const restoreRow = () =>
  [...container().querySelectorAll<HTMLElement>('.settings-card')].find(
    (card) => card.querySelector('.settings-label')?.textContent === 'Restore app defaults',
  );
const rowButton = () => restoreRow()!.querySelector<HTMLButtonElement>('button')!;
const confirmation = () => container().querySelector<HTMLElement>('[role="dialog"][aria-label="Restore app defaults"]');
async function confirmRestore() {
  await act(() => rowButton().click());
  await act(() => [...confirmation()!.querySelectorAll('button')].find((b) => b.textContent === 'Restore')!.click());
}
const settingsToasts = () =>
  [...container().querySelectorAll('.toast-host-settings .toast')].map((toast) => toast.textContent);

describe('Restore app defaults in the settings dialog', () => {
  it('is on the Connect tab of a pad without cloud', async () => {
    await open(() => Promise.resolve(true));
    expect(container().querySelector('.settings-title')?.textContent).toBe('Connect');
    expect(rowButton().textContent).toBe('Restore app defaults');
    expect(rowButton().disabled).toBe(false);
  });

  it.each([
    {
      blocker: 'a script-settings save',
      block: () => scripts.set({ settingsSaving: true }),
      text: 'Restore app defaults',
    },
    { blocker: 'a script import', block: () => scripts.set({ importing: true }), text: 'Restore app defaults' },
    { blocker: 'a running restore', block: () => scripts.set({ restoring: true }), text: 'Restoring…' },
    {
      blocker: 'a shortcut recording',
      block: () => {
        shortcuts.setTabActive(true);
        shortcuts.startCapture({ kind: 'slot', slot: 'palette' });
      },
      text: 'Restore app defaults',
    },
  ])('waits for $blocker', async ({ block, text }) => {
    await open(() => Promise.resolve(true));
    await act(async () => {
      block();
      await flush();
    });
    expect(rowButton().disabled).toBe(true);
    expect(rowButton().textContent).toBe(text);
  });

  it.each([
    { outcome: 'a reset that changed nothing', reset: () => Promise.resolve(false) },
    { outcome: 'a failed reset', reset: () => Promise.reject(new Error('The local reset could not be completed')) },
  ])('after $outcome shows "Restore failed" in its own toast area', async ({ reset }) => {
    await open(reset);
    await confirmRestore();
    await act(flush);
    expect(settingsToasts()).toEqual([expect.stringContaining('Restore failed')]);
    expect(settingsToasts()[0]).toContain('Couldn’t restore app defaults: The local reset could not be completed');
    expect(rowButton().disabled).toBe(false);
  });

  it('runs one reset for two presses, and shows nothing when it succeeds', async () => {
    const answer = deferred<boolean>();
    const reset = vi.fn(() => answer.promise);
    await open(reset);
    await confirmRestore();
    expect(rowButton().textContent).toBe('Restoring…');
    await act(() => rowButton().click());
    expect(confirmation()).toBeNull();
    await act(async () => {
      answer.resolve(true);
      await flush();
    });
    expect(reset).toHaveBeenCalledTimes(1);
    expect(settingsToasts()).toEqual([]);
  });

  it('Escape in the confirmation closes it, and leaves the settings open', async () => {
    await open(() => Promise.resolve(true));
    rowButton().click();
    await flush();
    (document.activeElement as HTMLElement).dispatchEvent(
      new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }),
    );
    await act(flush);
    expect(confirmation()).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
  });
});
