import { createShortcutBlocker } from './blocker';
import { dispatchShortcut } from './dispatcher';
import { installTabGuard } from './tabGuard';
import type { ShortcutEnvironment } from './types';

export type { ScriptShortcutHooks, ShortcutActions, ShortcutEnvironment, ShortcutInputs } from './types';
export { isBrowserShortcut } from './browserShortcuts';
export { isFromOverlay } from './fromOverlay';

/**
 * Installs the pad's keyboard handling on a page: the Tab guard and the browser-shortcut
 * blocker before anything else sees a key (the blocker on the window, so it also precedes
 * every capture listener on the document), and the shortcut dispatcher after the focused
 * element had its turn. Answers the uninstall.
 */
export function installShortcuts(win: Window, env: ShortcutEnvironment): () => void {
  const doc = win.document;
  const blocker = createShortcutBlocker(env);
  const dispatcher = (event: KeyboardEvent) => {
    dispatchShortcut(event, env);
  };
  win.addEventListener('keydown', blocker, true);
  const removeTabGuard = installTabGuard(doc);
  doc.addEventListener('keydown', dispatcher);
  return () => {
    win.removeEventListener('keydown', blocker, true);
    removeTabGuard();
    doc.removeEventListener('keydown', dispatcher);
  };
}
