/*
 * The web view's own shortcuts: reload, find, print, save page, history, developer tools and
 * the like. None of them makes sense in a pad, and some (reload) would throw away what the
 * user is typing, so they are taken away before anything else sees the key.
 *
 * Letters are compared by the character the key types (lower-cased), because that is how the
 * browser itself reads these shortcuts; digits by their physical key, which is the same on
 * every layout.
 */

/** Function keys the browser claims whatever modifiers are held. */
const FUNCTION_KEYS = new Set(['F1', 'F3', 'F4', 'F5', 'F6', 'F7', 'F10', 'F11', 'F12']);

/** The dedicated browser keys on multimedia keyboards. */
const BROWSER_KEYS = new Set([
  'BrowserBack',
  'BrowserForward',
  'BrowserRefresh',
  'BrowserSearch',
  'BrowserHome',
  'BrowserFavorites',
]);

/** With Alt: history back and forward, the address bar, menus, home. */
const ALT_KEYS = new Set(['ArrowLeft', 'ArrowRight', 'd', 'e', 'f', 'Home']);

/** With Meta: history back and forward. */
const META_KEYS = new Set(['[', ']']);

/** With Ctrl+Shift, or Meta+Alt: the developer tools. */
const DEVTOOLS_KEYS = new Set(['c', 'i', 'j', 'u']);

/** With Ctrl or Meta and Shift: clear data, inspector, console, incognito, reload, reopen tab. */
const SHIFTED_KEYS = new Set(['c', 'Delete', 'i', 'j', 'n', 'r', 't']);

/** With Ctrl or Meta: tab switching and paging. */
const CTRL_KEYS = new Set(['Tab', 'PageUp', 'PageDown']);

/** With Ctrl or Meta, by the character typed. */
const CTRL_LETTERS = new Set([
  'd',
  'e',
  'f',
  'g',
  'h',
  'j',
  'k',
  'l',
  'n',
  'o',
  'p',
  'q',
  'r',
  's',
  't',
  'u',
  'w',
  ',',
]);

const CTRL_DIGIT_CODES = new Set([
  'Digit1',
  'Digit2',
  'Digit3',
  'Digit4',
  'Digit5',
  'Digit6',
  'Digit7',
  'Digit8',
  'Digit9',
]);

/** A single character lower-cased; named keys ("Delete", "Tab") as they are. */
const typed = (key: string) => (key.length === 1 ? key.toLowerCase() : key);

export type BrowserShortcutEvent = Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>;

export function isBrowserShortcut(event: BrowserShortcutEvent): boolean {
  const key = typed(event.key);
  if (FUNCTION_KEYS.has(event.key) || BROWSER_KEYS.has(event.key)) return true;
  if (event.altKey && ALT_KEYS.has(key)) return true;
  if (event.metaKey && META_KEYS.has(key)) return true;
  if (!event.ctrlKey && !event.metaKey) return false;
  // The default chord for highlighting, and the pad's to keep even when the user moves it.
  if (key === 'h' && event.shiftKey) return false;
  if (((event.ctrlKey && event.shiftKey) || (event.metaKey && event.altKey)) && DEVTOOLS_KEYS.has(key)) return true;
  if (event.shiftKey && SHIFTED_KEYS.has(key)) return true;
  if (CTRL_KEYS.has(event.key) || CTRL_DIGIT_CODES.has(event.code)) return true;
  return CTRL_LETTERS.has(key);
}
