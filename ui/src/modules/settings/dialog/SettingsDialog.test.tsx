import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BUILD_SETTINGS } from '../../../model/buildSettings';
import { createZestBridge } from '../../../platform/bridge';
import { FakeHotkeyService, testShortcutController } from '../../../test/fakeHotkeys';
import { FakeTransport, flush } from '../../../test/fakeTransport';
import { fakeScriptSettingsRuntime } from '../../../test/scriptSettingsRuntime';
import { createSnippetRuntime } from '../../snippets/runtime';
import { appToasts, clearShortcutToasts, notifyShortcut, TOAST_PERSISTENT } from '../../toast';
import { createPreferenceRuntime } from '../preferences/runtime';
import { SettingsDialog } from './SettingsDialog';
import { LOCAL_FEATURES } from './rules';
import { mountContainer } from '../../../test/mount';
import { fakeLiveSendSettings } from '../../../test/fakeLiveSendSettings';
import type { LiveSendSnapshot } from '../../liveSend/types';
import type { CloudSettingsActionsRuntime } from '../connect/actions';
import type { CloudSettings } from '../connect/cloudSettings';
import { storedEvents, TestDebugStorage } from '../debug/testStorage';

// The script tabs have their own tests; here they only take their place in the dialog.
vi.mock('../scripts/ScriptsTab', () => ({ ScriptsTab: () => null }));
vi.mock('../scripts/ImportExportTab', () => ({ ImportExportTab: () => null }));
vi.mock('../connect/ConnectTab', () => ({
  ConnectTab: () => <input class="connect-key-field" aria-label="API key" />,
}));

const container = mountContainer();
let onClose: ReturnType<typeof vi.fn<() => void>>;
let scripts: ReturnType<typeof fakeScriptSettingsRuntime>;
let hotkeys: FakeHotkeyService;

function props() {
  const bridge = createZestBridge(new FakeTransport());
  return {
    preferences: createPreferenceRuntime({ hotkeys: bridge.hotkeys, window: bridge.window, storage: null }),
    snippets: createSnippetRuntime({
      catalogue: [],
      runner: { run: () => Promise.resolve({ ok: false, error: 'no sandbox in this test' }) },
      report: () => undefined,
      target: { runRange: () => null, activeTab: () => null, replace: () => false },
    }),
    scripts: scripts.runtime,
    shortcuts: testShortcutController(hotkeys.slice()),
    onClose,
  };
}

async function open() {
  await act(() => render(<SettingsDialog {...props()} />, container()));
}

/** A Live Send runtime reduced to what the dialog reads: a snapshot the test replaces. */
function liveSendStore(settings: LiveSendSnapshot['settings']) {
  let snapshot: LiveSendSnapshot = {
    runtimeEnabled: settings?.runtimeEnabled ?? false,
    runtimeEpoch: 1,
    unreadCount: 0,
    pickerContacts: [],
    paneItems: [],
    settings,
  };
  const listeners = new Set<() => void>();
  return {
    getSnapshot: () => snapshot,
    subscribe: (listener: () => void) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    publish(changed: Partial<LiveSendSnapshot>) {
      snapshot = { ...snapshot, ...changed };
      for (const listener of listeners) listener();
    },
  };
}

async function close() {
  await act(() => render(null, container()));
}

/** The test window's viewport; changing it fires "resize" as a real window does. */
const viewport = (window as unknown as { happyDOM: { setViewport(size: { width: number; height: number }): void } })
  .happyDOM;

const setWindowWidth = async (width: number) => {
  await act(() => viewport.setViewport({ width, height: 800 }));
};

const dialog = () => container().querySelector<HTMLElement>('[role="dialog"]')!;
const title = () => container().querySelector('.settings-title')?.textContent;
const tab = (id: string) => container().querySelector<HTMLButtonElement>(`[role="tab"][data-tab="${id}"]`)!;
const sidebarLabels = () => [...container().querySelectorAll('.settings-tab-label')].map((e) => e.textContent);

beforeEach(async () => {
  onClose = vi.fn<() => void>();
  scripts = fakeScriptSettingsRuntime();
  hotkeys = new FakeHotkeyService().start();
  await setWindowWidth(1024);
});

afterEach(() => {
  clearShortcutToasts();
});

