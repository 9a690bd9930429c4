import { describe, expect, it } from 'vitest';
import type { TitlebarActionId } from './settings';
import { BOUNDARY, dropTitlebarToken, titlebarTokens, type DropSide, type TitlebarToken } from './titlebarDrag';

const DEFAULT_ORDER: TitlebarActionId[] = ['settings', 'library', 'live-send', 'pin', 'highlight', 'recycle'];
const NONE = new Set<TitlebarActionId>();
const LIVE_SEND_HIDDEN = new Set<TitlebarActionId>(['live-send']);

describe('titlebarTokens', () => {
  it.each<[string, number, ReadonlySet<TitlebarActionId>, TitlebarToken[]]>([
    [
      'after the first k actions',
      2,
      NONE,
      ['settings', 'library', BOUNDARY, 'live-send', 'pin', 'highlight', 'recycle'],
    ],
    [
      'counting only visible actions',
      3,
      LIVE_SEND_HIDDEN,
      ['settings', 'library', 'pin', BOUNDARY, 'highlight', 'recycle'],
    ],
    [
      'at the end when the count exceeds the visible actions',
      6,
      LIVE_SEND_HIDDEN,
      ['settings', 'library', 'pin', 'highlight', 'recycle', BOUNDARY],
    ],
    ['at the start for a count of 0', 0, NONE, [BOUNDARY, ...DEFAULT_ORDER]],
  ])('puts the boundary %s', (_name, collapsedCount, hidden, expected) => {
    expect(titlebarTokens({ order: DEFAULT_ORDER, collapsedCount }, hidden)).toEqual(expected);
  });
});

describe('dropTitlebarToken', () => {
  it.each<[string, ReadonlySet<TitlebarActionId>, TitlebarToken, TitlebarToken, DropSide, TitlebarActionId[], number]>([
    [
      'the boundary dragged to the start collapses everything',
      LIVE_SEND_HIDDEN,
      BOUNDARY,
      'settings',
      'before',
      DEFAULT_ORDER,
      0,
    ],
    [
      'pin moved before library keeps the hidden live-send in its stored place',
      LIVE_SEND_HIDDEN,
      'pin',
      'library',
      'before',
      ['settings', 'pin', 'live-send', 'library', 'highlight', 'recycle'],
      3,
    ],
    [
      'the boundary moved after pin counts only the shown actions it passes',
      LIVE_SEND_HIDDEN,
      BOUNDARY,
      'pin',
      'after',
      DEFAULT_ORDER,
      3,
    ],
    [
      'a token dropped before a later one lands just before it',
      NONE,
      'settings',
      'highlight',
      'before',
      ['library', 'live-send', 'pin', 'settings', 'highlight', 'recycle'],
      1,
    ],
    [
      'a token dropped after a later one lands just after it',
      NONE,
      'settings',
      'highlight',
      'after',
      ['library', 'live-send', 'pin', 'highlight', 'settings', 'recycle'],
      1,
    ],
    [
      'a token dropped before the first one moves to the front, inside the collapsed part',
      NONE,
      'recycle',
      'settings',
      'before',
      ['recycle', 'settings', 'library', 'live-send', 'pin', 'highlight'],
      3,
    ],
    [
      'a token dropped after the boundary leaves the collapsed part',
      NONE,
      'library',
      BOUNDARY,
      'after',
      DEFAULT_ORDER,
      1,
    ],
    [
      'the boundary dropped after the last action keeps every shown action',
      LIVE_SEND_HIDDEN,
      BOUNDARY,
      'recycle',
      'after',
      DEFAULT_ORDER,
      5,
    ],
    ['a token dropped before itself changes nothing', NONE, 'pin', 'pin', 'before', DEFAULT_ORDER, 2],
    ['a token dropped after itself changes nothing', NONE, 'pin', 'pin', 'after', DEFAULT_ORDER, 2],
    ['the boundary dropped onto itself changes nothing', NONE, BOUNDARY, BOUNDARY, 'after', DEFAULT_ORDER, 2],
  ])('%s', (_name, hidden, dragged, target, side, order, collapsedCount) => {
    expect(dropTitlebarToken({ order: DEFAULT_ORDER, collapsedCount: 2 }, hidden, dragged, target, side)).toEqual({
      order,
      collapsedCount,
    });
  });

  it('ignores a drop that involves a hidden action', () => {
    expect(
      dropTitlebarToken({ order: DEFAULT_ORDER, collapsedCount: 2 }, LIVE_SEND_HIDDEN, 'live-send', 'pin', 'before'),
    ).toBeNull();
    expect(
      dropTitlebarToken({ order: DEFAULT_ORDER, collapsedCount: 2 }, LIVE_SEND_HIDDEN, 'pin', 'live-send', 'before'),
    ).toBeNull();
  });
});
