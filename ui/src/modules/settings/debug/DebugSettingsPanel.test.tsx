import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flush } from '../../../test/fakeTransport';
import { mountContainer } from '../../../test/mount';
import type { NetworkDebugEvent } from '../../networkDebug';
import { appToasts, clearShortcutToasts } from '../../toast';
import { DebugSettingsPanel } from './DebugSettingsPanel';
import { timeText } from './panel';
import { debugEvent, storedEvents, TestDebugStorage } from './testStorage';

const container = mountContainer();

let storage: TestDebugStorage;
let clipboard: ReturnType<typeof vi.fn<(text: string) => Promise<void>>>;
let storageErrorListener: ((error: unknown) => void) | null;

beforeEach(() => {
  storage = new TestDebugStorage();
  clipboard = vi.fn<(text: string) => Promise<void>>(() => Promise.resolve());
  storageErrorListener = null;
});

afterEach(() => {
  clearShortcutToasts();
});

const subscribeToStorageErrors = (listener: (error: unknown) => void) => {
  storageErrorListener = listener;
  return () => {
    storageErrorListener = null;
  };
};

const settle = () => act(flush);

/** Mounts the panel and lets the live listening confirm, as the host does. */
async function show({ ready = true } = {}) {
  await act(() =>
    render(
      <DebugSettingsPanel
        storage={storage}
        subscribeToStorageErrors={subscribeToStorageErrors}
        writeClipboard={clipboard}
      />,
      container(),
    ),
  );
  if (ready) await act(() => storage.handlers.onReady?.());
  await settle();
}

const rowIds = () => [...container().querySelectorAll<HTMLElement>('.debug-row')].map((row) => Number(row.dataset.id));
const cells = () =>
  [...container().querySelectorAll('.debug-row')].map((row) =>
    [...row.querySelectorAll('td')].map((c) => c.textContent),
  );
const button = (name: string) =>
  [...container().querySelectorAll<HTMLButtonElement>('button')].find(
    (b) => b.textContent === name || b.getAttribute('aria-label') === name,
  );
const press = async (target: HTMLElement | null | undefined) => {
  await act(() => target!.click());
  await settle();
};
const toastMessages = () => appToasts.getSnapshot().map((t) => [t.surface, t.kind, t.message]);
const scroller = () => container().querySelector<HTMLElement>('.debug-table-scroll')!;
const tableHeight = () => scroller().style.height;

function scrollTo(top: number, { client = 200, height = 2000 } = {}) {
  const element = scroller();
  Object.defineProperty(element, 'scrollTop', { value: top, writable: true, configurable: true });
  Object.defineProperty(element, 'clientHeight', { value: client, configurable: true });
  Object.defineProperty(element, 'scrollHeight', { value: height, configurable: true });
}

async function scrollToEnd() {
  scrollTo(1800, { client: 200, height: 2000 });
  await act(() => {
    scroller().dispatchEvent(new Event('scroll'));
  });
  await settle();
}

const key = async (target: Element | null, name: string, init: KeyboardEventInit = {}) => {
  await act(() => {
    target!.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true, ...init }));
  });
};

const copied = (call = 0) =>
  JSON.parse(clipboard.mock.calls[call]![0]) as { filters: object; entries: NetworkDebugEvent[] };

