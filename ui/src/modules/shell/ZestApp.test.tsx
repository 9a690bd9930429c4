import { testShortcutController } from '../../test/fakeHotkeys';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createZestBridge } from '../../platform/bridge';
import { FakeTransport } from '../../test/fakeTransport';
import { clearShortcutToasts } from '../toast';
import { createPreferenceRuntime } from '../settings';
import { createScriptSettingsRuntime } from '../settings/scripts/runtime';
import { createSnippetRuntime } from '../snippets/runtime';
import type { Snippet } from '../snippets/types';
import { createWorkspaceRuntime, type WorkspaceRuntime } from '../workspace/runtime';
import { createPadController } from './padController';
import { createStatusLine } from './statusLine';
import { ZestApp } from './ZestApp';

const storedWorkspace = {
  tabs: [
    { id: 'a', title: 'Alpha', document: 'alpha text', highlights: [] },
    { id: 'b', title: 'Beta', document: 'beta text', highlights: [] },
  ],
  activeTabId: 'a',
};

let container: HTMLElement;
let transport: FakeTransport;
let runtime: WorkspaceRuntime;
let pad: ReturnType<typeof createPadController>;
/** Scripts the sandbox was asked to run, by their code. */
let ran: string[];

const script = (id: string): Snippet => ({
  id,
  name: id,
  comment: '',
  snippetContent: `return "${id}"`,
  isExecutable: true,
  isBookmarked: false,
  mode: 'native',
});

async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function mount() {
  const bridge = createZestBridge(transport);
  runtime = createWorkspaceRuntime({ bridge });
  pad = createPadController();
  const preferences = createPreferenceRuntime({ hotkeys: bridge.hotkeys, window: bridge.window, storage: null });
  void preferences.start();
  const snippets = createSnippetRuntime({
    catalogue: [script('upper'), script('lower')],
    runner: {
      run: async (code) => {
        ran.push(code);
        return { ok: false, error: 'no sandbox in this test' };
      },
    },
    report: () => undefined,
    store: bridge.scripts,
    target: {
      runRange: () => runtime.runRange(),
      activeTab: () => {
        const workspace = runtime.getSnapshot().workspace;
        const tab = workspace?.tabs.find((t) => t.id === workspace.activeTabId);
        return tab ? { id: tab.id, document: tab.document } : null;
      },
      replace: (range, text) => runtime.replace(range, text),
    },
  });
  await act(() =>
    render(
      <ZestApp
        bridge={bridge}
        runtime={runtime}
        snippets={snippets}
        preferences={preferences}
        scripts={createScriptSettingsRuntime({ snippets })}
        shortcuts={testShortcutController(bridge.hotkeys)}
        pad={pad}
        status={createStatusLine()}
        platformText="Linux"
      />,
      container,
    ),
  );
  await settle(20);
}

const byLabel = (label: string) => container.querySelector<HTMLElement>(`[aria-label="${label}"]`);
const pressAction = async (label: string) => {
  if (!byLabel(label)) byLabel('Show editor actions')!.click();
  await settle();
  byLabel(label)!.click();
  await settle(20);
};
const pane = () =>
  container.querySelector('#zest-editor-panel')
    ? 'editor'
    : (container.querySelector('.library')?.getAttribute('aria-label') ?? 'none');
const writes = () => transport.invokes.filter((c) => c.cmd === 'set_workspace');

let restoreEvents = () => {};
// happy-dom fires "selectionchange" synchronously from inside the editor's own write of the DOM
// selection, which re-enters the editor mid-update (browsers queue it as a task). These tests
// drive the editor through its state, so the DOM's echo is dropped.
beforeAll(() => {
  const original = document.dispatchEvent;
  document.dispatchEvent = function (this: Document, event: Event): boolean {
    return event.type === 'selectionchange' || original.call(this, event);
  };
  restoreEvents = () => {
    document.dispatchEvent = original;
  };
});
afterAll(() => restoreEvents());

/** The test window's viewport; changing it fires "resize" as a real window does. */
const viewport = (window as unknown as { happyDOM: { setViewport(size: { width: number; height: number }): void } })
  .happyDOM;
const resize = async (width: number, height: number) => {
  await act(() => viewport.setViewport({ width, height }));
  await settle(20);
};

