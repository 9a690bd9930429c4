import { outcomeOk } from './answers';
import { subscribe } from './subscription';
import type { BridgeTransport } from './transport';

/** What the host needs to start a window move from a pointer press. */
export interface DragStart {
  button: number;
  screenX: number;
  screenY: number;
}

/** The side or corner of the frameless window that a resize grabs. */
export type ResizeEdge = 'n' | 's' | 'e' | 'w' | 'ne' | 'nw' | 'se' | 'sw';

export interface WindowSlice {
  /** Whether the text reached the system clipboard. */
  copyText(text: string): Promise<boolean>;
  hide(): Promise<void>;
  setAlwaysOnTop(value: boolean): Promise<void>;
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  /** The native core turns a close into hiding the pad. */
  close(): Promise<void>;
  startDrag(start: DragStart): Promise<void>;
  startResize(edge: ResizeEdge, start: DragStart): Promise<void>;
  /** Each returns its unsubscribe function at once. */
  onOpened(callback: () => void): () => void;
  onToggleTransparent(callback: () => void): () => void;
  onTogglePinned(callback: () => void): () => void;
  /** The tray's "Start at login" could not change the autostart entry; the message says why. */
  onAutostartFailed(callback: (message: string) => void): () => void;
}

export const PAD_OPENED = 'pad-opened';
export const TOGGLE_TRANSPARENT = 'toggle-transparent';
export const TOGGLE_PINNED = 'toggle-pinned';
export const AUTOSTART_FAILED = 'autostart-failed';
/** Shown when the event comes without a readable message: the failure still happened. */
export const AUTOSTART_FAILED_FALLBACK = 'Could not change start at login';

function autostartMessage(payload: unknown): string {
  const message = (payload as { message?: unknown } | null)?.message;
  return typeof message === 'string' && message.trim() !== '' ? message : AUTOSTART_FAILED_FALLBACK;
}

export function createWindowSlice(
  transport: BridgeTransport,
  trackConfirmation: (confirmed: Promise<void>) => void = () => undefined,
): WindowSlice {
  const listen = (event: string, callback: (payload: unknown) => void) => {
    const { unsubscribe, confirmed } = subscribe(transport, event, callback);
    trackConfirmation(confirmed);
    return unsubscribe;
  };
  const on = (event: string) => (callback: () => void) => listen(event, () => callback());

  return {
    async copyText(text) {
      return outcomeOk(await transport.invoke('copy_text', { text }));
    },
    async hide() {
      await transport.invoke('hide_pad');
    },
    setAlwaysOnTop: (value) => transport.host('setAlwaysOnTop', { value }),
    minimize: () => transport.host('minimize'),
    toggleMaximize: () => transport.host('toggleMaximize'),
    close: () => transport.host('close'),
    startDrag: ({ button, screenX, screenY }) => transport.host('startDrag', { button, screenX, screenY }),
    startResize: (edge, { button, screenX, screenY }) =>
      transport.host('startResize', { edge, button, screenX, screenY }),
    onOpened: on(PAD_OPENED),
    onToggleTransparent: on(TOGGLE_TRANSPARENT),
    onTogglePinned: on(TOGGLE_PINNED),
    onAutostartFailed: (callback) => listen(AUTOSTART_FAILED, (payload) => callback(autostartMessage(payload))),
  };
}
