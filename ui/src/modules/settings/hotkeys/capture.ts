/*
 * Reading a shortcut while the user records one. Keys are tracked by physical code, as matching
 * does, and a reading is only "ready" once the user holds modifiers plus exactly one key: that is
 * the moment the chord is unambiguous.
 */
import { formatHotkeyLabel, keyFromCode, serializeChord } from '../../../model/chords';

export interface CaptureKeyEvent {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  repeat?: boolean;
  type?: string;
}

export interface CaptureReading {
  /** UI canonical chord, present only when the reading is ready. */
  chord: string | null;
  label: string;
  ready: boolean;
  hint: string;
  hasCtrl: boolean;
  hasModifier: boolean;
}

export const LISTENING_LABEL = 'Listening…';
export const MODIFIER_REQUIRED_HINT = 'A modifier key is required';

const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'Meta']);
const MODIFIER_CODES = new Set([
  'ControlLeft',
  'ControlRight',
  'ShiftLeft',
  'ShiftRight',
  'AltLeft',
  'AltRight',
  'MetaLeft',
  'MetaRight',
]);

type ModifierState = Pick<CaptureKeyEvent, 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey'>;

const isModifierEvent = (event: Pick<CaptureKeyEvent, 'key' | 'code'>) =>
  MODIFIER_KEYS.has(event.key) || MODIFIER_CODES.has(event.code);

const hasModifierHeld = (event: ModifierState) => event.ctrlKey || event.metaKey || event.shiftKey || event.altKey;

/** The held modifiers in chord order. */
export function modifierParts(event: ModifierState): string[] {
  const parts: string[] = [];
  if (event.ctrlKey || event.metaKey) parts.push('CmdOrCtrl');
  if (event.shiftKey) parts.push('Shift');
  if (event.altKey) parts.push('Alt');
  return parts;
}

/**
 * Whether a key counts towards the chord being recorded. Escape cancels recording and a bare
 * Enter confirms dialogs, so neither may be captured on its own.
 */
export function isHeldCaptureCode(event: CaptureKeyEvent): boolean {
  if (MODIFIER_CODES.has(event.code)) return false;
  if (MODIFIER_KEYS.has(event.key)) return false;
  if (event.key === 'Escape') return false;
  if (event.key === 'Enter' && !hasModifierHeld(event)) return false;
  return true;
}

/**
 * The held codes after this event: a capturable key-down adds its code (auto-repeat changes
 * nothing), any key-up releases it. Answers a new set.
 */
export function applyHeldCode(held: ReadonlySet<string>, event: CaptureKeyEvent): Set<string> {
  const next = new Set(held);
  if (event.type === 'keyup') {
    next.delete(event.code);
  } else if (event.type === 'keydown' || event.type === undefined) {
    if (!event.repeat && isHeldCaptureCode(event)) next.add(event.code);
  }
  return next;
}

function reading(event: ModifierState, codes: Iterable<string>): CaptureReading {
  const keys: string[] = [];
  for (const code of codes) {
    const key = keyFromCode(code);
    if (key && !keys.includes(key)) keys.push(key);
  }
  const hasModifier = hasModifierHeld(event);
  const hasCtrl = event.ctrlKey || event.metaKey;
  const hint = hasModifier ? '' : MODIFIER_REQUIRED_HINT;
  if (hasModifier && keys.length === 1) {
    const chord = serializeChord({ cmdOrCtrl: hasCtrl, shift: event.shiftKey, alt: event.altKey, code: keys[0]! });
    return { chord, label: formatHotkeyLabel(chord), ready: true, hint, hasCtrl, hasModifier };
  }
  const sofar = [...modifierParts(event), ...keys].join('+');
  return {
    chord: null,
    label: formatHotkeyLabel(sofar) || LISTENING_LABEL,
    ready: false,
    hint,
    hasCtrl,
    hasModifier,
  };
}

/** One event on its own; a modifier key press contributes only its modifier flag. */
export function readCaptureEvent(event: CaptureKeyEvent): CaptureReading {
  return reading(event, isModifierEvent(event) ? [] : [event.code]);
}

/** The modifiers of the latest event together with every key still held. */
export function readingFromHeld(event: ModifierState, held: Iterable<string>): CaptureReading {
  return reading(event, held);
}

export function chordFromEvent(event: CaptureKeyEvent): string | null {
  return readCaptureEvent(event).chord;
}