beforeEach(async () => {
  vi.useFakeTimers();
  ran = [];
  await resize(1024, 768);
  container = document.createElement('div');
  document.body.append(container);
  transport = new FakeTransport()
    .answer('get_workspace', { ok: true, workspace: storedWorkspace })
    .answer('get_notes', { ok: true, notes: [] })
    .answer('set_workspace', { ok: true })
    .answer('set_notes', { ok: true })
    .answer('get_script_settings', { ok: true, settings: { disabledIds: [], bindings: [] } })
    .answer('get_custom_scripts', { ok: true, scripts: [] });
});

afterEach(async () => {
  await act(() => render(null, container));
  runtime.dispose();
  clearShortcutToasts();
  container.remove();
  vi.useRealTimers();
});

describe('ZestApp', () => {
  it('shows the stored tabs with the active one selected', async () => {
    await mount();
    const tabs = [...container.querySelectorAll('[role=tab]')].map((t) => [
      t.getAttribute('title'),
      t.getAttribute('aria-selected'),
    ]);
    expect(tabs).toEqual([
      ['Alpha', 'true'],
      ['Beta', 'false'],
    ]);
    expect(pane()).toBe('editor');
  });

  it('toggles panes: the library twice returns to the editor, the recycle bin switches straight over', async () => {
    await mount();
    await pressAction('Library');
    expect(pane()).toBe('Library');
    expect(container.querySelector('[role=tab][aria-selected=true]')).toBeNull();
    await pressAction('Library');
    expect(pane()).toBe('editor');
    await pressAction('Library');
    await pressAction('Recycle bin');
    expect(pane()).toBe('Recycle bin');
  });

  it('activating the active tab from the library returns to the editor without changing the workspace', async () => {
    await mount();
    await pressAction('Library');
    container.querySelector<HTMLElement>('[data-tab-id="a"]')!.click();
    await settle(1000);
    expect(pane()).toBe('editor');
    expect(writes()).toEqual([]);
  });

  it('a failed load shows a toast whose Retry loads again, and nothing is written before that', async () => {
    transport.fail('get_workspace', 'database is locked');
    await mount();
    expect(container.querySelectorAll('[role=tab]')).toHaveLength(0);
    expect(container.textContent).toContain('Could not load your tabs');
    byLabel('New tab')?.click();
    await settle(1000);
    expect(writes()).toEqual([]);

    transport.answer('get_workspace', { ok: true, workspace: storedWorkspace });
    const retry = [...container.querySelectorAll('button')].find((b) => b.textContent === 'Retry')!;
    retry.click();
    await settle(20);
    expect(container.querySelectorAll('[role=tab]')).toHaveLength(2);
    expect(container.textContent).not.toContain('Could not load your tabs');
  });

  it('a failed save keeps "Local save failed" up until Retry succeeds', async () => {
    transport.answer('set_workspace', { ok: false, error: 'disk full' });
    await mount();
    byLabel('New tab')!.click();
    await settle(500);
    expect(container.textContent).toContain('Local save failed');
    expect(container.textContent).toContain('Your latest changes could not be persisted locally.');

    transport.answer('set_workspace', { ok: true });
    [...container.querySelectorAll('button')].find((b) => b.textContent === 'Retry')!.click();
    await settle(20);
    expect(container.textContent).not.toContain('Local save failed');
    expect((writes().at(-1)!.args!.workspace as { tabs: unknown[] }).tabs).toHaveLength(3);
  });

  it.each(['Library', 'Recycle bin'])('summoning the pad leaves the %s as it was, search included', async (label) => {
    await mount();
    await pressAction(label);
    const search = container.querySelector<HTMLInputElement>('input[type=search]')!;
    search.value = 'alp';
    search.dispatchEvent(new Event('input', { bubbles: true }));
    await settle(20);
    await act(() => pad.opened());
    await settle(20);
    expect(pane()).toBe(label);
    expect(container.querySelector<HTMLInputElement>('input[type=search]')!.value).toBe('alp');
  });

  it('summoning the pad gives the editor the focus while it is shown', async () => {
    await mount();
    (document.activeElement as HTMLElement | null)?.blur();
    await act(() => pad.opened());
    await settle(20);
    expect(container.querySelector('.cm-content')!.contains(document.activeElement)).toBe(true);
  });

  it('appends text queued while the library was shown once the editor returns', async () => {
    await mount();
    await pressAction('Library');
    expect(runtime.appendWhenReady('sent')).toBe(true);
    await pressAction('Library');
    expect(pane()).toBe('editor');
    expect(runtime.getSnapshot().workspace!.tabs[0]!.document).toBe('alpha text\n\nsent');
  });

  it('says once that unreadable highlights were removed, even when both reads repaired some', async () => {
    transport
      .answer('get_workspace', { ok: true, workspace: storedWorkspace, repairedHighlights: ['a'] })
      .answer('get_notes', { ok: true, notes: [], repairedHighlights: ['n'] });
    await mount();
    const toasts = [...container.querySelectorAll('.toast')].map((toast) => toast.textContent);
    expect(toasts.filter((text) => text.includes('highlights'))).toEqual([
      expect.stringContaining('Some highlights could not be read and were removed.'),
    ]);
    expect(container.querySelectorAll('[role=tab]')).toHaveLength(2);
  });
});

