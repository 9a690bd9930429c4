import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createZestBridge } from '../../platform/bridge';
import { FakeTransport } from '../../test/fakeTransport';
import { clearShortcutToasts } from '../toast';
import { createPreferenceRuntime } from '../settings';
import { createSnippetRuntime } from '../snippets/runtime';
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
  const snippets = createSnippetRuntime({
    catalogue: [],
    runner: { run: async () => ({ ok: false, error: 'no sandbox in this test' }) },
    report: () => undefined,
    target: { runRange: () => null, activeTab: () => null, replace: () => false },
  });
  await act(() =>
    render(
      <ZestApp
        bridge={bridge}
        runtime={runtime}
        snippets={snippets}
        preferences={preferences}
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

beforeEach(() => {
  vi.useFakeTimers();
  container = document.createElement('div');
  document.body.append(container);
  transport = new FakeTransport()
    .answer('get_workspace', { ok: true, workspace: storedWorkspace })
    .answer('get_notes', { ok: true, notes: [] })
    .answer('set_workspace', { ok: true })
    .answer('set_notes', { ok: true });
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
