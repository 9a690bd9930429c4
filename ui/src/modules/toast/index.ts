export type { AppToastInput, ShownToast, ToastAction, ToastKind, ToastSurface } from './types';
export { DEFAULT_TOAST_DURATION, TOAST_PERSISTENT, UNDO_TOAST_DURATION } from './types';
export { createToastStore, toastDuration, toastIdentity, type ToastStore, type ToastTimers } from './toastStore';
export {
  appToasts,
  clearShortcutToasts,
  clearTransientShortcutToasts,
  dismissShortcutToast,
  dismissToast,
  notifyAppToast,
  notifyShortcut,
} from './notify';
export { ToastHost, type ToastHostProps } from './ToastHost';
