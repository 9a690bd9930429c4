import { describe, expect, it } from 'vitest';
import {
  WHEEL_IDLE,
  type WheelState,
  keyTarget,
  neighbourCount,
  nextActiveId,
  relativeTime,
  visibleRange,
  wheelScrolledText,
  wheelStep,
} from './carousel';

const cards = (ids: string) => ids.split('').map((id) => ({ id }));

describe('carousel', () => {
  it.each([
    [960, 800, 3],
    [1280, 1024, 3],
    [959, 800, 2],
    [960, 799, 2],
    [640, 560, 2],
    [639, 800, 1],
    [1280, 559, 1],
    [320, 240, 1],
  ])('shows neighbours for a %ix%i window: %i', (width, height, count) => {
    expect(neighbourCount(width, height)).toBe(count);
  });

  it.each([
    [10, 5, 2, 3, 8],
    [10, 0, 3, 0, 4],
    [10, 9, 1, 8, 10],
    [1, 0, 3, 0, 1],
    [0, -1, 3, 0, 0],
  ])('of %i cards with %i active and %i neighbours shows [%i, %i)', (count, active, neighbours, start, end) => {
    expect(visibleRange(count, active, neighbours)).toEqual({ start, end });
  });

  it.each([
    ['the first card becomes active', '', 'a', null, 'a'],
    ['a new card takes over from the newest', 'ab', 'abc', 'b', 'c'],
    ['two new cards at once: the newest of them', 'ab', 'abcd', 'b', 'd'],
    ['a new card leaves an older active card alone', 'abc', 'abcd', 'a', 'a'],
    ['the oldest dropping for a new one still follows the newest', 'abc', 'bcd', 'c', 'd'],
    ['the active card dropping for a new one hands over at its position', 'abc', 'bcd', 'a', 'b'],
    ['a dismissed card hands over to the one now at its position', 'abcd', 'acd', 'b', 'c'],
    ['a dismissed newest hands over to the new newest', 'abc', 'ab', 'c', 'b'],
    ['another card dismissed keeps the active one', 'abc', 'bc', 'c', 'c'],
    ['nothing left, nothing active', 'ab', '', 'a', null],
    ['cleared and a new one arrives', '', 'x', null, 'x'],
  ])('%s', (_name, before, after, active, expected) => {
    expect(nextActiveId(cards(before), cards(after), active)).toBe(expected);
  });

  it.each([
    ['ArrowUp', 2, 5, 1],
    ['ArrowDown', 2, 5, 3],
    ['ArrowUp', 0, 5, null],
    ['ArrowDown', 4, 5, null],
    ['Home', 3, 5, 0],
    ['Home', 0, 5, null],
    ['End', 1, 5, 4],
    ['End', 4, 5, null],
    ['PageDown', 1, 5, null],
    ['ArrowDown', 0, 0, null],
  ])('%s from %i of %i goes to %s', (key, active, count, target) => {
    expect(keyTarget(key, active, count)).toBe(target);
  });

  const now = Date.UTC(2026, 0, 10, 12);
  it.each([
    [0, 'now'],
    [59_999, 'now'],
    [60_000, '1m'],
    [59 * 60_000 + 59_999, '59m'],
    [3_600_000, '1h'],
    [23 * 3_600_000 + 3_599_999, '23h'],
    [86_400_000, '1d'],
    [45 * 86_400_000, '45d'],
    [-5 * 60_000, 'now'],
  ])('a card %i ms old reads %s', (age, text) => {
    expect(relativeTime(now - age, now)).toBe(text);
  });

  type Step = [deltaY: number, deltaMode: number, at: number, move: -1 | 0 | 1];
  it.each<[string, Step[]]>([
    [
      'pixel deltas add up to the threshold',
      [
        [10, 0, 0, 0],
        [10, 0, 10, 0],
        [4, 0, 20, 1],
      ],
    ],
    [
      'one line is 16 pixels: two lines move',
      [
        [1, 1, 0, 0],
        [1, 1, 10, 1],
      ],
    ],
    ['a page is the carousel height', [[0.1, 2, 0, 1]]],
    ['upwards moves back', [[-30, 0, 0, -1]]],
    [
      'the rest of a gesture is ignored',
      [
        [30, 0, 0, 1],
        [30, 0, 100, 0],
        [30, 0, 239, 0],
        [-30, 0, 378, 0],
      ],
    ],
    [
      'after 140 ms of quiet a new gesture moves again',
      [
        [30, 0, 0, 1],
        [30, 0, 100, 0],
        [30, 0, 240, 1],
      ],
    ],
    [
      'a pause ends a gesture that never moved',
      [
        [20, 0, 0, 0],
        [20, 0, 140, 0],
        [4, 0, 150, 1],
      ],
    ],
    [
      'opposite deltas cancel out',
      [
        [20, 0, 0, 0],
        [-20, 0, 10, 0],
        [23, 0, 20, 0],
        [-47, 0, 30, -1],
      ],
    ],
  ])('wheel: %s', (_name, steps) => {
    let state: WheelState = WHEEL_IDLE;
    const moves = steps.map(([deltaY, deltaMode, at]) => {
      const result = wheelStep(state, { deltaY, deltaMode, now: at, pageHeight: 400 });
      state = result.state;
      return result.move;
    });
    expect(moves).toEqual(steps.map((step) => step[3]));
  });

  it('wheel: a gesture that scrolled a text does not move a card until it is over', () => {
    const scrolled = wheelScrolledText(0);
    expect(wheelStep(scrolled, { deltaY: 100, deltaMode: 0, now: 50, pageHeight: 400 }).move).toBe(0);
    expect(wheelStep(scrolled, { deltaY: 100, deltaMode: 0, now: 140, pageHeight: 400 }).move).toBe(1);
  });
});
