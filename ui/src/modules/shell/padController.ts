/**
 * Carries "pad-opened" from the native event to the view. The page subscribes to the event
 * before it tells the native core it is ready, which is before the view has rendered; an
 * opening that arrives in between is handed over when the view registers, never lost.
 */
export interface PadController {
  setOpenedHandler(handler: (() => void) | null): void;
  opened(): void;
}

export function createPadController(): PadController {
  let openedHandler: (() => void) | null = null;
  let openedWhileUnhandled = false;
  return {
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
  };
}