describe('ZestApp shortcuts', () => {
  interface Key {
    key: string;
    code: string;
    shift?: boolean;
    ctrl?: boolean;
  }
  const ctrl = (key: string, code: string, shift = false): Key => ({ key, code, ctrl: true, shift });
  const ESCAPE: Key = { key: 'Escape', code: 'Escape' };

  /** Presses a key where the user types: in the editor while it shows, else on the page. */
  const press = async (key: Key) => {
    const target = container.querySelector('.cm-content') ?? document.body;
    const event = new KeyboardEvent('keydown', {
      key: key.key,
      code: key.code,
      ctrlKey: key.ctrl ?? false,
      shiftKey: key.shift ?? false,
      bubbles: true,
      cancelable: true,
    });
    await act(() => {
      target.dispatchEvent(event);
    });
    await settle(20);
    return event;
  };
  const palette = () => container.querySelector('[role=dialog][aria-label="Snippets"]');
  const settings = () => container.querySelector('.settings-panel');
  const tabTitles = () => [...container.querySelectorAll('[role=tab]')].map((t) => t.getAttribute('title'));
  const activeTitle = () => container.querySelector('[role=tab][aria-selected=true]')?.getAttribute('title');
  const editorHasFocus = () => container.querySelector('.cm-content')!.contains(document.activeElement);

  it('Ctrl+K opens the palette and Ctrl+K again closes it; Ctrl+Shift+K is not the palette', async () => {
    await mount();
    await press(ctrl('K', 'KeyK', true));
    expect(palette()).toBeNull();
    expect((await press(ctrl('k', 'KeyK'))).defaultPrevented).toBe(true);
    expect(palette()).not.toBeNull();
    await press(ctrl('k', 'KeyK'));
    expect(palette()).toBeNull();
  });

  it('Ctrl+S writes the active tab at once, without waiting for the save timer', async () => {
    await mount();
    runtime.appendWhenReady('more');
    await settle();
    expect(writes()).toEqual([]);
    const event = await press(ctrl('s', 'KeyS'));
    expect(event.defaultPrevented).toBe(true);
    expect(writes()).toHaveLength(1);
    expect(JSON.stringify(writes()[0]!.args)).toContain('alpha text\\n\\nmore');
  });

  it('Ctrl+T opens a tab, Ctrl+Tab and Ctrl+Shift+Tab cycle, Ctrl+W closes the active one', async () => {
    await mount();
    await press(ctrl('t', 'KeyT'));
    expect(tabTitles()).toHaveLength(3);
    expect(activeTitle()).toBe(tabTitles()[2]);
    await press(ctrl('Tab', 'Tab'));
    expect(activeTitle()).toBe('Alpha');
    await press(ctrl('Tab', 'Tab', true));
    expect(activeTitle()).toBe(tabTitles()[2]);
    await press(ctrl('w', 'KeyW'));
    await settle(500);
    expect(tabTitles()).toEqual(['Alpha', 'Beta']);
  });

  it('the browser keeps none of its reload, find, print and developer keys', async () => {
    await mount();
    for (const key of [{ key: 'F5', code: 'F5' }, ctrl('r', 'KeyR'), ctrl('f', 'KeyF'), ctrl('I', 'KeyI', true)]) {
      expect((await press(key)).defaultPrevented).toBe(true);
    }
    expect(container.querySelector('.cm-search')).toBeNull();
  });

  it('a script bound to Ctrl+Shift+F runs; a bound script that is switched off takes nothing', async () => {
    transport.answer('get_script_settings', {
      ok: true,
      settings: {
        disabledIds: ['lower'],
        bindings: [
          { id: 'upper', hotkey: 'CmdOrCtrl+Shift+KeyF' },
          { id: 'lower', hotkey: 'CmdOrCtrl+Shift+KeyB' },
        ],
      },
    });
    await mount();
    expect((await press(ctrl('F', 'KeyF', true))).defaultPrevented).toBe(true);
    expect(ran).toEqual(['return "upper"']);
    expect((await press(ctrl('B', 'KeyB', true))).defaultPrevented).toBe(false);
    expect(ran).toEqual(['return "upper"']);
  });

  describe('the settings dialog', () => {
    const openSettings = async () => {
      await pressAction('Settings');
      expect(settings()).not.toBeNull();
    };

    it('opens from its action; Ctrl+S inside does nothing and is cancelled; Escape closes it and refocuses the editor', async () => {
      await mount();
      await openSettings();
      const save = await press(ctrl('s', 'KeyS'));
      expect(save.defaultPrevented).toBe(true);
      await settle(1000);
      expect(writes()).toEqual([]);
      await press(ESCAPE);
      expect(settings()).toBeNull();
      await settle(20);
      expect(editorHasFocus()).toBe(true);
    });

    it('reopened before the editor took the keyboard back, keeps it', async () => {
      await mount();
      await openSettings();
      const escape = new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true, cancelable: true });
      // Within the frame the editor waits for: the dialog is back before its focus would come.
      await act(() => {
        container.querySelector('.cm-content')!.dispatchEvent(escape);
      });
      expect(settings()).toBeNull();
      await act(() => {
        byLabel('Settings')!.click();
      });
      expect(settings()).not.toBeNull();
      await settle(50);
      expect(settings()!.contains(document.activeElement)).toBe(true);
      expect(editorHasFocus()).toBe(false);
    });

    it('is not offered until the stored shortcuts and scripts are loaded', async () => {
      transport.answers.set('get_script_settings', () => new Promise(() => undefined));
      await mount();
      if (!byLabel('Settings')) byLabel('Show editor actions')!.click();
      await settle();
      expect(byLabel('Settings')).toBeNull();
      expect(byLabel('Library')).not.toBeNull();
    });

    it('shrinking the window below 620 px closes it and hides the action; growing back does not reopen it', async () => {
      await mount();
      await openSettings();
      await resize(619, 768);
      expect(settings()).toBeNull();
      expect(byLabel('Settings')).toBeNull();
      await resize(620, 420);
      expect(byLabel('Settings')).not.toBeNull();
      expect(settings()).toBeNull();
      await resize(800, 419);
      expect(byLabel('Settings')).toBeNull();
    });

    it('is offered once the pad is summoned at a size that fits, even when no resize was reported', async () => {
      await resize(400, 300);
      await mount();
      // The hidden window got its size without the page hearing of it.
      const sizes = ['innerWidth', 'innerHeight'] as const;
      const real = sizes.map((name) => Object.getOwnPropertyDescriptor(window, name));
      Object.defineProperty(window, 'innerWidth', { value: 1024, configurable: true });
      Object.defineProperty(window, 'innerHeight', { value: 768, configurable: true });
      try {
        expect(byLabel('Settings')).toBeNull();
        await act(() => pad.opened());
        await settle(20);
        await openSettings();
      } finally {
        sizes.forEach((name, i) => {
          const descriptor = real[i];
          if (descriptor) Object.defineProperty(window, name, descriptor);
          else Reflect.deleteProperty(window, name);
        });
      }
    });

    it('summoning the pad closes it', async () => {
      await mount();
      await openSettings();
      await act(() => pad.opened());
      await settle(20);
      expect(settings()).toBeNull();
    });
  });
});
