import { describe, expect, it } from 'vitest';
import type { NetworkDebugEvent, NetworkDebugFilters, NetworkDebugListQuery } from '../../networkDebug';
import {
  activeFilters,
  appendOlder,
  collectNewest,
  copyText,
  durationText,
  type FilterChoice,
  isAtEnd,
  isAtTop,
  jsonTokens,
  matchesFilters,
  menuKey,
  newEventsText,
  NO_FILTERS,
  OPERATION_OPTIONS,
  prependLive,
  resultText,
  resultTone,
  searchOperations,
  tableHeight,
  timeText,
} from './panel';
import { debugEvent, storedEvents, TestDebugStorage } from './testStorage';

const result = (status: number | null, code: string | null) => ({ status, code });

describe('the result column', () => {
  it.each<[string, { status: number | null; code: string | null }, string, string]>([
    ['a 2xx status', result(200, 'ok'), '200', 'success'],
    ['a 299 status', result(299, null), '299', 'success'],
    ['a 3xx status', result(304, null), '304', 'info'],
    ['a 400 status', result(400, 'validation'), '400', 'danger'],
    ['a 503 status', result(503, 'retryable'), '503', 'danger'],
    ['an informational status', result(101, null), '101', 'neutral'],
    ['"ok" without a status', result(null, 'ok'), 'ok', 'success'],
    ['"offline" without a status', result(null, 'offline'), 'offline', 'warning'],
    ['another code without a status', result(null, 'cancelled'), 'cancelled', 'danger'],
    ['neither', result(null, null), '-', 'neutral'],
  ])('%s reads %s', (_name, event, text, tone) => {
    expect([resultText(event), resultTone(event)]).toEqual([text, tone]);
  });
});

describe('duration and time', () => {
  it.each<[number | null, string]>([
    [0, '0 ms'],
    [1234, '1234 ms'],
    [null, '-'],
  ])('a duration of %s reads %j', (duration, text) => {
    expect(durationText(duration)).toBe(text);
  });

  it.each<[string, number | null | undefined, string]>([
    ['a morning time', new Date(2026, 0, 2, 9, 5, 7).getTime(), '09:05:07'],
    ['an evening time', new Date(2026, 5, 30, 23, 59, 0).getTime(), '23:59:00'],
    ['no time', null, 'Unknown time'],
    ['a time that is no number', Number.NaN, 'Unknown time'],
    ['a time beyond any date', 9e15, 'Unknown time'],
  ])('%s reads %j in local time', (_name, timestamp, text) => {
    expect(timeText(timestamp)).toBe(text);
  });
});

describe('table height', () => {
  it.each<[number, boolean, number]>([
    [0, true, 260],
    [0, false, 300],
    [1, false, 156],
    [2, false, 156],
    [3, false, 208],
    [5, true, 312],
    [6, false, 360],
    [100, false, 360],
  ])('%i rows (loading: %s) take %i px', (rows, loading, height) => {
    expect(tableHeight(rows, loading)).toBe(height);
  });
});

describe('filters', () => {
  it.each<[string, Partial<FilterChoice>, NetworkDebugFilters]>([
    ['nothing chosen', {}, {}],
    ['a subsystem', { subsystem: 'live-send' }, { subsystem: 'live-send' }],
    [
      'every filter',
      { subsystem: 'cloud', transport: 'http', phase: 'start', operation: 'preferences.get' },
      {
        subsystem: 'cloud',
        transport: 'http',
        phase: 'start',
        operation: 'preferences.get',
      },
    ],
    ['an operation with spaces', { operation: '  snippets.fetch ' }, { operation: 'snippets.fetch' }],
    ['an operation of spaces only', { operation: '   ' }, {}],
  ])('%s', (_name, choice, filters) => {
    expect(activeFilters({ ...NO_FILTERS, ...choice })).toEqual(filters);
  });

  const live = debugEvent(1, {
    subsystem: 'live-send',
    transport: 'socket.io',
    phase: 'event',
    operation: 'socket.state',
  });
  it.each<[string, NetworkDebugFilters, boolean]>([
    ['no filters', {}, true],
    ['its subsystem', { subsystem: 'live-send' }, true],
    ['another subsystem', { subsystem: 'cloud' }, false],
    ['its transport and phase', { transport: 'socket.io', phase: 'event' }, true],
    ['another transport', { transport: 'http' }, false],
    ['another phase', { phase: 'finish' }, false],
    ['its operation', { operation: 'socket.state' }, true],
    ['another operation', { operation: 'socket.connect' }, false],
  ])('a live event under %s is taken: %s', (_name, filters, taken) => {
    expect(matchesFilters(live, filters)).toBe(taken);
  });

  it('searches the operations by part of the name, with All first while nothing is typed', () => {
    expect(searchOperations('')).toEqual(OPERATION_OPTIONS);
    expect(OPERATION_OPTIONS[0]).toEqual({ value: '', label: 'All' });
    expect(OPERATION_OPTIONS).toHaveLength(35);
    expect(searchOperations(' TICKET-R ').map((o) => o.value)).toEqual([
      'socket.auth-retry-ticket-received',
      'socket.auth-retry-ticket-request',
      'socket.reconnect-ticket-received',
      'socket.reconnect-ticket-request',
    ]);
    expect(searchOperations('nothing like this')).toEqual([]);
  });
});

