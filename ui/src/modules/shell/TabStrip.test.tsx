import { render } from 'preact';
import { act } from 'preact/test-utils';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { moveTab, TabStrip, type TabStripProps } from './TabStrip';
import { mountContainer } from '../../test/mount';

const container = mountContainer();
let props: TabStripProps;

const tabs = [
  { id: 'a', title: 'Alpha' },
  { id: 'b', title: 'Beta' },
  { id: 'c', title: 'Gamma' },
];

async function draw(patch: Partial<TabStripProps> = {}) {
  props = {
    tabs,
    activeId: 'b',
    inactive: false,
    onActivate: vi.fn(),
    onClose: vi.fn(),
    onRename: vi.fn(),
    onReorder: vi.fn(),
    ...patch,
  };
  await act(() => render(<TabStrip {...props} />, container()));
}

const tab = (id: string) => container().querySelector<HTMLElement>(`[data-tab-id="${id}"]`)!;
const key = (target: Element, init: KeyboardEventInit) =>
  target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));

beforeEach(async () => {
  await draw();
});

describe('moveTab', () => {
  it.each([
    [0, 2, ['b', 'c', 'a']],
    [2, 0, ['c', 'a', 'b']],
    [1, 1, ['a', 'b', 'c']],
    [0, 9, ['b', 'c', 'a']],
  ])('from %s to %s', (from, to, expected) => {
    expect(moveTab(['a', 'b', 'c'], from, to)).toEqual(expected);
  });
});

describe('TabStrip', () => {
  it('is a named tab list with the active tab selected, unless another pane is shown', async () => {
    expect(container().querySelector('[role=tablist]')?.getAttribute('aria-label')).toBe('Zest tabs');
    expect(tab('b').getAttribute('aria-selected')).toBe('true');
    await draw({ inactive: true });
    expect(container().querySelectorAll('[aria-selected=true]')).toHaveLength(0);
  });

  it('activates on click and closes from its close button or a middle press', async () => {
    tab('a').click();
    expect(props.onActivate).toHaveBeenCalledWith('a');
    container().querySelector<HTMLButtonElement>('[aria-label="Close Gamma"]')!.click();
    expect(props.onClose).toHaveBeenCalledWith('c');
    expect(props.onActivate).toHaveBeenCalledTimes(1);
    tab('a').dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 1, pointerId: 1 }));
    expect(props.onClose).toHaveBeenLastCalledWith('a');
  });

  it.each([
    ['ArrowRight', false, 'b', { activate: 'c' }],
    ['ArrowRight', false, 'c', { activate: 'a' }],
    ['ArrowLeft', false, 'a', { activate: 'c' }],
    ['ArrowLeft', true, 'b', { reorder: ['b', 'a', 'c'] }],
    ['ArrowRight', true, 'b', { reorder: ['a', 'c', 'b'] }],
    ['ArrowLeft', true, 'a', {}],
  ])('%s (alt %s) on %s', (name, altKey, id, expected: { activate?: string; reorder?: string[] }) => {
    key(tab(id), { key: name, altKey });
    if (expected.activate) expect(props.onActivate).toHaveBeenCalledWith(expected.activate);
    else expect(props.onActivate).not.toHaveBeenCalled();
    if (expected.reorder) expect(props.onReorder).toHaveBeenCalledWith(expected.reorder);
    else expect(props.onReorder).not.toHaveBeenCalled();
  });

  it('renames in place: Enter saves, Escape cancels', async () => {
    await act(() => {
      tab('a').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    });
    const field = container().querySelector<HTMLInputElement>('input[aria-label="Rename Alpha"]')!;
    expect(field).not.toBeNull();
    field.value = 'Renamed';
    await act(() => {
      key(field, { key: 'Enter' });
    });
    expect(props.onRename).toHaveBeenCalledWith('a', 'Renamed');
    expect(container().querySelector('.tab-rename')).toBeNull();

    await act(() => {
      tab('b').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    });
    const second = container().querySelector<HTMLInputElement>('.tab-rename')!;
    second.value = 'Nope';
    await act(() => {
      key(second, { key: 'Escape' });
    });
    expect(props.onRename).toHaveBeenCalledTimes(1);
  });

  it('reorders by dragging a tab one slot to the right', async () => {
    const a = tab('a');
    await act(() => {
      a.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0, pointerId: 7, clientX: 10 }));
    });
    await act(() => {
      a.dispatchEvent(new PointerEvent('pointermove', { bubbles: true, pointerId: 7, clientX: 140 }));
    });
    await act(() => {
      tab('a').dispatchEvent(new PointerEvent('pointerup', { bubbles: true, pointerId: 7, clientX: 140 }));
    });
    expect(props.onReorder).toHaveBeenCalledWith(['b', 'a', 'c']);
  });
});
