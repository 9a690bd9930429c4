/*
 * What each titlebar action looks like and is called: the titlebar draws them, and the settings
 * arrange them, so both take the labels and icons from here.
 */
import type { JSX } from 'preact';
import type { TitlebarActionId } from './settings';

export interface ActionContext {
  pinned: boolean;
  liveSendAvailable: boolean;
  settingsAvailable: boolean;
  liveSendUnread: number;
}

/** A count of unread items as a whole number, never negative. */
export const unreadCount = (value: number) => (Number.isFinite(value) ? Math.max(0, Math.floor(value)) : 0);

export function actionLabel(id: TitlebarActionId, context: ActionContext): string {
  switch (id) {
    case 'settings':
      return 'Settings';
    case 'library':
      return 'Library';
    case 'live-send': {
      const unread = unreadCount(context.liveSendUnread);
      return unread > 0 ? `Live Send, ${unread} unread` : 'Live Send';
    }
    case 'pin':
      return context.pinned ? 'Unpin from top' : 'Keep on top';
    case 'highlight':
      return 'Highlight selection';
    case 'recycle':
      return 'Recycle bin';
  }
}

/** The contents of a 16 x 16 stroked SVG per action. */
export const TITLEBAR_ACTION_ICONS: Record<TitlebarActionId, JSX.Element> = {
  settings: (
    <>
      <circle cx="8" cy="8" r="2.2" />
      <path d="M8 1.8v2M8 12.2v2M1.8 8h2M12.2 8h2M3.6 3.6 5 5M11 11l1.4 1.4M3.6 12.4 5 11M11 5l1.4-1.4" />
    </>
  ),
  library: <path d="M2.5 3.5h11v3h-11zM3.5 6.5v6h9v-6M6.5 8.5h3" />,
  'live-send': <path d="M2.5 7.5 13.5 2.5 9.5 13.5 7.5 8.5Z M7.5 8.5 13.5 2.5" />,
  pin: (
    <path d="M9.5 2.5 13.5 6.5 11.5 7.5 9 10l.3 2.5-1.2 1.2L5.8 11.4 3 14.2l-1-1L4.8 10.4 2.5 8.1 3.7 6.9 6.2 7.2 8.7 4.7Z" />
  ),
  highlight: <path d="M3.5 12.5h4M9.8 2.7l3.5 3.5-5.6 5.6H4.2V8.3Z" />,
  recycle: <path d="M3 4.5h10M6.5 4.5v-2h3v2M4.5 4.5l.7 9h5.6l.7-9M7 7v4.5M9 7v4.5" />,
};
