import type { ComponentChildren, TargetedMouseEvent } from 'preact';
import type { WindowSlice } from '../../platform/windowSlice';

export type TitleBarWindowOps = Pick<WindowSlice, 'minimize' | 'toggleMaximize' | 'close' | 'startDrag'>;

export interface TitleBarProps {
  windowOps: TitleBarWindowOps;
  /** The action group, the tab strip and the new-tab button, left to right. */
  children?: ComponentChildren;
  /** Some hosts draw the window buttons themselves. */
  showWindowButtons?: boolean;
}

const PRIMARY_BUTTON = 0;

/** Presses on these stay theirs; everywhere else on the bar moves the window. */
const NO_DRAG = 'button, input, textarea, select, a, [role="tab"], [data-no-drag]';

const ignore = () => undefined;

export function TitleBar({ windowOps, children, showWindowButtons = true }: TitleBarProps) {
  const onMouseDown = (event: TargetedMouseEvent<HTMLElement>) => {
    if (event.button !== PRIMARY_BUTTON) return;
    const target = event.target;
    if (target instanceof Element && target.closest(NO_DRAG)) return;
    // Keeps the press from selecting text or moving focus out of the editor.
    event.preventDefault();
    // The second press of a double click maximizes rather than relying on "dblclick": once
    // the window manager has taken the pointer for a move, the page may never see the clicks.
    if (event.detail === 2) {
      windowOps.toggleMaximize().catch(ignore);
      return;
    }
    windowOps.startDrag({ button: event.button, screenX: event.screenX, screenY: event.screenY }).catch(ignore);
  };

  return (
    <header class="titlebar" onMouseDown={onMouseDown}>
      {children}
      <div class="titlebar-drag" />
      {showWindowButtons && (
        <div class="window-buttons">
          <button
            type="button"
            class="window-button"
            aria-label="Minimize"
            title="Minimize"
            onClick={() => windowOps.minimize().catch(ignore)}
          >
            <svg viewBox="0 0 10 10" aria-hidden="true">
              <path d="M1 5h8" />
            </svg>
          </button>
          <button
            type="button"
            class="window-button"
            aria-label="Maximize"
            title="Maximize"
            onClick={() => windowOps.toggleMaximize().catch(ignore)}
          >
            <svg viewBox="0 0 10 10" aria-hidden="true">
              <rect x="1.5" y="1.5" width="7" height="7" rx="1" />
            </svg>
          </button>
          <button
            type="button"
            class="window-button window-button-close"
            aria-label="Close (hides to hotkey)"
            title="Close (hides to hotkey)"
            onClick={() => windowOps.close().catch(ignore)}
          >
            <svg viewBox="0 0 10 10" aria-hidden="true">
              <path d="M2 2l6 6M8 2l-6 6" />
            </svg>
          </button>
        </div>
      )}
    </header>
  );
}

/** Hosts on macOS draw their own window buttons. */
export function hostDrawsWindowButtons(platformText: string): boolean {
  return /macintosh|mac os x|mac_powerpc|macintel|darwin/i.test(platformText);
}
