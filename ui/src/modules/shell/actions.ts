import type { TitlebarActionId } from '../settings/appearance/settings';
import { actionLabel, type ActionContext, unreadCount } from '../settings/appearance/titlebarActions';

export type { ActionContext, TitlebarActionId };
export { actionLabel };
/** Unread counts above this show as this number on the badge. */
const BADGE_MAX = 9;

export interface PresentedAction {
  id: TitlebarActionId;
  label: string;
  badge?: string;
}

export interface ActionPresentation {
  primary: PresentedAction[];
  overflow: PresentedAction[];
}

/**
 * Splits the stored order into the actions always shown and those shown only while the group
 * is expanded. Unavailable actions are skipped without taking a slot; unread Live Send items
 * pull that action to the front row wherever it stands.
 */
export function presentActions(
  order: readonly TitlebarActionId[],
  collapsedCount: number,
  context: ActionContext,
): ActionPresentation {
  const visible = order.filter(
    (id) => (id !== 'live-send' || context.liveSendAvailable) && (id !== 'settings' || context.settingsAvailable),
  );
  const k = Math.max(0, Math.min(visible.length, Math.round(collapsedCount) || 0));
  const unread = unreadCount(context.liveSendUnread);
  const present = (id: TitlebarActionId): PresentedAction => ({
    id,
    label: actionLabel(id, context),
    ...(id === 'live-send' && unread > 0 ? { badge: String(Math.min(unread, BADGE_MAX)) } : {}),
  });
  const primary = visible.slice(0, k);
  let overflow = visible.slice(k);
  if (unread > 0 && overflow.includes('live-send')) {
    overflow = overflow.filter((id) => id !== 'live-send');
    primary.push('live-send');
  }
  return { primary: primary.map(present), overflow: overflow.map(present) };
}
