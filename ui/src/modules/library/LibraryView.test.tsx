import { render } from 'preact';
import { act } from 'preact/test-utils';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { LibraryView, type LibraryViewProps } from './LibraryView';
import type { ZestNote } from '../../model/notes';
import { mountContainer } from '../../test/mount';

const NOW = new Date(2025, 2, 5, 15, 0).getTime();

const note = (id: string, extra: Partial<ZestNote> = {}): ZestNote => ({
  id,
  title: `Note ${id}`,
  document: `text ${id}`,
  highlights: [],
  updatedAt: new Date(2025, 2, 5, 9, 0).toISOString(),
  deletedAt: null,
  purgeAt: null,
  ...extra,
});

const container = mountContainer();
let handlers: Pick<LibraryViewProps, 'onOpen' | 'onRestore' | 'onTrash' | 'onDestroy'>;

beforeEach(() => {
  handlers = { onOpen: vi.fn(), onRestore: vi.fn(), onTrash: vi.fn(), onDestroy: vi.fn() };
});

async function show(mode: LibraryViewProps['mode'], notes: ZestNote[]) {
  await act(() => render(<LibraryView mode={mode} notes={notes} now={() => NOW} {...handlers} />, container()));
}

const button = (name: string) => {
  const found = [...container().querySelectorAll('button')].find(
    (b) => (b.getAttribute('aria-label') ?? b.textContent.trim()) === name,
  );
  if (!found) throw new Error(`no button named ${name}`);
  return found;
};
const hasButton = (name: string) =>
  [...container().querySelectorAll('button')].some(
    (b) => (b.getAttribute('aria-label') ?? b.textContent.trim()) === name,
  );
const search = () => container().querySelector<HTMLInputElement>('input[type="search"]')!;
const dialog = () => container().querySelector<HTMLElement>('[role="dialog"]');

async function type(value: string) {
  await act(() => {
    search().value = value;
    search().dispatchEvent(new Event('input', { bubbles: true }));
  });
}

async function key(target: Element, name: string, init: KeyboardEventInit = {}) {
  await act(() => {
    target.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true, ...init }));
  });
}

