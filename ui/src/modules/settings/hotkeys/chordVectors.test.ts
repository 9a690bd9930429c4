/*
 * The page half of the chord vectors shared with the native core's tests: one list of chord
 * texts that both halves run, so they cannot drift apart on what a chord string means, and the
 * cases of the functions only the page has. The file's own comment describes each section.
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
} from '../../../model/chords';
import { defaultHotkeyMap, type HotkeyMap, parseHotkeyMap, validateHotkeyMap } from '../../../model/hotkeyMap';
import { HOTKEY_SLOTS, type HotkeySlot } from '../../../model/hotkeyManifest';

/** One chord text as both halves read it; see the file's comment. */
interface ChordCase {
  input: string;
  chord?: string | null;
  error?: string;
  native?: { chord?: string; error?: string };
  why?: string;
}

interface PageVectors {
  serialize: { chord: Chord | null; output: string | null }[];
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

const { chords, page: ui } = vectors as unknown as { chords: ChordCase[]; page: PageVectors };
const named = <T>(cases: T[], name: (c: T) => unknown) =>
  cases.map((c, i) => [`${i}: ${JSON.stringify(name(c))}`, c] as const);

describe('chord text, as both halves read it', () => {
  it.each(named(chords, (c) => c.input))('%s', (_name, c) => {
    // A case that differs between the halves must say why.
    expect(c.native === undefined || (typeof c.why === 'string' && c.why.length > 0)).toBe(true);
    if (c.error !== undefined) {
      expect(() => parseChord(c.input)).toThrow(new Error(c.error));
      expect(() => canonicalizeChord(c.input)).toThrow(new Error(c.error));
      return;
    }
    expect(c.chord).not.toBeUndefined();
    expect(serializeChord(parseChord(c.input))).toBe(c.chord);
    expect(canonicalizeChord(c.input)).toBe(c.chord);
    // The canonical form reads back as itself.
    if (c.chord) expect(canonicalizeChord(c.chord)).toBe(c.chord);
  });

  it('reads null and undefined as no chord', () => {
    for (const nothing of [null, undefined]) {
      expect(parseChord(nothing)).toBeNull();
      expect(canonicalizeChord(nothing)).toBeNull();
    }
  });
});

describe('serializeChord', () => {
  it.each(named(ui.serialize, (c) => c.chord))('%s', (_name, c) => {
    expect(serializeChord(c.chord)).toBe(c.output);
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
      const omitted = new Set<string>(c.omit ?? []);
      const entries = Object.entries({ ...defaultHotkeyMap(), ...(c.set ?? {}) });
      value = Object.fromEntries(entries.filter(([slot]) => !omitted.has(slot)));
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
