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
