import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it, vi } from 'vitest';
import type { ScriptShortcutBinding } from '../../../model/scriptSettings';
import type { Snippet } from '../../snippets/types';
import { ScriptShortcutPicker, type ScriptShortcutPickerProps } from './ScriptShortcutPicker';
import { mountContainer } from '../../../test/mount';

const snippet = (id: string, name: string, isExecutable = true): Snippet => ({
  id,
  name,
  comment: '',
  snippetContent: 'return input;',
  isExecutable,
  isBookmarked: false,
  mode: 'native',
});
const upcase = snippet('up', 'Upcase');
const encode = snippet('b64', 'Base64 Encode');
const trim = snippet('trim', 'Trim');
const note = snippet('note', 'A note, not a script', false);

const container = mountContainer();
let props: ScriptShortcutPickerProps;

async function open(snippets: Snippet[], bindings: ScriptShortcutBinding[] = []) {
  props = { snippets, bindings, onSelect: vi.fn(), onClose: vi.fn() };
  await act(() => render(<ScriptShortcutPicker {...props} />, container()));
}

const names = () => [...container().querySelectorAll('[role=option]')].map((row) => row.textContent);
const selectedName = () => container().querySelector('[aria-selected=true]')?.textContent;
const key = (init: KeyboardEventInit) =>
  act(() => {
    document.body.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
  });
const typeQuery = (value: string) =>
  act(() => {
    const input = container().querySelector<HTMLInputElement>('input')!;
    input.value = value;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });

describe('ScriptShortcutPicker', () => {
  it('names itself for adding a shortcut', async () => {
    await open([upcase]);
    expect(container().querySelector('[role=dialog]')?.getAttribute('aria-label')).toBe('Add shortcut');
    const input = container().querySelector('input')!;
    expect([input.placeholder, input.getAttribute('aria-label')]).toEqual(['Search scripts…', 'Search scripts to add']);
    expect(container().querySelector('[role=listbox]')?.getAttribute('aria-label')).toBe('Scripts to add');
    expect(container().querySelector('[aria-label="Close script shortcut picker"]')).not.toBeNull();
    await typeQuery('up');
    expect(container().querySelector('[aria-label="Clear script search"]')).not.toBeNull();
  });

  it('offers each executable script without a binding once, in list order', async () => {
    await open([upcase, note, encode, trim, upcase], [{ id: 'b64', hotkey: null }]);
    expect(names()).toEqual(['Upcase', 'Trim']);
  });

  it.each([
    ['a query that matches nothing', [upcase], [], 'zzz', 'No scripts match.'],
    ['every script bound', [upcase], [{ id: 'up', hotkey: 'CmdOrCtrl+KeyU' }], '', 'No scripts available.'],
    ['nothing executable', [note], [], '', 'No scripts available.'],
  ])('says what is missing with %s', async (_case, snippets, bindings, query, text) => {
    await open(snippets, bindings);
    await typeQuery(query);
    expect(container().querySelector('.palette-empty')?.textContent).toBe(text);
  });

  it('takes its keys before any other handler: Escape closes, arrows wrap, Enter selects', async () => {
    const elsewhere = vi.fn();
    document.addEventListener('keydown', elsewhere, true);
    try {
      await open([upcase, encode, trim]);
      await key({ key: 'ArrowUp' });
      expect(selectedName()).toBe('Trim');
      await key({ key: 'ArrowDown' });
      expect(selectedName()).toBe('Upcase');
      await key({ key: 'ArrowDown' });
      await key({ key: 'Enter', shiftKey: true });
      expect(props.onSelect).not.toHaveBeenCalled();
      await key({ key: 'Enter' });
      expect(props.onSelect).toHaveBeenCalledWith(encode);
      await key({ key: 'Escape' });
      expect(props.onClose).toHaveBeenCalledTimes(1);
      expect(elsewhere.mock.calls.map(([event]) => (event as KeyboardEvent).key)).toEqual(['Enter']);
    } finally {
      document.removeEventListener('keydown', elsewhere, true);
    }
  });
});
