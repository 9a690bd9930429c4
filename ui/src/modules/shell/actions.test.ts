import { describe, expect, it } from 'vitest';
import { TITLEBAR_ACTION_IDS } from '../settings/appearance/settings';
import { presentActions, type ActionContext, type TitlebarActionId } from './actions';

const base: ActionContext = { pinned: false, liveSendAvailable: true, settingsAvailable: true, liveSendUnread: 0 };
const ids = (xs: { id: string }[]) => xs.map((x) => x.id);

describe('presentActions', () => {
  it.each<[string, readonly TitlebarActionId[], number, Partial<ActionContext>, string[], string[]]>([
    [
      'default order, two primary',
      TITLEBAR_ACTION_IDS,
      2,
      {},
      ['settings', 'library'],
      ['live-send', 'pin', 'highlight', 'recycle'],
    ],
    ['count 0 shows only overflow', TITLEBAR_ACTION_IDS, 0, {}, [], [...TITLEBAR_ACTION_IDS]],
    ['count above the length is clamped', TITLEBAR_ACTION_IDS, 9, {}, [...TITLEBAR_ACTION_IDS], []],
    ['negative count is 0', TITLEBAR_ACTION_IDS, -3, {}, [], [...TITLEBAR_ACTION_IDS]],
    [
      'unavailable settings and Live Send take no slot',
      TITLEBAR_ACTION_IDS,
      2,
      { settingsAvailable: false, liveSendAvailable: false },
      ['library', 'pin'],
      ['highlight', 'recycle'],
    ],
    [
      'unread pulls Live Send to the front row',
      TITLEBAR_ACTION_IDS,
      0,
      { liveSendUnread: 3 },
      ['live-send'],
      ['settings', 'library', 'pin', 'highlight', 'recycle'],
    ],
    [
      'unread Live Send already primary stays in place',
      ['live-send', 'pin', 'library', 'settings', 'highlight', 'recycle'],
      2,
      { liveSendUnread: 1 },
      ['live-send', 'pin'],
      ['library', 'settings', 'highlight', 'recycle'],
    ],
  ])('%s', (_name, order, count, context, primary, overflow) => {
    const presented = presentActions(order, count, { ...base, ...context });
    expect(ids(presented.primary)).toEqual(primary);
    expect(ids(presented.overflow)).toEqual(overflow);
  });

  it.each([
    [15, '9', 'Live Send, 15 unread'],
    [2.7, '2', 'Live Send, 2 unread'],
    [-4, undefined, 'Live Send'],
    [Number.NaN, undefined, 'Live Send'],
  ])('an unread count of %s gives badge %s and label %s', (unread, badge, label) => {
    const all = presentActions(TITLEBAR_ACTION_IDS, 6, { ...base, liveSendUnread: unread });
    const liveSend = [...all.primary, ...all.overflow].find((a) => a.id === 'live-send')!;
    expect(liveSend.badge).toBe(badge);
    expect(liveSend.label).toBe(label);
  });

  it('the pin label follows the pinned state', () => {
    const label = (pinned: boolean) => presentActions(['pin'], 1, { ...base, pinned }).primary[0]!.label;
    expect([label(false), label(true)]).toEqual(['Keep on top', 'Unpin from top']);
  });
});
