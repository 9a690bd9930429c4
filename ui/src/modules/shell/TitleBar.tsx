import type { TargetedMouseEvent } from 'preact';
import type { WindowSlice } from '../../platform/windowSlice';

export type TitleBarWindowOps = Pick<WindowSlice, 'minimize' | 'toggleMaximize' | 'close' | 'startDrag'>;

export interface TitleBarProps {
  windowOps: TitleBarWindowOps;
  pinned: boolean;
}

const PRIMARY_BUTTON = 0;

/** Presses on these stay theirs; everywhere else on the bar moves the window. */
const NO_DRAG = 'button, input, textarea, select, a, [data-no-drag]';

const ignore = () => undefined;

export function TitleBar({ windowOps, pinned }: TitleBarProps) {
  const onMouseDown = (event: TargetedMouseEvent<HTMLElement>) => {
    if (event.button !== PRIMARY_BUTTON) return;
    const target = event.target as Element | null;
    if (target?.closest?.(NO_DRAG)) return;
    // Keeps the press from selecting the title text or moving focus out of the editor.
    event.preventDefault();
    // The second press of a double click maximizes rather than relying on "dblclick": once
    // the window manager has taken the pointer for a move, the page may never see the clicks.
    if (event.detail === 2) {
      windowOps.toggleMaximize().catch(ignore);
      return;
    }
    windowOps
      .startDrag({ button: event.button, screenX: event.screenX, screenY: event.screenY })
      .catch(ignore);
  };

  return (
    <header class="titlebar" onMouseDown={onMouseDown}>
      <span class="titlebar-title">Zest</span>
      {pinned && (
        <span class="titlebar-pin" role="img" aria-label="Pinned on top" title="Pinned on top">
          <svg viewBox="0 0 16 16" width="12" height="12" aria-hidden="true">
            <path
              d="M10.5 1.5 14.5 5.5 12 6.5 9.5 9 9.8 12.2 8.6 13.4 6 10.8 2.5 14.3 1.7 13.5 5.2 10 2.6 7.4 3.8 6.2 7 6.5 9.5 4Z"
              fill="currentColor"
            />
          </svg>
        </span>
      )}
      <div class="titlebar-drag" />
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
          aria-label="Close"
          title="Close"
          onClick={() => windowOps.close().catch(ignore)}
        >
          <svg viewBox="0 0 10 10" aria-hidden="true">
            <path d="M2 2l6 6M8 2l-6 6" />
          </svg>
        </button>
      </div>
    </header>
  );
}
