/*
 * The font size keys every editor has, fixed and not reassignable: Ctrl (or Cmd) with plus,
 * minus or zero. They are read from the typed character for plus and minus, so that the key
 * works wherever the layout puts it, and from the physical key for zero.
 */

export type FontKeyAction = 'increase' | 'decrease' | 'reset';

const INCREASE_KEYS = new Set(['=', '+']);
const DECREASE_KEYS = new Set(['-', '_']);
const RESET_CODES = new Set(['Digit0', 'Numpad0']);

export function fontKeyAction(
  event: Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>,
): FontKeyAction | null {
  if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey) return null;
  if (INCREASE_KEYS.has(event.key) || event.code === 'NumpadAdd') return 'increase';
  if (DECREASE_KEYS.has(event.key) || event.code === 'NumpadSubtract') return 'decrease';
  if (RESET_CODES.has(event.code)) return 'reset';
  return null;
}
