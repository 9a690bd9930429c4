/*
 * The Live Send pane's rules, apart from the view: how many neighbours the carousel shows, how the
 * wheel turns into single moves, which card is active as cards come and go, and how old a card
 * reads. Cards are in arrival order, oldest first, so "the newest" is always the last one.
 */

/** How many cards the carousel shows on each side of the active one, for a window of this size. */
export function neighbourCount(width: number, height: number): number {
  if (width >= 960 && height >= 800) return 3;
  if (width >= 640 && height >= 560) return 2;
  return 1;
}

/** The window of cards around the active one: indices [start, end). */
export function visibleRange(count: number, active: number, neighbours: number): { start: number; end: number } {
  if (count === 0 || active < 0) return { start: 0, end: 0 };
  return { start: Math.max(0, active - neighbours), end: Math.min(count, active + neighbours + 1) };
}

/**
 * The active card after the list changed from `before` to `after`. A new arrival takes over only
 * while the newest card was the one being looked at; a card that disappears hands over to the
 * card now at its position, or to the newest when it was at the end.
 */
export function nextActiveId(
  before: readonly { id: string }[],
  after: readonly { id: string }[],
  activeId: string | null,
): string | null {
  const newest = after.at(-1)?.id ?? null;
  if (newest === null) return null;
  if (activeId === null) return newest;
  const wasNewest = before.at(-1)?.id === activeId;
  if (wasNewest && !before.some((card) => card.id === newest)) return newest;
  if (after.some((card) => card.id === activeId)) return activeId;
  const position = before.findIndex((card) => card.id === activeId);
  return position < 0 ? newest : (after[position]?.id ?? newest);
}

/** The card a keyboard key moves to, or null when the key does not move (or cannot move further). */
export function keyTarget(key: string, active: number, count: number): number | null {
  if (count === 0) return null;
  const target =
    key === 'ArrowUp'
      ? active - 1
      : key === 'ArrowDown'
        ? active + 1
        : key === 'Home'
          ? 0
          : key === 'End'
            ? count - 1
            : null;
  if (target === null) return null;
  const clamped = Math.min(count - 1, Math.max(0, target));
  return clamped === active ? null : clamped;
}

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/** "now" under a minute, then whole minutes, hours and days; a clock that runs behind reads "now". */
export function relativeTime(receivedAt: number, now: number): string {
  const age = Math.max(0, now - receivedAt);
  if (age < MINUTE) return 'now';
  if (age < HOUR) return `${String(Math.floor(age / MINUTE))}m`;
  if (age < DAY) return `${String(Math.floor(age / HOUR))}h`;
  return `${String(Math.floor(age / DAY))}d`;
}

/* ---- the wheel ---- */

/** One wheel gesture moves one card: a flick of many events must not race through the list. */
export const WHEEL_THRESHOLD = 24;
export const WHEEL_LINE_PIXELS = 16;
/** A gesture ends once the wheel has been quiet this long. */
export const WHEEL_QUIET_MS = 140;

export interface WheelState {
  /** The gesture's vertical distance so far, in pixels. */
  sum: number;
  /** The gesture has made its move; the rest of it is ignored. */
  spent: boolean;
  /** When the last wheel event came, or null before the first. */
  lastAt: number | null;
}

export const WHEEL_IDLE: WheelState = Object.freeze({ sum: 0, spent: false, lastAt: null });

export interface WheelInput {
  deltaY: number;
  /** As in WheelEvent: 0 pixels, 1 lines, 2 pages. */
  deltaMode: number;
  now: number;
  /** The carousel's height, the size of one page. */
  pageHeight: number;
}

const pixels = ({ deltaY, deltaMode, pageHeight }: WheelInput) =>
  deltaMode === 1 ? deltaY * WHEEL_LINE_PIXELS : deltaMode === 2 ? deltaY * pageHeight : deltaY;

const continuing = (state: WheelState, now: number): WheelState =>
  state.lastAt !== null && now - state.lastAt < WHEEL_QUIET_MS ? state : WHEEL_IDLE;

/** Adds one wheel event; `move` is +1 (down, towards the newest), -1 (up) or 0. */
export function wheelStep(state: WheelState, input: WheelInput): { state: WheelState; move: -1 | 0 | 1 } {
  const current = continuing(state, input.now);
  if (current.spent) return { state: { ...current, lastAt: input.now }, move: 0 };
  const sum = current.sum + pixels(input);
  if (Math.abs(sum) >= WHEEL_THRESHOLD) {
    return { state: { sum: 0, spent: true, lastAt: input.now }, move: sum > 0 ? 1 : -1 };
  }
  return { state: { sum, spent: false, lastAt: input.now }, move: 0 };
}

/**
 * A wheel event that scrolled a card's text instead: the gesture belongs to the text now, so
 * reaching the text's end does not flip to another card in the same flick.
 */
export function wheelScrolledText(now: number): WheelState {
  return { sum: 0, spent: true, lastAt: now };
}
