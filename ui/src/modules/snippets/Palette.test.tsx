import { render } from 'preact';
import { useState } from 'preact/hooks';
import { act } from 'preact/test-utils';
import { describe, expect, it, vi } from 'vitest';
import { Palette, type PaletteProps } from './Palette';
import type { Snippet } from './types';
import { mountContainer } from '../../test/mount';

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

const container = mountContainer();
let props: PaletteProps;

async function open(snippets: Snippet[] = list) {
  props = { snippets, onRun: vi.fn(), onClose: vi.fn() };
  await act(() => render(<Palette {...props} />, container()));
}

const key = (init: KeyboardEventInit) =>
  document.body.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
const input = () => container().querySelector<HTMLInputElement>('input')!;
const typeQuery = (value: string) => {
  input().value = value;
  input().dispatchEvent(new Event('input', { bubbles: true }));
};
const selectedName = () => container().querySelector('[aria-selected=true] .palette-name')?.textContent;

describe('Palette', () => {
  it('runs the row a query selects even when Enter comes before the next render', async () => {
    await open();
    typeQuery('upc');
    key({ key: 'Enter' });
    expect(props.onRun).toHaveBeenCalledWith(list[2]);
  });

  it('takes the keys pressed the moment it is in the document, before the browser paints it', () => {
    // "Chord, type, Enter" from a quick typist all arrives before the first frame.
    props = { snippets: list, onRun: vi.fn(), onClose: vi.fn() };
    render(<Palette {...props} />, container());
    key({ key: 'ArrowDown' });
    key({ key: 'Enter' });
    expect(props.onRun).toHaveBeenCalledWith(list[1]);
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
    expect(container().querySelector('.palette-empty')?.textContent).toBe(text);
    key({ key: 'Enter' });
    expect(props.onRun).not.toHaveBeenCalled();
  });

  it('closes on Escape', async () => {
    await open();
    key({ key: 'Escape' });
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it('closes on a press on the backdrop and swallows the click that follows, once', async () => {
    // As in the pad: the owner unmounts the palette as soon as it asks to close, so the click
    // of that press lands on whatever lay under the backdrop.
    const under = vi.fn();
    let show: (open: boolean) => void = () => undefined;
    function Owner() {
      const [open, setOpen] = useState(true);
      show = setOpen;
      return (
        <div>
          <button type="button" class="under" onClick={under} />
          {open && <Palette snippets={list} onRun={vi.fn()} onClose={() => setOpen(false)} />}
        </div>
      );
    }
    await act(() => render(<Owner />, container()));
    const button = container().querySelector<HTMLButtonElement>('.under')!;
    await act(() => {
      container()
        .querySelector('.palette-backdrop')!
        .dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
    });
    expect(container().querySelector('.palette-backdrop')).toBeNull();
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    button.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(under).not.toHaveBeenCalled();
    button.click();
    expect(under).toHaveBeenCalledTimes(1);
    // A press whose click never comes (released elsewhere) leaves nothing behind either.
    await act(() => show(true));
    await act(() => {
      container()
        .querySelector('.palette-backdrop')!
        .dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
    });
    button.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
    button.click();
    expect(under).toHaveBeenCalledTimes(2);
  });

  it('has a clear button only while there is a query', async () => {
    await open();
    expect(container().querySelector('[aria-label="Clear search"]')).toBeNull();
    await act(() => typeQuery('x'));
    await act(() => container().querySelector<HTMLButtonElement>('[aria-label="Clear search"]')!.click());
    expect(input().value).toBe('');
  });
});
