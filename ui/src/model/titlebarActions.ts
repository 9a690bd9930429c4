/** The titlebar actions in their default order; the appearance settings and synced preferences keep an order of exactly these. */
export const TITLEBAR_ACTION_IDS = ['settings', 'library', 'live-send', 'pin', 'highlight', 'recycle'] as const;
export type TitlebarActionId = (typeof TITLEBAR_ACTION_IDS)[number];
