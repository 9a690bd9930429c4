import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { COPIED_MS, LiveSendPane } from './LiveSendPane';
import type { LiveSendItem } from './types';
import { type FakeLiveSendRuntime, fakeLiveSendRuntime, liveSendItem } from '../../test/fakeLiveSendRuntime';
import { mountContainer } from '../../test/mount';

const container = mountContainer();

const NOW = Date.UTC(2026, 5, 1, 12);
const MINUTE = 60_000;

let runtime: FakeLiveSendRuntime;
let copyText: ReturnType<typeof vi.fn<(text: string) => Promise<void>>>;

async function open(items: LiveSendItem[]) {
  runtime = fakeLiveSendRuntime({ paneItems: items });
  copyText = vi.fn<(text: string) => Promise<void>>(() => Promise.resolve());
  await act(() => render(<LiveSendPane runtime={runtime} copyText={copyText} now={() => NOW} />, container()));
}

/** Three cards, oldest first: Ada 2 days ago, Bo 3 hours ago, Cy 5 minutes ago. */
const THREE = [
  liveSendItem('m1', 'Ada', 'first', NOW - 2 * 1_440 * MINUTE),
  liveSendItem('m2', ' Bo ', 'second', NOW - 180 * MINUTE),
  liveSendItem('m3', 'Cy', 'third', NOW - 5 * MINUTE),
];

const activeCard = () => container().querySelector<HTMLElement>('.live-send-card-active');
const activeId = () => activeCard()?.dataset.messageId;
const cardIds = () => [...container().querySelectorAll<HTMLElement>('.live-send-card')].map((c) => c.dataset.messageId);
const publish = (items: LiveSendItem[]) => act(() => runtime.publish({ paneItems: items }));
const press = (key: string, init: KeyboardEventInit = {}, target: Element = activeCard()!) =>
  act(() => {
    target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init }));
  });
const button = (name: string) =>
  [...container().querySelectorAll<HTMLButtonElement>('button')].find(
    (b) => b.textContent === name || b.getAttribute('aria-label') === name,
  );

