/*
 * The Debug tab's rules, free of any framework: the filter choices, how a row reads, how tall
 * the table is, which live events it takes, how pages are merged, and what a copy writes.
 */
import {
  NETWORK_DEBUG_OPERATIONS,
  NETWORK_DEBUG_PAGE_SIZE,
  type NetworkDebugEvent,
  type NetworkDebugFilters,
  type NetworkDebugListQuery,
  type NetworkDebugPage,
} from '../../networkDebug';

export interface FilterOption {
  value: string;
  label: string;
}

export const SUBSYSTEM_OPTIONS: readonly FilterOption[] = [
  { value: '', label: 'All' },
  { value: 'connection', label: 'Connection' },
  { value: 'snippets', label: 'Snippets' },
  { value: 'cloud', label: 'Cloud' },
  { value: 'live-send', label: 'Live Send' },
];

export const TRANSPORT_OPTIONS: readonly FilterOption[] = [
  { value: '', label: 'All' },
  { value: 'http', label: 'HTTP' },
  { value: 'socket.io', label: 'Socket.IO' },
];

export const PHASE_OPTIONS: readonly FilterOption[] = [
  { value: '', label: 'All' },
  { value: 'start', label: 'Start' },
  { value: 'finish', label: 'Finish' },
  { value: 'event', label: 'Event' },
];

export const OPERATION_OPTIONS: readonly FilterOption[] = [
  { value: '', label: 'All' },
  ...NETWORK_DEBUG_OPERATIONS.map((operation) => ({ value: operation, label: operation })),
];

/** The operations whose label holds the search text, ignoring case and surrounding spaces. */
export function searchOperations(search: string): FilterOption[] {
  const needle = search.trim().toLowerCase();
  if (needle === '') return [...OPERATION_OPTIONS];
  return OPERATION_OPTIONS.filter((option) => option.label.toLowerCase().includes(needle));
}

/** What the selects hold; an empty value is no filter. */
export interface FilterChoice {
  subsystem: string;
  transport: string;
  phase: string;
  operation: string;
}

export const NO_FILTERS: Readonly<FilterChoice> = Object.freeze({
  subsystem: '',
  transport: '',
  phase: '',
  operation: '',
});

/** The query filters: only the chosen ones, the operation trimmed. */
export function activeFilters(choice: FilterChoice): NetworkDebugFilters {
  const filters: NetworkDebugFilters = {};
  if (choice.subsystem !== '') filters.subsystem = choice.subsystem;
  if (choice.transport !== '') filters.transport = choice.transport;
  if (choice.phase !== '') filters.phase = choice.phase;
  const operation = choice.operation.trim();
  if (operation !== '') filters.operation = operation;
  return filters;
}

/** A live event belongs in the table only when the stored query would have answered it. */
export function matchesFilters(event: NetworkDebugEvent, filters: NetworkDebugFilters): boolean {
  return (
    (filters.subsystem === undefined || event.subsystem === filters.subsystem) &&
    (filters.transport === undefined || event.transport === filters.transport) &&
    (filters.phase === undefined || event.phase === filters.phase) &&
    (filters.operation === undefined || event.operation === filters.operation)
  );
}

export type ResultTone = 'success' | 'info' | 'warning' | 'danger' | 'neutral';

export function resultText(event: Pick<NetworkDebugEvent, 'status' | 'code'>): string {
  if (event.status !== null) return String(event.status);
  return event.code ?? '-';
}

export function resultTone(event: Pick<NetworkDebugEvent, 'status' | 'code'>): ResultTone {
  const { status, code } = event;
  if (status !== null) {
    if (status >= 400) return 'danger';
    if (status >= 300) return 'info';
    if (status >= 200) return 'success';
    return 'neutral';
  }
  if (code === null) return 'neutral';
  if (code === 'ok') return 'success';
  if (code === 'offline') return 'warning';
  return 'danger';
}

export function durationText(durationMs: number | null): string {
  return durationMs === null ? '-' : `${durationMs} ms`;
}

const twoDigits = (value: number) => String(value).padStart(2, '0');

/** The local time of day, to the second. */
export function timeText(timestampMs: number | null | undefined): string {
  if (typeof timestampMs !== 'number' || !Number.isFinite(timestampMs)) return 'Unknown time';
  const date = new Date(timestampMs);
  if (Number.isNaN(date.getTime())) return 'Unknown time';
  return `${twoDigits(date.getHours())}:${twoDigits(date.getMinutes())}:${twoDigits(date.getSeconds())}`;
}

export const ROW_HEIGHT = 52;
export const TABLE_MIN_HEIGHT = 156;
export const TABLE_MAX_HEIGHT = 360;
export const TABLE_LOADING_EMPTY_HEIGHT = 260;
export const TABLE_EMPTY_HEIGHT = 300;

/** The header counts as a row; an empty table keeps room for its loading or empty text. */
export function tableHeight(rowCount: number, loading: boolean): number {
  if (rowCount === 0) return loading ? TABLE_LOADING_EMPTY_HEIGHT : TABLE_EMPTY_HEIGHT;
  return Math.min(TABLE_MAX_HEIGHT, Math.max(TABLE_MIN_HEIGHT, (rowCount + 1) * ROW_HEIGHT));
}