describe('the frame', () => {
  it('is a modal dialog named by the shown tab title', async () => {
    await open();
    expect(dialog().getAttribute('aria-modal')).toBe('true');
    const labelledBy = dialog().getAttribute('aria-labelledby')!;
    expect(document.getElementById(labelledBy)?.textContent).toBe('Appearance');
    expect(dialog().querySelector('.toast-host-settings')).not.toBeNull();
  });

  it('lists the tabs this build offers, in order, between the name and the version', async () => {
    await open();
    expect(sidebarLabels()).toEqual(['Appearance', 'Shortcuts', 'Scripts', 'Import / Export', 'Debug']);
    expect(container().querySelector('.settings-sidebar-brand')?.textContent).toBe('Zest');
    expect(container().querySelector('.settings-sidebar-footer')?.textContent).toBe(`Zest${BUILD_SETTINGS.version}`);
    expect(BUILD_SETTINGS.version).toMatch(/^\d+\.\d+\.\d+$/);
  });

  it.each([
    [780, []],
    [800, ['Appearance', 'Shortcuts', 'Scripts', 'Import / Export', 'Debug']],
  ])('with the window %i px wide the sidebar shows the labels %j', async (width, labels) => {
    await setWindowWidth(width);
    await open();
    expect(sidebarLabels()).toEqual(labels);
    if (labels.length === 0) expect(tab('scripts').getAttribute('aria-label')).toBe('Scripts');
  });

  it('follows the window as it is resized while open', async () => {
    await setWindowWidth(800);
    await open();
    await setWindowWidth(780);
    expect(sidebarLabels()).toEqual([]);
    await setWindowWidth(900);
    expect(sidebarLabels()).toHaveLength(5);
  });
});

describe('tabs', () => {
  it('switches tabs from the sidebar and starts on Appearance again when reopened', async () => {
    await open();
    await act(() => tab('scripts').click());
    expect(title()).toBe('Scripts');
    expect(tab('scripts').getAttribute('aria-selected')).toBe('true');
    await close();
    await open();
    expect(title()).toBe('Appearance');
  });

  it('walks the sidebar with the arrow keys, stopping at its ends', async () => {
    await open();
    const list = container().querySelector('[role="tablist"]')!;
    const arrow = async (key: string) => {
      await act(() => {
        list.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
      });
    };
    await arrow('ArrowDown');
    expect(title()).toBe('Shortcuts');
    expect(document.activeElement).toBe(tab('shortcuts'));
    await arrow('ArrowUp');
    await arrow('ArrowUp');
    expect(title()).toBe('Appearance');
  });

  it('dismisses transient shortcut toasts on a change, and keeps persistent ones', async () => {
    await open();
    notifyShortcut({ id: 'transient', title: 'Conflict', message: 'm', kind: 'conflict' });
    notifyShortcut({ id: 'persistent', title: 'Kept', message: 'm', duration: TOAST_PERSISTENT });
    await act(() => tab('import-export').click());
    expect(appToasts.getSnapshot().map((t) => t.id)).toEqual(['persistent']);
  });

  it('refuses a change while a restore runs, and the main area is busy meanwhile', async () => {
    await open();
    await act(() => scripts.set({ restoring: true }));
    const main = container().querySelector('.settings-main')!;
    expect(main.getAttribute('aria-busy')).toBe('true');
    await act(() => tab('scripts').click());
    expect(title()).toBe('Appearance');
    await act(() => scripts.set({ restoring: false }));
    expect(main.getAttribute('aria-busy')).toBe('false');
    await act(() => tab('scripts').click());
    expect(title()).toBe('Scripts');
  });
});

