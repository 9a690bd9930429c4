export type { Chord, CanonicalChord, ChordKeyEvent } from './chords';
export {
  SUPPORTED_KEY_CODES,
  canonicalizeChord,
  ctrlModifierLabel,
  eventMatchesChord,
  formatHotkeyLabel,
  isValidChord,
  keyFromCode,
  keyFromEvent,
  keyLabel,
  parseChord,
  serializeChord,
  splitChord,
} from './chords';
export type { CaptureKeyEvent, CaptureReading } from './capture';
export {
  LISTENING_LABEL,
  MODIFIER_REQUIRED_HINT,
  applyHeldCode,
  chordFromEvent,
  isHeldCaptureCode,
  modifierParts,
  readCaptureEvent,
  readingFromHeld,
} from './capture';
export type { HotkeyMap, HotkeyMapValidation, HotkeyValidationIssue, SerializedHotkeyMap } from './hotkeyMap';
export {
  cloneHotkeyMap,
  defaultHotkeyMap,
  parseHotkeyMap,
  sameHotkeyMap,
  serializeHotkeyMap,
  validateHotkeyMap,
} from './hotkeyMap';
export type { FixedHotkey, GlobalHotkeySlot, HotkeySlot } from './manifest';
export {
  DEFAULT_HOTKEYS,
  FIXED_HOTKEYS,
  GLOBAL_HOTKEY_SLOTS,
  HOTKEY_SLOTS,
  hotkeySlotDetail,
  hotkeySlotLabel,
  isGlobalHotkeySlot,
  isHotkeySlot,
} from './manifest';