describe('LiveSendPane', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('says what the pane is for while it is empty, and takes the focus', async () => {
    await open([]);
    const empty = container().querySelector('.live-send-empty')!;
    expect([...empty.querySelectorAll('h3, p')].map((e) => e.textContent)).toEqual([
      'Nothing here yet.',
      'When a contact sends you text, it lands here.',
      'Browse, copy, or dismiss it whenever you need.',
    ]);
    expect(container().querySelector('h2')?.textContent).toBe('Live Send');
    expect(button('Clear all')).toBeUndefined();
    expect(document.activeElement).toBe(empty.querySelector('h3'));
  });

  it('starts on the newest card, with its sender, age and text as plain text', async () => {
    const html = '<img src=x onerror="alert(1)"> & <b>bold</b>\n  second line';
    await open([...THREE, liveSendItem('m4', 'Di', html, NOW - 30_000)]);
    expect(activeId()).toBe('m4');
    expect(document.activeElement).toBe(activeCard());
    const text = activeCard()!.querySelector('.live-send-card-text')!;
    expect(text.textContent).toBe(html);
    expect(text.querySelector('img, b')).toBeNull();
    expect(activeCard()!.querySelector('.live-send-card-name')?.textContent).toBe('Di');
    expect(activeCard()!.querySelector('time')?.textContent).toBe('now');
    expect(button('Clear all')).toBeDefined();
  });

  it.each([
    [{ fromUsername: ' Bo ', fromName: 'Robert' }, 'Bo'],
    [{ fromUsername: ' ', fromName: ' Robert ' }, 'Robert'],
    [{ fromUsername: '', fromName: '' }, 'abc123'],
  ])('names the sender of %j %s', async (names, shown) => {
    await open([{ ...liveSendItem('m1', 'x'), ...names }]);
    expect(activeCard()!.querySelector('.live-send-card-name')?.textContent).toBe(shown);
  });

  it('labels the history rail by position, sender and age', async () => {
    await open(THREE);
    const rail = container().querySelector('nav')!;
    expect(rail.getAttribute('aria-label')).toBe('Live Send history');
    expect([...rail.querySelectorAll('button')].map((b) => b.getAttribute('aria-label'))).toEqual([
      'Message 1 of 3 from Ada, received 2d',
      'Message 2 of 3 from Bo, received 3h',
      'Message 3 of 3 from Cy, received 5m',
    ]);
    expect(rail.querySelector('[aria-current=true]')?.getAttribute('aria-label')).toContain('Message 3 of 3');
    await act(() => rail.querySelector('button')!.click());
    expect(activeId()).toBe('m1');
    expect(document.activeElement).toBe(rail.querySelector('button'));
  });

  it('follows a new message only while the newest card is active', async () => {
    await open(THREE);
    const m4 = liveSendItem('m4', 'Di', 'fourth', NOW);
    await publish([...THREE, m4]);
    expect(activeId()).toBe('m4');
    await press('ArrowUp');
    expect(activeId()).toBe('m3');
    await publish([...THREE, m4, liveSendItem('m5', 'Ed', 'fifth', NOW)]);
    expect(activeId()).toBe('m3');
  });

  it('moves with the arrows, Home and End, never past the ends, and the focus goes along', async () => {
    await open(THREE);
    const steps: [string, string][] = [
      ['ArrowDown', 'm3'],
      ['ArrowUp', 'm2'],
      ['Home', 'm1'],
      ['ArrowUp', 'm1'],
      ['End', 'm3'],
    ];
    const seen = [];
    for (const [key] of steps) {
      await press(key);
      seen.push(activeId());
      expect(document.activeElement).toBe(activeCard());
    }
    expect(seen).toEqual(steps.map((step) => step[1]));
  });

  it('leaves the keys alone with a modifier held, or in a text that scrolls', async () => {
    await open(THREE);
    for (const modifier of ['altKey', 'ctrlKey', 'metaKey', 'shiftKey']) await press('Home', { [modifier]: true });
    expect(activeId()).toBe('m3');
    const text = activeCard()!.querySelector<HTMLElement>('.live-send-card-text')!;
    Object.defineProperty(text, 'scrollHeight', { value: 400, configurable: true });
    Object.defineProperty(text, 'clientHeight', { value: 100, configurable: true });
    await press('ArrowUp', {}, text);
    expect(activeId()).toBe('m3');
    // The same text without overflow is no reason to hold the key.
    Object.defineProperty(text, 'scrollHeight', { value: 100, configurable: true });
    await press('ArrowUp', {}, text);
    expect(activeId()).toBe('m2');
  });

  it('moves one card per wheel gesture, and leaves the wheel to a text that can still scroll', async () => {
    vi.useFakeTimers({ toFake: ['performance'] });
    await open(THREE);
    const stage = container().querySelector('.live-send-stage')!;
    const wheel = (target: Element, deltaY: number) =>
      act(() => {
        target.dispatchEvent(new WheelEvent('wheel', { deltaY, bubbles: true, cancelable: true }));
      });
    const text = activeCard()!.querySelector<HTMLElement>('.live-send-card-text')!;
    Object.defineProperty(text, 'scrollHeight', { value: 400, configurable: true });
    Object.defineProperty(text, 'clientHeight', { value: 100, configurable: true });
    text.scrollTop = 50;
    await wheel(text, -100);
    expect(activeId()).toBe('m3');
    vi.advanceTimersByTime(150);
    text.scrollTop = 0;
    for (let i = 0; i < 5; i += 1) await wheel(text, -100);
    expect(activeId()).toBe('m2');
    await wheel(stage, 50);
    expect(activeId()).toBe('m2');
  });

  it('moves the focus to the next card on dismissal, else the previous, else the empty heading', async () => {
    await open(THREE);
    await press('Home');
    await act(() => button('Dismiss message from Ada')!.click());
    expect(runtime.calls).toEqual(['dismiss:m1']);
    expect(activeId()).toBe('m2');
    expect(document.activeElement).toBe(activeCard());
    await press('End');
    await act(() => button('Dismiss message from Cy')!.click());
    expect(activeId()).toBe('m2');
    expect(document.activeElement).toBe(activeCard());
    await act(() => button('Dismiss message from Bo')!.click());
    expect(cardIds()).toEqual([]);
    expect(document.activeElement?.textContent).toBe('Nothing here yet.');
  });

  it('clears all cards and lands on the empty heading', async () => {
    await open(THREE);
    await act(() => button('Clear all')!.click());
    expect(runtime.calls).toEqual(['clear']);
    expect(document.activeElement?.textContent).toBe('Nothing here yet.');
  });

  it('shows a check mark for 1,500 ms after copying, and says so when copying fails', async () => {
    vi.useFakeTimers();
    await open(THREE);
    await act(async () => {
      button('Copy')!.click();
      await Promise.resolve();
    });
    expect(copyText).toHaveBeenCalledWith('third');
    expect(button('Copied')?.querySelector('svg')).not.toBeNull();
    await act(() => {
      vi.advanceTimersByTime(COPIED_MS - 1);
    });
    expect(button('Copied')).toBeDefined();
    await act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(button('Copied')).toBeUndefined();
    copyText.mockRejectedValueOnce(new Error('clipboard'));
    await act(async () => {
      button('Copy')!.click();
      await Promise.resolve();
      await Promise.resolve();
    });
    expect(container().querySelector('[role=alert]')?.textContent).toBe('Live Send text could not be copied.');
  });

  it('shows as many neighbours as the window has room for', async () => {
    const many = Array.from({ length: 11 }, (_, i) => liveSendItem(`m${String(i)}`, 'Ada', 'x', NOW));
    const sizes: [number, number, number][] = [
      [1280, 900, 4],
      [800, 600, 3],
      [600, 900, 2],
    ];
    const shown = [];
    try {
      for (const [width, height] of sizes) {
        Object.defineProperty(window, 'innerWidth', { value: width, configurable: true });
        Object.defineProperty(window, 'innerHeight', { value: height, configurable: true });
        if (shown.length === 0) await open(many);
        else
          await act(() => {
            window.dispatchEvent(new Event('resize'));
          });
        shown.push(cardIds().length);
      }
    } finally {
      // Back to the window's own sizes.
      Reflect.deleteProperty(window, 'innerWidth');
      Reflect.deleteProperty(window, 'innerHeight');
    }
    expect(shown).toEqual(sizes.map((size) => size[2]));
  });
});
