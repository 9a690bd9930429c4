import type { WindowSlice } from '../../platform/windowSlice';

export interface PadState {
  translucent: boolean;
  pinned: boolean;
}

/**
 * Pad-wide view state that native events change. It lives outside the component tree so the
 * page can subscribe to the window events before rendering settles and before it tells the
 * native core it is ready.
 */
export interface PadController {
  readonly state: PadState;
  subscribe(listener: (state: PadState) => void): () => void;
  /**
   * What "pad-opened" does; the view registers it once it has rendered. An opening that
   * arrived before that is handed over on registration, so the first one is never lost.
   */
  setOpenedHandler(handler: (() => void) | null): void;
  opened(): void;
  toggleTranslucent(): void;
  togglePinned(): void;
}

export function createPadController(
  windowOps: Pick<WindowSlice, 'setAlwaysOnTop'>,
  initial: PadState = { translucent: false, pinned: false },
): PadController {
  let state = initial;
  let openedHandler: (() => void) | null = null;
  let openedWhileUnhandled = false;
  const listeners = new Set<(state: PadState) => void>();

  const update = (patch: Partial<PadState>) => {
    state = { ...state, ...patch };
    for (const listener of [...listeners]) listener(state);
  };

  return {
    get state() {
      return state;
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    setOpenedHandler(handler) {
      openedHandler = handler;
      if (handler && openedWhileUnhandled) {
        openedWhileUnhandled = false;
        handler();
      }
    },
    opened() {
      if (openedHandler) openedHandler();
      else openedWhileUnhandled = true;
    },
    toggleTranslucent() {
      update({ translucent: !state.translucent });
    },
    togglePinned() {
      const pinned = !state.pinned;
      update({ pinned });
      windowOps.setAlwaysOnTop(pinned).catch(() => {
        // The window kept its old stacking, so the indicator must not claim otherwise; a
        // newer toggle since then owns the flag.
        if (state.pinned === pinned) update({ pinned: !pinned });
      });
    },
  };
}