describe('closing', () => {
  it('a press on the backdrop closes, and the click that ends it reaches nothing', async () => {
    const under = document.createElement('button');
    const clicked = vi.fn();
    under.addEventListener('click', clicked);
    document.body.append(under);
    await open();

    const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 });
    container().querySelector('.settings-backdrop')!.dispatchEvent(press);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(press.defaultPrevented).toBe(true);
    // The shell unmounts the dialog before the button comes up.
    await close();

    under.click();
    expect(clicked).not.toHaveBeenCalled();
    under.click();
    expect(clicked).toHaveBeenCalledTimes(1);
    under.remove();
  });

  it('a press inside the panel does not close', async () => {
    await open();
    dialog().dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 }));
    expect(onClose).not.toHaveBeenCalled();
  });

  it('Escape closes', async () => {
    await open();
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('the first keys', () => {
  // Someone who opens the dialog and types at once must not lose what they typed, whether the
  // browser has painted the dialog yet or not.
  it('are not lost to a late reset of the key or a late focus of the panel', async () => {
    const reset = vi.fn();
    const cloud = {
      settings: {} as CloudSettings,
      actions: { reset } as unknown as CloudSettingsActionsRuntime,
    };
    render(
      <SettingsDialog {...props()} cloud={cloud} features={{ ...LOCAL_FEATURES, cloudCategories: true }} />,
      container(),
    );
    expect(reset).toHaveBeenCalledTimes(1);
    const field = container().querySelector<HTMLInputElement>('.connect-key-field')!;
    field.focus();
    // Past the first frame, when effects that wait for the paint would run.
    await act(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
    expect(reset).toHaveBeenCalledTimes(1);
    expect(document.activeElement).toBe(field);
  });

  it('Escape closes even before the first paint', () => {
    render(<SettingsDialog {...props()} />, container());
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('the shortcut settings', () => {
  const settled = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
  const warning = () => container().querySelector<HTMLButtonElement>('.settings-warning');

  it('offers the registration warning on the Shortcuts tab while a global chord is refused', async () => {
    hotkeys.held.add('CmdOrCtrl+Shift+KeyP');
    hotkeys.start();
    await open();
    await settled();
    expect(warning()).toBeNull();
    await act(() => tab('shortcuts').click());
    await settled();
    expect(warning()?.getAttribute('aria-label')).toBe('Show global shortcut registration warning');
    expect(warning()?.title).toBe('Global shortcut registration issue');
    clearShortcutToasts();
    await act(() => warning()!.click());
    expect(appToasts.getSnapshot().map((t) => t.message)).toEqual([
      'Ctrl+Shift+P for Toggle transparency could not be registered.',
    ]);
  });

  it('closing in the middle of a recording gives the global hotkeys back', async () => {
    await open();
    await act(() => tab('shortcuts').click());
    await settled();
    await act(() => container().querySelector<HTMLButtonElement>('[data-slot="palette"] .shortcut-chord')!.click());
    await settled();
    expect(hotkeys.records.get('toggle')?.suspended).toBe(true);
    await close();
    await settled();
    expect(hotkeys.records.get('toggle')?.active).toBe(true);
    expect(hotkeys.calls.at(-1)).toBe('resume_global_hotkeys');
  });
});

describe('Live Send', () => {
  type Extra = Partial<Parameters<typeof SettingsDialog>[0]>;
  const openWith = async (extra: Extra) => {
    await act(() => render(<SettingsDialog {...props()} {...extra} />, container()));
  };
  const pressed = () => container().querySelector('.live-send-filter[aria-pressed="true"]')?.textContent;

  it('offers the tab while the runtime offers its settings, and drops it once they are blocked', async () => {
    const store = liveSendStore(fakeLiveSendSettings().settings);
    await openWith({ liveSend: store, initialTab: 'live-send' });
    expect(sidebarLabels()).toEqual([
      'Connect',
      'Live Send',
      'Appearance',
      'Shortcuts',
      'Scripts',
      'Import / Export',
      'Debug',
    ]);
    expect(title()).toBe('Live Send');
    expect(pressed()).toBe('Contacts');
    expect(container().querySelector('.settings-info')).toBeNull();

    await act(() => store.publish({ settings: undefined }));
    expect(sidebarLabels()).toEqual(['Appearance', 'Shortcuts', 'Scripts', 'Import / Export', 'Debug']);
    expect(title()).toBe('Appearance');
  });

  it('before Live Send runs, its tab leads to the Connect switch', async () => {
    const { settings, calls } = fakeLiveSendSettings({ runtimeEnabled: false, enabled: false });
    await openWith({ liveSend: liveSendStore(settings), initialTab: 'live-send' });
    expect(container().querySelector('.settings-info')?.getAttribute('aria-label')).toBe(
      'About Live Send availability',
    );
    await act(() =>
      [...container().querySelectorAll('button')].find((b) => b.textContent === 'Set up Live Send')!.click(),
    );
    expect(title()).toBe('Connect');
    await act(() => container().querySelector<HTMLButtonElement>('[aria-label="Enable Live Send"]')!.click());
    expect(calls).toEqual(['enabled:true']);
  });

  it('a request "View" opens on the requests, and a later one brings them back from another tab', async () => {
    const store = liveSendStore(fakeLiveSendSettings().settings);
    await openWith({ liveSend: store, liveSendRequests: 1 });
    expect(title()).toBe('Live Send');
    expect(pressed()).toBe('Requests');

    await act(() => tab('appearance').click());
    await act(() => tab('live-send').click());
    expect(pressed()).toBe('Contacts');
    await act(() => tab('appearance').click());
    await openWith({ liveSend: store, liveSendRequests: 2 });
    expect(title()).toBe('Live Send');
    expect(pressed()).toBe('Requests');
  });
});

describe('Debug', () => {
  const openOnDebug = async (storage: TestDebugStorage) => {
    await act(() => render(<SettingsDialog {...props()} debugStorage={storage} initialTab="debug" />, container()));
    await act(flush);
  };

  it('shows the stored events from the store it is handed', async () => {
    const storage = new TestDebugStorage();
    storage.events = storedEvents(2);
    await openOnDebug(storage);
    expect(title()).toBe('Debug');
    expect(container().querySelector('.settings-info')).toBeNull();
    expect([...container().querySelectorAll('.debug-operation')].map((b) => b.textContent)).toEqual([
      'preferences.get',
      'preferences.get',
    ]);
  });

  it('explains why it cannot show anything outside the desktop host', async () => {
    const storage = new TestDebugStorage();
    storage.available = false;
    await openOnDebug(storage);
    const info = container().querySelector('.settings-info')!;
    expect([info.getAttribute('aria-label'), info.getAttribute('title')]).toEqual([
      'About Debug availability',
      'Debug is not enabled or supported in this environment.',
    ]);
    expect(storage.queries).toEqual([]);
    expect(container().textContent).toContain('No network events yet.');
  });
});
