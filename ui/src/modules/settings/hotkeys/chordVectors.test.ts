/*
 * The page half of the chord vectors shared with the native core's tests: one file, so the two
 * halves cannot drift apart on what a chord string means. The file's own comment describes each
 * section.
 */
import { describe, expect, it } from 'vitest';
import vectors from '../../../../../common/chord_vectors.json';
import { readCaptureEvent, readingFromHeld } from './capture';
import {
  canonicalizeChord,
  type Chord,
  type ChordKeyEvent,
  eventMatchesChord,
  formatHotkeyLabel,
  parseChord,
  serializeChord,
} from './chords';
import { defaultHotkeyMap, type HotkeyMap, parseHotkeyMap, validateHotkeyMap } from './hotkeyMap';
import { HOTKEY_SLOTS, type HotkeySlot } from './manifest';

type Outcome = { output?: unknown; error?: string };

interface UiVectors {
  parse: { input: string | null; chord?: Chord | null; error?: string }[];
  serialize: { chord: Chord | null; output: string | null }[];
  canonicalize: ({ input: string | null } & Outcome)[];
  formatLabel: { input: string | null; ctrlLabel: string; output: string }[];
  validateMap: {
    name: string;
    input?: unknown;
    base?: 'defaults';
    set?: Record<string, unknown>;
    omit?: string[];
    ok: boolean;
    errors: unknown[];
    hotkeys?: unknown;
  }[];
  match: { chord: string | null; event: ChordKeyEvent; matches: boolean }[];
  capture: { event: ChordKeyEvent & { key: string }; held?: string[]; reading: Record<string, unknown> }[];
  parseMap: { input: Record<string, unknown>; set?: Record<string, string | null>; issues: unknown[] }[];
}

const ui = (vectors as unknown as { ui: UiVectors }).ui;
const named = <T>(cases: T[], name: (c: T) => unknown) => cases.map((c, i) => [`${i}: ${JSON.stringify(name(c))}`, c] as const);

describe('parseChord', () => {
  it.each(named(ui.parse, (c) => c.input))('%s', (_name, c) => {
    if (c.error !== undefined) expect(() => parseChord(c.input)).toThrow(new Error(c.error));
    else expect(parseChord(c.input)).toEqual(c.chord);
  });
});

describe('serializeChord', () => {
  it.each(named(ui.serialize, (c) => c.chord))('%s', (_name, c) => {
    expect(serializeChord(c.chord)).toBe(c.output);
  });
});

describe('canonicalizeChord', () => {
  it.each(named(ui.canonicalize, (c) => c.input))('%s', (_name, c) => {
    if (c.error !== undefined) expect(() => canonicalizeChord(c.input)).toThrow(new Error(c.error));
    else expect(canonicalizeChord(c.input)).toBe(c.output);
  });
});

describe('formatHotkeyLabel', () => {
  it.each(named(ui.formatLabel, (c) => `${c.input} (${c.ctrlLabel})`))('%s', (_name, c) => {
    expect(formatHotkeyLabel(c.input, c.ctrlLabel)).toBe(c.output);
  });
});

describe('validateHotkeyMap', () => {
  it.each(ui.validateMap.map((c) => [c.name, c] as const))('%s', (_name, c) => {
    let value: unknown;
    if ('input' in c) {
      value = c.input;
    } else {
      const map: Record<string, unknown> = { ...defaultHotkeyMap() };
      Object.assign(map, c.set ?? {});
      for (const slot of c.omit ?? []) delete map[slot];
      value = map;
    }
    const result = validateHotkeyMap(value);
    expect(result.ok).toBe(c.ok);
    expect(result.errors).toStrictEqual(c.errors);
    if (c.hotkeys !== undefined) expect(result.hotkeys).toEqual(c.hotkeys);
    expect(Object.keys(result.hotkeys)).toEqual([...HOTKEY_SLOTS]);
  });
});

describe('eventMatchesChord', () => {
  it.each(named(ui.match, (c) => [c.chord, c.event]))('%s', (_name, c) => {
    expect(eventMatchesChord(c.event, c.chord)).toBe(c.matches);
  });
});

describe('capture readings', () => {
  // The readings are written with the Ctrl label, which the test browser (not a Mac) gives.
  it.each(named(ui.capture, (c) => [c.event.code, c.held]))('%s', (_name, c) => {
    const reading = c.held ? readingFromHeld(c.event, c.held) : readCaptureEvent(c.event);
    expect(reading).toStrictEqual(c.reading);
  });
});

describe('parseHotkeyMap', () => {
  const expected = (set: Record<string, string | null>): HotkeyMap => {
    const map = defaultHotkeyMap();
    for (const [slot, chord] of Object.entries(set)) map[slot as HotkeySlot] = parseChord(chord);
    return map;
  };
  it.each(named(ui.parseMap, (c) => c.input))('%s', (_name, c) => {
    const result = parseHotkeyMap(c.input);
    expect(result.hotkeys).toEqual(expected(c.set ?? {}));
    expect(result.issues).toStrictEqual(c.issues);
  });
});
