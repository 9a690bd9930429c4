import { isBrowserShortcut } from './browserShortcuts';
import { isFromOverlay } from './fromOverlay';
import { matchesAnyInPadSlot, overlayOpen } from './slots';
import type { ShortcutEnvironment } from './types';

const onTab = (event: Event) => event.target instanceof Element && event.target.closest('[role="tab"]') !== null;

/** The pad's own chords win over the browser's: a user may bind Ctrl+Shift+F to a script. */
function isPadShortcut(event: KeyboardEvent, env: ShortcutEnvironment): boolean {
  const inputs = env.inputs();
  if (inputs.ready && matchesAnyInPadSlot(event, inputs)) return true;
  if (overlayOpen(inputs) || isFromOverlay(event)) return false;
  const id = env.scripts.match(event);
  return id !== null && env.scripts.canRun(id);
}

/**
 * The capture-phase listener that runs before anything else sees a key: browser shortcuts
 * are cancelled and stopped, except the ones the pad uses itself.
 */
export function createShortcutBlocker(env: ShortcutEnvironment): (event: KeyboardEvent) => void {
  return (event) => {
    if (event.altKey && (event.key === 'ArrowLeft' || event.key === 'ArrowRight') && onTab(event)) {
      // Moves the focused tab in the strip; the browser must not take it as history navigation.
      event.preventDefault();
      return;
    }
    if (isPadShortcut(event, env)) return;
    if (!isBrowserShortcut(event)) return;
    event.preventDefault();
    event.stopPropagation();
  };
}
