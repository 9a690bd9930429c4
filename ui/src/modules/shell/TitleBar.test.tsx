import { render } from 'preact';
import { act } from 'preact/test-utils';
import { beforeEach, describe, expect, it } from 'vitest';
import { createWindowSlice } from '../../platform/windowSlice';
import { FakeTransport, flush } from '../../test/fakeTransport';
import { hostDrawsWindowButtons, TitleBar } from './TitleBar';
import { mountContainer } from '../../test/mount';

const container = mountContainer();
let transport: FakeTransport;

beforeEach(async () => {
  transport = new FakeTransport();
  await act(() =>
    render(
      <TitleBar windowOps={createWindowSlice(transport)}>
        <span class="titlebar-title">Zest</span>
        <div role="tab" class="tab">
          A tab
        </div>
      </TitleBar>,
      container(),
    ),
  );
});

const bar = () => container().querySelector<HTMLElement>('.titlebar')!;
const button = (label: string) => container().querySelector<HTMLButtonElement>(`button[aria-label="${label}"]`)!;

function press(target: Element, init: MouseEventInit) {
  const event = new MouseEvent('mousedown', { bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event;
}

describe('TitleBar', () => {
  it.each([
    ['Minimize', 'minimize'],
    ['Maximize', 'toggleMaximize'],
    ['Close (hides to hotkey)', 'close'],
  ])('the %s button calls the host %s operation', async (label, op) => {
    button(label).click();
    await flush();
    expect(transport.hostCalls).toEqual([{ op, args: undefined }]);
  });

  it('window buttons are real buttons, reachable by keyboard', () => {
    for (const label of ['Minimize', 'Maximize', 'Close (hides to hotkey)']) {
      const b = button(label);
      expect(b.tagName).toBe('BUTTON');
      expect(b.type).toBe('button');
      expect(b.tabIndex).toBe(0);
    }
  });

  it.each([
    ['the title text', () => container().querySelector('.titlebar-title')!],
    ['the empty middle of the bar', () => container().querySelector('.titlebar-drag')!],
    ['the bar itself', bar],
  ])('a primary press on %s starts a window move with its button and screen position', async (_name, target) => {
    const event = press(target(), { button: 0, screenX: 640, screenY: 12, detail: 1 });
    await flush();
    expect(transport.hostCalls).toEqual([{ op: 'startDrag', args: { button: 0, screenX: 640, screenY: 12 } }]);
    expect(event.defaultPrevented).toBe(true);
  });

  it.each([
    ['on the Minimize button', () => button('Minimize'), 0],
    ['on the glyph inside the Close button', () => button('Close (hides to hotkey)').querySelector('svg')!, 0],
    ['on a tab', () => container().querySelector('[role="tab"]')!, 0],
    ['with the secondary button', () => container().querySelector('.titlebar-drag')!, 2],
    ['with the middle button', () => container().querySelector('.titlebar-drag')!, 1],
  ])('a press %s does not move the window', async (_name, target, mouseButton) => {
    press(target(), { button: mouseButton, screenX: 1, screenY: 1, detail: 1 });
    await flush();
    expect(transport.hostCalls).toEqual([]);
  });

  it('the second press of a double click toggles maximize instead of moving', async () => {
    const drag = container().querySelector('.titlebar-drag')!;
    press(drag, { button: 0, screenX: 5, screenY: 5, detail: 1 });
    press(drag, { button: 0, screenX: 5, screenY: 5, detail: 2 });
    await flush();
    expect(transport.hostCalls.map((c) => c.op)).toEqual(['startDrag', 'toggleMaximize']);
  });

  it('a failing host operation does not escape as an unhandled rejection', async () => {
    transport.hostAnswer = async () => {
      throw new Error('no window');
    };
    button('Close (hides to hotkey)').click();
    press(bar(), { button: 0, screenX: 0, screenY: 0, detail: 1 });
    await flush();
    expect(transport.hostCalls.map((c) => c.op)).toEqual(['close', 'startDrag']);
  });

  it.each([
    ['MacIntel', true],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', true],
    ['Linux x86_64', false],
    ['Win32', false],
  ])('%s draws its own window buttons: %s', (text, expected) => {
    expect(hostDrawsWindowButtons(text)).toBe(expected);
  });
});
