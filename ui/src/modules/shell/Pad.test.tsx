import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createZestBridge, type ZestBridge } from '../../platform/bridge';
import { FakeTransport, flush } from '../../test/fakeTransport';
import { Pad } from './Pad';
import { createPadController, type PadController } from './padController';

let container: HTMLElement;
let transport: FakeTransport;
let bridge: ZestBridge;
let controller: PadController;

beforeEach(async () => {
  container = document.createElement('div');
  document.body.append(container);
  transport = new FakeTransport();
  bridge = createZestBridge(transport);
  controller = createPadController(bridge.window);
  await act(() => render(<Pad controller={controller} windowOps={bridge.window} />, container));
});

afterEach(async () => {
  await act(() => render(null, container));
  container.remove();
});

const root = () => container.querySelector<HTMLElement>('.pad')!;
const editor = () => container.querySelector<HTMLTextAreaElement>('textarea.pad-editor')!;

describe('Pad', () => {
  it('focuses the editor when the pad is opened', () => {
    expect(document.activeElement).not.toBe(editor());
    controller.opened();
    expect(document.activeElement).toBe(editor());
  });

  it('flips the translucent class on each toggle', async () => {
    expect(root().classList.contains('translucent')).toBe(false);
    await act(() => controller.toggleTranslucent());
    expect(root().classList.contains('translucent')).toBe(true);
    await act(() => controller.toggleTranslucent());
    expect(root().classList.contains('translucent')).toBe(false);
  });

  it('flips pinned, asks the host for the matching always-on-top state and shows the pin', async () => {
    await act(() => controller.togglePinned());
    expect(container.querySelector('.titlebar-pin')).not.toBeNull();
    await act(() => controller.togglePinned());
    expect(container.querySelector('.titlebar-pin')).toBeNull();
    expect(transport.hostCalls).toEqual([
      { op: 'setAlwaysOnTop', args: { value: true } },
      { op: 'setAlwaysOnTop', args: { value: false } },
    ]);
  });

  it('takes the pin back when the host refuses always-on-top', async () => {
    transport.hostAnswer = async () => {
      throw 'refused';
    };
    await act(async () => {
      controller.togglePinned();
      await flush();
    });
    expect(controller.state.pinned).toBe(false);
    expect(container.querySelector('.titlebar-pin')).toBeNull();
  });

  it('starts a resize from each border grip on a primary press only', async () => {
    const edges = [...container.querySelectorAll<HTMLElement>('.resize-edge')];
    expect(edges.map((e) => e.dataset.edge).sort()).toEqual(['e', 'n', 'ne', 'nw', 's', 'se', 'sw', 'w']);
    const grip = container.querySelector<HTMLElement>('[data-edge="sw"]')!;
    grip.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 2, screenX: 1, screenY: 2 }));
    grip.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, screenX: 3, screenY: 4 }));
    await flush();
    expect(transport.hostCalls).toEqual([{ op: 'startResize', args: { edge: 'sw', button: 0, screenX: 3, screenY: 4 } }]);
  });
});
