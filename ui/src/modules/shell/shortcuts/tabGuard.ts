/*
 * Nothing in the pad moves the focus with Tab and nothing types a tab character: the pad
 * switches tabs with CmdOrCtrl+Tab, and focus wandering into the title bar would leave the
 * user typing into nowhere.
 */

const cancelledHere = new WeakSet<Event>();

/** True when the only reason the event is cancelled is this guard, not an overlay's handler. */
export function cancelledByTabGuard(event: Event): boolean {
  return cancelledHere.has(event);
}

export function installTabGuard(target: Pick<Document, 'addEventListener' | 'removeEventListener'>): () => void {
  const onKey = (event: KeyboardEvent) => {
    if (event.key !== 'Tab') return;
    if (!event.defaultPrevented) cancelledHere.add(event);
    event.preventDefault();
  };
  target.addEventListener('keydown', onKey, true);
  return () => target.removeEventListener('keydown', onKey, true);
}
