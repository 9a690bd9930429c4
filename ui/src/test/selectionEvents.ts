/**
 * For tests that drive a real editor view in happy-dom.
 *
 * Browsers queue "selectionchange" as a task; happy-dom fires it synchronously from inside
 * Selection calls, which re-enters the editor while it is writing its own selection to the DOM.
 * Deferring the event restores the browser's order.
 */
export function deferSelectionChangeEvents(): () => void {
  const original = document.dispatchEvent;
  document.dispatchEvent = function (this: Document, event: Event): boolean {
    if (event.type !== 'selectionchange') return original.call(this, event);
    setTimeout(() => original.call(this, event), 0);
    return true;
  };
  return () => {
    document.dispatchEvent = original;
  };
}
