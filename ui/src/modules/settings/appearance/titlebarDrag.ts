/*
 * The titlebar action editor's model: the visible actions of the stored order with a boundary
 * token after the ones that stay visible while the group is collapsed, and what dropping one
 * token onto another makes of the stored order and collapsed count.
 */
import type { TitlebarActionId } from './settings';

export const BOUNDARY = 'boundary';
export type TitlebarToken = TitlebarActionId | typeof BOUNDARY;

export type DropSide = 'before' | 'after';

export interface TitlebarLayout {
  order: TitlebarActionId[];
  collapsedCount: number;
}

const clamp = (value: number, min: number, max: number) => Math.min(max, Math.max(min, value));

/** The visible actions with the boundary after the first `collapsedCount` of them. */
export function titlebarTokens(layout: TitlebarLayout, hidden: ReadonlySet<TitlebarActionId>): TitlebarToken[] {
  const visible = layout.order.filter((id) => !hidden.has(id));
  const k = clamp(Math.round(layout.collapsedCount) || 0, 0, visible.length);
  return [...visible.slice(0, k), BOUNDARY, ...visible.slice(k)];
}

/**
 * Moves `dragged` before or after `target` and maps the result back onto the full stored order:
 * hidden actions keep their places, the visible ones fill the remaining places in their new
 * order. The count is the number of shown actions left of the boundary, because the titlebar
 * reads it as a count of the actions it shows: counting a hidden action passed on the way
 * would move the boundary one place right of where the user dropped it.
 * Answers null when either token is not shown.
 */
export function dropTitlebarToken(
  layout: TitlebarLayout,
  hidden: ReadonlySet<TitlebarActionId>,
  dragged: TitlebarToken,
  target: TitlebarToken,
  side: DropSide,
): TitlebarLayout | null {
  const tokens = titlebarTokens(layout, hidden);
  const from = tokens.indexOf(dragged);
  const to = tokens.indexOf(target);
  if (from < 0 || to < 0) return null;

  const moved = tokens.filter((_, index) => index !== from);
  let insertAt = to + (side === 'after' ? 1 : 0);
  if (from < insertAt) insertAt -= 1;
  moved.splice(clamp(insertAt, 0, moved.length), 0, dragged);

  const visibleOrder = moved.filter((token): token is TitlebarActionId => token !== BOUNDARY);
  const k = moved.indexOf(BOUNDARY);

  let next = 0;
  const order = layout.order.map((id) => (hidden.has(id) ? id : visibleOrder[next++]!));

  return { order, collapsedCount: k };
}

export function sameLayout(a: TitlebarLayout, b: TitlebarLayout): boolean {
  return (
    a.collapsedCount === b.collapsedCount &&
    a.order.length === b.order.length &&
    a.order.every((id, i) => id === b.order[i])
  );
}