describe('rows', () => {
  const ids = (rows: readonly NetworkDebugEvent[]) => rows.map((row) => row.id);

  it('appends an older page without the rows already shown', () => {
    expect(ids(appendOlder(storedEvents(3), [debugEvent(2), debugEvent(1), debugEvent(0)]))).toEqual([3, 2, 1, 0]);
  });

  it('puts a live event on top once', () => {
    const rows = storedEvents(2);
    expect(ids(prependLive(rows, debugEvent(3)))).toEqual([3, 2, 1]);
    expect(prependLive(rows, debugEvent(2))).toBe(rows);
  });

  it.each<[number, string]>([
    [1, '1 new event'],
    [3, '3 new events'],
  ])('%i arrivals read %j', (count, text) => {
    expect(newEventsText(count)).toBe(text);
  });

  it.each<[number, boolean]>([
    [0, true],
    [4, true],
    [5, false],
  ])('scrolled %i px down is at the top: %s', (scrollTop, top) => {
    expect(isAtTop(scrollTop)).toBe(top);
  });

  it.each<[number, boolean]>([
    [100, true],
    [96, true],
    [95, false],
  ])('scrolled %i px of 300 with 200 visible is at the end: %s', (scrollTop, end) => {
    expect(isAtEnd(scrollTop, 200, 300)).toBe(end);
  });
});

describe('copying', () => {
  it('writes the filters and the entries as indented JSON', () => {
    const text = copyText({ phase: 'start' }, [debugEvent(1)]);
    expect(JSON.parse(text)).toEqual({ filters: { phase: 'start' }, entries: [debugEvent(1)] });
    expect(text).toContain('\n  "filters": {\n    "phase": "start"\n  }');
  });

  it.each<[number, number, number[]]>([
    [150, 200, [100, 100]],
    [300, 200, [100, 100]],
    [300, 250, [100, 100, 50]],
    [0, 100, [100]],
    [40, 300, [100]],
  ])('the first N of %i stored events, asking for %i, reads pages of %j', async (stored, wanted, limits) => {
    const storage = new TestDebugStorage();
    storage.events = storedEvents(stored);
    const collected = await collectNewest((query) => storage.list(query), { subsystem: 'cloud' }, wanted);
    expect(collected.map((e) => e.id)).toEqual(storage.events.slice(0, wanted).map((e) => e.id));
    expect(storage.queries.map((q: NetworkDebugListQuery) => q.limit)).toEqual(limits);
    expect(storage.queries.every((q) => q.subsystem === 'cloud')).toBe(true);
    expect(storage.queries[0]?.cursor).toBeUndefined();
  });
});

describe('JSON colouring', () => {
  it('marks keys, strings, numbers and literals and keeps every character', () => {
    const text = JSON.stringify({ a: 'x:"y"', b: -1.5e3, c: [true, null] }, null, 2);
    const tokens = jsonTokens(text);
    expect(tokens.map((t) => t.text).join('')).toBe(text);
    expect(tokens.filter((t) => t.kind !== 'space' && t.kind !== 'punctuation')).toEqual([
      { text: '"a"', kind: 'key' },
      { text: '"x:\\"y\\""', kind: 'string' },
      { text: '"b"', kind: 'key' },
      { text: '-1500', kind: 'number' },
      { text: '"c"', kind: 'key' },
      { text: 'true', kind: 'literal' },
      { text: 'null', kind: 'literal' },
    ]);
  });
});

describe('copy menu keys', () => {
  it.each<[string, number, ReturnType<typeof menuKey>]>([
    ['ArrowDown', 0, { focus: 1 }],
    ['ArrowDown', 2, { focus: 0 }],
    ['ArrowUp', 0, { focus: 2 }],
    ['ArrowUp', 2, { focus: 1 }],
    ['ArrowDown', -1, { focus: 0 }],
    ['ArrowUp', -1, { focus: 2 }],
    ['Home', 2, { focus: 0 }],
    ['End', 0, { focus: 2 }],
    ['Escape', 1, { close: 'escape' }],
    ['Tab', 1, { close: 'tab' }],
    ['Enter', 1, null],
  ])('%s on item %i of three', (key, index, move) => {
    expect(menuKey(key, index, 3)).toEqual(move);
  });
});