describe('the first load', () => {
  it('reads the newest page and shows each row as its columns say', async () => {
    storage.events = [
      debugEvent(3, { status: 503, code: 'retryable', durationMs: 40 }),
      debugEvent(2, { status: null, code: 'offline', durationMs: null, operation: 'snippets.fetch' }),
      debugEvent(1, { status: null, code: null, phase: 'start' }),
    ];
    await show();
    expect(storage.queries.at(-1)).toEqual({ limit: 100 });
    expect(container().querySelector('h3')?.textContent).toBe('Network debug');
    expect(container().textContent).toContain('Stored locally for 24 hours. Newest event first.');
    expect(cells()).toEqual([
      ['preferences.get', 'finish', '503', '40 ms', timeText(debugEvent(3).timestampMs)],
      ['snippets.fetch', 'finish', 'offline', '-', timeText(debugEvent(2).timestampMs)],
      ['preferences.get', 'start', '-', '12 ms', timeText(debugEvent(1).timestampMs)],
    ]);
    expect([...container().querySelectorAll('.debug-result')].map((c) => c.className)).toEqual([
      'debug-result debug-result-danger',
      'debug-result debug-result-warning',
      'debug-result debug-result-neutral',
    ]);
    expect([...container().querySelectorAll('th')].map((c) => c.textContent)).toEqual([
      'Operation',
      'Phase',
      'Result',
      'Duration',
      'Time',
    ]);
    expect(tableHeight()).toBe('208px');
  });

  it('says so when there is nothing stored, and leaves the copies off', async () => {
    await show();
    expect(container().textContent).toContain('No network events yet.');
    expect(tableHeight()).toBe('300px');
    expect(button('Copy all')!.disabled).toBe(true);
    expect(button('More network copy options')!.disabled).toBe(true);
    expect(button('Refresh')!.disabled).toBe(false);
  });

  it('keeps the buttons off while the page is read', async () => {
    storage.events = storedEvents(2);
    storage.hold = true;
    await show({ ready: false });
    expect(tableHeight()).toBe('260px');
    expect(['Refresh', 'Clear', 'Copy all', 'More network copy options'].map((n) => button(n)!.disabled)).toEqual([
      true,
      true,
      true,
      true,
    ]);
    await act(() => storage.held[0]!.resolve());
    await settle();
    expect(rowIds()).toEqual([2, 1]);
    expect(button('Refresh')!.disabled).toBe(false);
  });

  it('reads nothing and offers nothing outside the desktop host', async () => {
    storage.available = false;
    storage.events = storedEvents(2);
    await show({ ready: false });
    expect(storage.queries).toEqual([]);
    expect(storage.listener).toBeNull();
    expect(['Refresh', 'Clear', 'More network copy options'].map((n) => button(n)!.disabled)).toEqual([
      true,
      true,
      true,
    ]);
    expect(container().textContent).toContain('No network events yet.');
  });

  it('a newer request wins over the answer of an older one', async () => {
    storage.events = [debugEvent(3, { phase: 'start' }), debugEvent(2), debugEvent(1, { phase: 'start' })];
    storage.hold = true;
    await show({ ready: false });
    const selects = [...container().querySelectorAll<HTMLSelectElement>('select')];
    await act(() => {
      selects[2]!.value = 'start';
      selects[2]!.dispatchEvent(new Event('change', { bubbles: true }));
    });
    expect(storage.held.map((h) => h.query)).toEqual([{ limit: 100 }, { phase: 'start', limit: 100 }]);
    await act(() => storage.held[1]!.resolve());
    await settle();
    expect(rowIds()).toEqual([3, 1]);
    await act(() => storage.held[0]!.resolve());
    await settle();
    expect(rowIds()).toEqual([3, 1]);
  });
});

describe('paging', () => {
  it('loads the older page at the end of the table, without the rows already shown', async () => {
    storage.events = storedEvents(150);
    await show();
    expect(rowIds()).toHaveLength(100);
    expect(tableHeight()).toBe('360px');
    // An event shown already comes back on the older page: it is not shown twice.
    storage.events.push({ ...debugEvent(60), timestampMs: 0 });
    await scrollToEnd();
    expect(storage.queries.at(-1)).toEqual({ cursor: { timestampMs: debugEvent(51).timestampMs, id: 51 }, limit: 100 });
    expect(rowIds()).toEqual(storage.events.slice(0, 150).map((e) => e.id));
    const asked = storage.queries.length;
    await scrollToEnd();
    expect(storage.queries).toHaveLength(asked);
  });

  it('Refresh reads the newest page again', async () => {
    storage.events = storedEvents(1);
    await show();
    storage.events = storedEvents(2);
    await press(button('Refresh'));
    expect(rowIds()).toEqual([2, 1]);
  });
});

