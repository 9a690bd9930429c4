import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Palette, type PaletteProps } from './Palette';
import type { Snippet } from './types';

const snippet = (id: string, name: string, comment = ''): Snippet => ({
  id,
  name,
  comment,
  snippetContent: '',
  isExecutable: true,
  isBookmarked: false,
  mode: 'native',
});
const list = [
  snippet('a', 'Base64 Encode', 'Encodes'),
  snippet('b', 'Base64 Decode', 'Decodes'),
  snippet('c', 'Upcase', 'Upper'),
];

let container: HTMLElement;
let props: PaletteProps;

async function open(snippets: Snippet[] = list) {
  props = { snippets, onRun: vi.fn(), onClose: vi.fn() };
  await act(() => render(<Palette {...props} />, container));
}

const key = (init: KeyboardEventInit) =>
  document.body.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
const input = () => container.querySelector<HTMLInputElement>('input')!;
const typeQuery = (value: string) => {
  input().value = value;
  input().dispatchEvent(new Event('input', { bubbles: true }));
};
const selectedName = () => container.querySelector('[aria-selected=true] .palette-name')?.textContent;

beforeEach(() => {
  container = document.createElement('div');
  document.body.append(container);
});
afterEach(async () => {
  await act(() => render(null, container));
  container.remove();
});

describe('Palette', () => {
  it('runs the row a query selects even when Enter comes before the next render', async () => {
    await open();
    typeQuery('upc');
    key({ key: 'Enter' });
    expect(props.onRun).toHaveBeenCalledWith(list[2]);
  });

  it('moves with wrap-around and starts over at the first row when the query changes', async () => {
    await open();
    await act(() => {
      key({ key: 'ArrowUp' });
    });
    expect(selectedName()).toBe('Upcase');
    await act(() => {
      key({ key: 'ArrowDown' });
    });
    expect(selectedName()).toBe('Base64 Encode');
    await act(() => {
      key({ key: 'ArrowDown' });
      typeQuery('base64');
    });
    expect(selectedName()).toBe('Base64 Encode');
  });

  it.each([
    [list, 'nothing like it', 'No snippets match.'],
    [[], '', 'No snippets available.'],
  ])('says what is missing', async (snippets, query, text) => {
    await open(snippets);
    await act(() => typeQuery(query));
    expect(container.querySelector('.palette-empty')?.textContent).toBe(text);
    key({ key: 'Enter' });
    expect(props.onRun).not.toHaveBeenCalled();
  });

  it('closes on Escape, and on a press on the backdrop whose click is swallowed', async () => {
    await open();
    key({ key: 'Escape' });
    expect(props.onClose).toHaveBeenCalledTimes(1);
    const backdrop = container.querySelector('.palette-backdrop')!;
    backdrop.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
    expect(props.onClose).toHaveBeenCalledTimes(2);
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    backdrop.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
  });

  it('has a clear button only while there is a query', async () => {
    await open();
    expect(container.querySelector('[aria-label="Clear search"]')).toBeNull();
    await act(() => typeQuery('x'));
    await act(() => container.querySelector<HTMLButtonElement>('[aria-label="Clear search"]')!.click());
    expect(input().value).toBe('');
  });
});