describe('LibraryView', () => {
  it.each([
    ['library', 'Library', 'Archive'],
    ['recycle', 'Recycle bin', 'Recycle bin'],
  ] as const)('names the %s pane and focuses its search field', async (mode, name, heading) => {
    await show(mode, []);
    const region = container().querySelector('section')!;
    expect(region.getAttribute('aria-label')).toBe(name);
    expect(container().querySelector('h2')!.textContent).toBe(heading);
    expect(search().placeholder).toBe('Search notes');
    expect(search().getAttribute('aria-label')).toBe('Search notes');
    expect(document.activeElement).toBe(search());
  });

  it.each([
    ['library', [], '', 'No notes yet.'],
    ['recycle', [], '', 'Recycle bin is empty.'],
    ['library', [note('a')], 'zebra', 'No notes match.'],
    ['recycle', [note('a', { deletedAt: new Date(NOW).toISOString() })], 'zebra', 'No notes match.'],
  ] as const)('shows the %s empty state for %j with query %j', async (mode, notes, query, message) => {
    await show(mode, [...notes]);
    await type(query);
    expect(container().querySelector('.library-empty p')!.textContent).toBe(message);
    expect(container().querySelector('.library-empty svg')).not.toBeNull();
  });

  it('groups notes under headings, newest first', async () => {
    await show('library', [
      note('old', { updatedAt: '2001-01-01T00:00:00.000Z' }),
      note('today'),
      note('yesterday', { updatedAt: new Date(2025, 2, 4, 20, 0).toISOString() }),
    ]);
    const headings = [...container().querySelectorAll('h3')].map((h) => h.textContent);
    expect(headings).toEqual(['Today', 'Yesterday', 'Older']);
    const rows = [...container().querySelectorAll('.library-row-open')].map((b) => b.getAttribute('aria-label'));
    expect(rows).toEqual(['Open Note today', 'Open Note yesterday', 'Open Note old']);
  });

  it('filters as the user types, ignoring case, and Escape clears the search', async () => {
    await show('library', [note('a', { document: 'GROCERIES' }), note('b')]);
    await type('groceries');
    expect(hasButton('Open Note a')).toBe(true);
    expect(hasButton('Open Note b')).toBe(false);
    await key(search(), 'Escape');
    expect(search().value).toBe('');
    expect(hasButton('Open Note b')).toBe(true);
  });

  it('lets Escape pass on when the search is already empty', async () => {
    const outer = vi.fn();
    container().addEventListener('keydown', outer);
    await show('library', [note('a')]);
    await key(search(), 'Escape');
    expect(outer).toHaveBeenCalledOnce();
  });

  it('opens a library note from its row and shows "untitled" for a blank title', async () => {
    const blank = note('a', { title: '  ' });
    await show('library', [blank]);
    await act(() => button('Open untitled').click());
    expect(handlers.onOpen).toHaveBeenCalledWith(blank);
  });

  it('restores from the recycle bin, where the title is not a button', async () => {
    const trashed = note('a', { deletedAt: new Date(NOW).toISOString() });
    await show('recycle', [trashed]);
    expect(hasButton('Open Note a')).toBe(false);
    await act(() => button('Restore Note a').click());
    expect(handlers.onRestore).toHaveBeenCalledWith(trashed);
  });

  it('asks before moving a library note to the recycle bin', async () => {
    const a = note('a');
    await show('library', [a]);
    await act(() => button('Delete Note a').click());
    const box = dialog()!;
    expect(box.getAttribute('aria-label')).toBe('Delete note');
    expect(box.getAttribute('aria-modal')).toBe('true');
    expect(box.querySelector('h2')!.textContent).toBe('Delete "Note a"?');
    expect(box.textContent).toContain('This moves the note to the recycle bin.');
    expect(document.activeElement).toBe(button('Delete'));
    await act(() => button('Delete').click());
    expect(handlers.onTrash).toHaveBeenCalledWith(a);
    expect(handlers.onDestroy).not.toHaveBeenCalled();
    expect(dialog()).toBeNull();
    expect(document.activeElement).toBe(search());
  });

  it('asks before deleting a recycle-bin note for good, starting on Cancel', async () => {
    const a = note('a', { deletedAt: new Date(NOW).toISOString() });
    await show('recycle', [a]);
    await act(() => button('Delete Note a').click());
    const box = dialog()!;
    expect(box.getAttribute('aria-label')).toBe('Delete note permanently');
    expect(box.querySelector('h2')!.textContent).toBe('Delete "Note a"?');
    expect(box.textContent).toContain('This permanently removes the note and everything written in it.');
    expect(document.activeElement).toBe(button('Cancel'));
    await act(() => button('Delete forever').click());
    expect(handlers.onDestroy).toHaveBeenCalledWith(a);
    expect(handlers.onTrash).not.toHaveBeenCalled();
  });

  it.each([
    ['Cancel', async () => act(() => button('Cancel').click())],
    ['Escape', async () => key(dialog()!, 'Escape')],
  ])('cancels the dialog with %s and returns focus to the row', async (_name, cancel) => {
    await show('library', [note('a')]);
    const trigger = button('Delete Note a');
    await act(() => trigger.click());
    await cancel();
    expect(dialog()).toBeNull();
    expect(handlers.onTrash).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(trigger);
  });

  it('keeps focus between the dialog buttons', async () => {
    await show('library', [note('a')]);
    await act(() => button('Delete Note a').click());
    expect(document.activeElement).toBe(button('Delete'));
    await key(dialog()!, 'Tab');
    expect(document.activeElement).toBe(button('Cancel'));
    await key(dialog()!, 'Tab');
    expect(document.activeElement).toBe(button('Delete'));
    await key(dialog()!, 'Tab', { shiftKey: true });
    expect(document.activeElement).toBe(button('Cancel'));
    await key(dialog()!, 'ArrowRight');
    expect(document.activeElement).toBe(button('Delete'));
  });

  it('moves between rows with the arrow keys and back to the search field', async () => {
    await show('library', [note('a'), note('b', { updatedAt: '2001-01-01T00:00:00.000Z' })]);
    await key(search(), 'ArrowDown');
    expect(document.activeElement).toBe(button('Open Note a'));
    await key(document.activeElement!, 'ArrowDown');
    expect(document.activeElement).toBe(button('Open Note b'));
    await key(document.activeElement!, 'ArrowDown');
    expect(document.activeElement).toBe(button('Open Note b'));
    await key(button('Delete Note b'), 'ArrowUp');
    expect(document.activeElement).toBe(button('Open Note a'));
    await key(document.activeElement!, 'ArrowUp');
    expect(document.activeElement).toBe(search());
  });
});