/** Live rows go on top only while the user is looking at the top. */
export const TOP_TOLERANCE_PX = 4;

export const isAtTop = (scrollTop: number): boolean => scrollTop <= TOP_TOLERANCE_PX;

/** The end is reached when less than the tolerance is left below the visible part. */
export const isAtEnd = (scrollTop: number, clientHeight: number, scrollHeight: number): boolean =>
  scrollTop + clientHeight >= scrollHeight - TOP_TOLERANCE_PX;

/** An older page may overlap what is shown when events arrived between the two reads. */
export function appendOlder(
  rows: readonly NetworkDebugEvent[],
  older: readonly NetworkDebugEvent[],
): NetworkDebugEvent[] {
  const shown = new Set(rows.map((row) => row.id));
  const merged = [...rows];
  for (const entry of older) {
    if (shown.has(entry.id)) continue;
    shown.add(entry.id);
    merged.push(entry);
  }
  return merged;
}

/** The same rows when the event is already shown. */
export function prependLive(
  rows: readonly NetworkDebugEvent[],
  event: NetworkDebugEvent,
): readonly NetworkDebugEvent[] {
  return rows.some((row) => row.id === event.id) ? rows : [event, ...rows];
}

export function newEventsText(count: number): string {
  return `${count} new ${count === 1 ? 'event' : 'events'}`;
}

export function copyFirstLabel(limit: number): string {
  return `Copy first ${limit}`;
}

/** What a copy writes: the filters it was made under and the events, indented. */
export function copyText(filters: NetworkDebugFilters, entries: readonly NetworkDebugEvent[]): string {
  return JSON.stringify({ filters, entries }, null, 2);
}

/**
 * Reads the newest `limit` events under the filters, page by page, asking each time for no more
 * than is still needed.
 */
export async function collectNewest(
  list: (query: NetworkDebugListQuery) => Promise<NetworkDebugPage>,
  filters: NetworkDebugFilters,
  limit: number,
): Promise<NetworkDebugEvent[]> {
  let collected: NetworkDebugEvent[] = [];
  let cursor: NetworkDebugListQuery['cursor'];
  while (collected.length < limit) {
    const wanted = Math.min(NETWORK_DEBUG_PAGE_SIZE, limit - collected.length);
    const page = await list({ ...filters, ...(cursor ? { cursor } : {}), limit: wanted });
    collected = appendOlder(collected, page.entries.slice(0, wanted));
    if (page.nextCursor === null || page.entries.length === 0) break;
    cursor = page.nextCursor;
  }
  return collected.slice(0, limit);
}

export const FAILURES = Object.freeze({
  load: 'Network diagnostics could not be loaded.',
  older: 'Older diagnostics could not be loaded.',
  live: 'Live network diagnostics are unavailable.',
  store: 'A network diagnostic event could not be stored.',
  clear: 'Network diagnostics could not be cleared.',
  copyAll: 'The loaded diagnostics could not be copied.',
});

export const copyFirstFailure = (limit: number): string => `The first ${limit} diagnostics could not be copied.`;

export type JsonTokenKind = 'key' | 'string' | 'number' | 'literal' | 'punctuation' | 'space';

export interface JsonToken {
  text: string;
  kind: JsonTokenKind;
}

const JSON_TOKEN =
  /("(?:\\.|[^"\\])*")(?=\s*:)|("(?:\\.|[^"\\])*")|(-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?)|(true|false|null)|([{}[\],:])|(\s+)/gy;

/** The pieces of JSON text, each marked with what it is, so a view can colour them. */
export function jsonTokens(text: string): JsonToken[] {
  const tokens: JsonToken[] = [];
  JSON_TOKEN.lastIndex = 0;
  let at = 0;
  while (at < text.length) {
    JSON_TOKEN.lastIndex = at;
    const match = JSON_TOKEN.exec(text);
    if (match === null) {
      // Not JSON from here on: shown as it is rather than lost.
      tokens.push({ text: text.slice(at), kind: 'punctuation' });
      break;
    }
    const kind: JsonTokenKind =
      match[1] !== undefined
        ? 'key'
        : match[2] !== undefined
          ? 'string'
          : match[3] !== undefined
            ? 'number'
            : match[4] !== undefined
              ? 'literal'
              : match[5] !== undefined
                ? 'punctuation'
                : 'space';
    tokens.push({ text: match[0], kind });
    at += match[0].length;
  }
  return tokens;
}

export type MenuMove = { focus: number } | { close: 'escape' | 'tab' } | null;

/** What a key does in the copy menu of `count` items whose item `index` has the focus. */
export function menuKey(key: string, index: number, count: number): MenuMove {
  switch (key) {
    case 'ArrowDown':
      return { focus: index < 0 ? 0 : (index + 1) % count };
    case 'ArrowUp':
      return { focus: index < 0 ? count - 1 : (index - 1 + count) % count };
    case 'Home':
      return { focus: 0 };
    case 'End':
      return { focus: count - 1 };
    case 'Escape':
      return { close: 'escape' };
    case 'Tab':
      return { close: 'tab' };
    default:
      return null;
  }
}
