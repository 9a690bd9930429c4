import { cancelledByTabGuard } from './tabGuard';

/**
 * Where a key press belongs to something drawn over the pad rather than to the pad itself:
 * dialogs, pickers, elements marked as overlays, and the fields that record a new shortcut
 * (which must see every chord as typed).
 */
const OVERLAY_SELECTOR = [
  'dialog',
  '[role="dialog"]',
  '[role="alertdialog"]',
  '[aria-modal="true"]',
  '[data-overlay]',
  '[data-picker]',
  '[data-shortcut-capture]',
].join(', ');

const targetElement = (event: Event): Element | null => {
  const target = event.target;
  if (target instanceof Element) return target;
  // Text nodes can be targets in some engines; their parent is what the user is in.
  if (target instanceof Node) return target.parentElement;
  return null;
};

/**
 * A key press comes from an overlay when someone already handled it, when it is part of an
 * input method composition, or when it happened inside an overlay.
 */
export function isFromOverlay(event: KeyboardEvent): boolean {
  if (event.defaultPrevented && !cancelledByTabGuard(event)) return true;
  if (event.isComposing) return true;
  return targetElement(event)?.closest(OVERLAY_SELECTOR) != null;
}