describe('live rows', () => {
  it('go on top while the table is at the top, and only when they match the filters', async () => {
    storage.events = storedEvents(2);
    await show();
    scrollTo(4);
    await act(() => storage.arrive(debugEvent(3)));
    await act(() => storage.arrive(debugEvent(3)));
    expect(rowIds()).toEqual([3, 2, 1]);
    const selects = [...container().querySelectorAll<HTMLSelectElement>('select')];
    await act(() => {
      selects[0]!.value = 'live-send';
      selects[0]!.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await settle();
    expect(rowIds()).toEqual([]);
    await act(() => storage.arrive(debugEvent(4)));
    await act(() => storage.arrive(debugEvent(5, { subsystem: 'live-send' })));
    expect(rowIds()).toEqual([5]);
  });

  it('are counted while the table is scrolled down, and the count reloads the newest page', async () => {
    storage.events = storedEvents(2);
    await show();
    scrollTo(5);
    for (const id of [3, 4, 5]) await act(() => storage.arrive(debugEvent(id)));
    expect(rowIds()).toEqual([2, 1]);
    expect(button('3 new events')).toBeDefined();
    await press(button('3 new events'));
    expect(rowIds()).toEqual([5, 4, 3, 2, 1]);
    expect(button('3 new events')).toBeUndefined();
    expect(scroller().scrollTop).toBe(0);
  });

  it('reads one arrival as "1 new event"', async () => {
    await show();
    scrollTo(50);
    await act(() => storage.arrive(debugEvent(1)));
    expect(button('1 new event')).toBeDefined();
  });
});

describe('clear', () => {
  it('asks first, and empties the table only on "Clear"', async () => {
    storage.events = storedEvents(3);
    await show();
    await press(button('Clear'));
    const dialog = container().querySelector('.confirm-dialog')!;
    expect(dialog.getAttribute('aria-label')).toBe('Clear all stored events?');
    expect(dialog.textContent).toBe(
      'Clear all stored events?This removes all locally stored network diagnostics. It cannot be undone.CancelClear',
    );
    await press(button('Cancel'));
    expect(container().querySelector('.confirm-dialog')).toBeNull();
    expect([storage.clears, rowIds()]).toEqual([0, [3, 2, 1]]);

    await press(button('Clear'));
    await press(container().querySelector<HTMLButtonElement>('.confirm-dialog-confirm'));
    expect([storage.clears, rowIds()]).toEqual([1, []]);
    expect(container().textContent).toContain('No network events yet.');
  });
});

describe('copy', () => {
  it('copies the rows shown with the filters', async () => {
    storage.events = storedEvents(3, { phase: 'start' });
    await show();
    const selects = [...container().querySelectorAll<HTMLSelectElement>('select')];
    await act(() => {
      selects[2]!.value = 'start';
      selects[2]!.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await settle();
    await press(button('Copy all'));
    expect(copied()).toEqual({ filters: { phase: 'start' }, entries: storedEvents(3, { phase: 'start' }) });
    expect(clipboard.mock.calls[0]![0]).toBe(
      JSON.stringify({ filters: { phase: 'start' }, entries: storedEvents(3, { phase: 'start' }) }, null, 2),
    );
  });

  it('copying the first 200 of 150 stored events copies 150', async () => {
    storage.events = storedEvents(150);
    await show();
    await press(button('More network copy options'));
    expect([...container().querySelectorAll('[role="menuitem"]')].map((i) => i.textContent)).toEqual([
      'Copy first 100',
      'Copy first 200',
      'Copy first 300',
    ]);
    await press(button('Copy first 200'));
    expect(container().querySelector('[role="menu"]')).toBeNull();
    expect(document.activeElement).toBe(button('More network copy options'));
    expect(copied().entries.map((e) => e.id)).toEqual(storedEvents(150).map((e) => e.id));
    expect(copied().filters).toEqual({});
  });
});

describe('failures', () => {
  it.each<[string, () => Promise<void>, string]>([
    [
      'the first page',
      async () => {
        storage.failList = true;
        await show();
      },
      'Network diagnostics could not be loaded.',
    ],
    [
      'an older page',
      async () => {
        storage.events = storedEvents(120);
        await show();
        storage.failList = true;
        await scrollToEnd();
      },
      'Older diagnostics could not be loaded.',
    ],
    [
      'the live listening',
      async () => {
        await show({ ready: false });
        await act(() => storage.handlers.onError?.(new Error('no listening')));
      },
      'Live network diagnostics are unavailable.',
    ],
    [
      'the recorder storing an event',
      async () => {
        await show();
        await act(() => storageErrorListener?.(new Error('append failed')));
      },
      'A network diagnostic event could not be stored.',
    ],
    [
      'clearing',
      async () => {
        storage.failClear = true;
        await show();
        await press(button('Clear'));
        await press(container().querySelector<HTMLButtonElement>('.confirm-dialog-confirm'));
      },
      'Network diagnostics could not be cleared.',
    ],
    [
      'copying the rows shown',
      async () => {
        storage.events = storedEvents(1);
        clipboard.mockRejectedValue(new Error('denied'));
        await show();
        await press(button('Copy all'));
      },
      'The loaded diagnostics could not be copied.',
    ],
    [
      'copying the first 300',
      async () => {
        storage.events = storedEvents(1);
        clipboard.mockRejectedValue(new Error('denied'));
        await show();
        await press(button('More network copy options'));
        await press(button('Copy first 300'));
      },
      'The first 300 diagnostics could not be copied.',
    ],
    [
      'reading the first 100 to copy',
      async () => {
        storage.events = storedEvents(1);
        await show();
        storage.failList = true;
        await press(button('More network copy options'));
        await press(button('Copy first 100'));
      },
      'The first 100 diagnostics could not be copied.',
    ],
  ])('of %s', async (_name, run, message) => {
    await run();
    expect(toastMessages()).toEqual([['settings', 'error', message]]);
  });
});

describe('the copy menu', () => {
  const items = () => [...container().querySelectorAll<HTMLButtonElement>('[role="menuitem"]')];
  const focused = () => document.activeElement?.textContent;

  beforeEach(() => {
    storage.events = storedEvents(2);
  });

  it('walks its items with the arrows, wrapping, and Home and End', async () => {
    await show();
    await press(button('More network copy options'));
    expect(focused()).toBe('Copy first 100');
    const menu = container().querySelector('[role="menu"]');
    const steps: [string, string][] = [
      ['ArrowUp', 'Copy first 300'],
      ['ArrowDown', 'Copy first 100'],
      ['ArrowDown', 'Copy first 200'],
      ['End', 'Copy first 300'],
      ['ArrowDown', 'Copy first 100'],
      ['End', 'Copy first 300'],
      ['Home', 'Copy first 100'],
    ];
    for (const [name, expected] of steps) {
      await key(document.activeElement, name);
      expect([name, focused()]).toEqual([name, expected]);
    }
    expect(items()).toHaveLength(3);
    expect(menu).not.toBeNull();
  });

  it('Escape closes it, keeps the key from the dialog and gives the focus back to its button', async () => {
    const outer = vi.fn((event: KeyboardEvent) => event.defaultPrevented);
    document.addEventListener('keydown', outer);
    try {
      await show();
      await press(button('More network copy options'));
      await key(items()[1]!, 'Escape');
      expect(items()).toHaveLength(0);
      expect(document.activeElement).toBe(button('More network copy options'));
      expect(outer.mock.results.every((r) => r.value === true)).toBe(true);
    } finally {
      document.removeEventListener('keydown', outer);
    }
  });

  it.each<[string, () => Promise<void>]>([
    ['Tab', () => key(items()[0]!, 'Tab')],
    [
      'a press outside',
      () =>
        act(() => {
          document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
        }),
    ],
  ])('%s closes it', async (_name, close) => {
    await show();
    await press(button('More network copy options'));
    await act(() => {
      items()[0]!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    });
    expect(items()).toHaveLength(3);
    await close();
    expect(items()).toHaveLength(0);
    expect(clipboard).not.toHaveBeenCalled();
  });
});

describe('the event pop-over', () => {
  it('shows the whole event as coloured, indented JSON under its operation, and Escape closes it', async () => {
    const event = debugEvent(1, { operation: 'socket.state', metadata: { state: 'connected' } });
    storage.events = [event];
    await show();
    await press(container().querySelector<HTMLButtonElement>('.debug-operation'));
    const popover = container().querySelector('.debug-event-popover')!;
    expect(popover.querySelector('h4')?.textContent).toBe('socket.state');
    expect(popover.querySelector('pre')?.textContent).toBe(JSON.stringify(event, null, 2));
    expect(popover.querySelector('.debug-json-key')?.textContent).toBe('"id"');
    expect(popover.querySelector('.debug-json-string')?.textContent).toBe(`"${event.sessionId}"`);
    await key(document.activeElement, 'Escape');
    expect(container().querySelector('.debug-event-popover')).toBeNull();
  });

  it("closes on a press outside it, and its row's button toggles it", async () => {
    storage.events = storedEvents(2);
    await show();
    const operations = () => [...container().querySelectorAll<HTMLButtonElement>('.debug-operation')];
    const pressPointer = async (target: Element) => {
      await act(() => {
        target.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
      });
      await press(target as HTMLElement);
    };
    const open = () => container().querySelector('.debug-event-popover h4')?.textContent ?? null;
    await pressPointer(operations()[0]!);
    expect(open()).toBe('preferences.get');
    await pressPointer(operations()[0]!);
    expect(open()).toBeNull();
    await pressPointer(operations()[1]!);
    expect(operations()[1]!.getAttribute('aria-expanded')).toBe('true');
    await act(() => {
      document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    });
    expect(open()).toBeNull();
  });
});

describe('the operation filter', () => {
  it('searches the operations and filters by the one chosen', async () => {
    storage.events = [debugEvent(2, { operation: 'snippets.fetch' }), debugEvent(1)];
    await show();
    await press(container().querySelector<HTMLButtonElement>('.debug-operation-choice'));
    const search = container().querySelector<HTMLInputElement>('input[placeholder="Search operations…"]')!;
    expect(document.activeElement).toBe(search);
    const type = (text: string) =>
      act(() => {
        search.value = text;
        search.dispatchEvent(new Event('input', { bubbles: true }));
      });
    await type('zzz');
    expect(container().textContent).toContain('No operations found.');
    await type('snippets');
    const options = [...container().querySelectorAll<HTMLButtonElement>('[role="option"]')];
    expect(options.map((o) => o.textContent)).toEqual(['snippets.fetch']);
    await press(options[0]);
    expect(storage.queries.at(-1)).toEqual({ operation: 'snippets.fetch', limit: 100 });
    expect(rowIds()).toEqual([2]);
    expect(container().querySelector('.debug-operation-choice')?.textContent).toBe('snippets.fetch');
  });
});
