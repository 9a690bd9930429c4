import { useEffect, useState } from 'preact/hooks';
import { appToasts } from './notify';
import type { ToastStore } from './toastStore';
import type { ShownToast, ToastSurface } from './types';
import './toast.css';

export interface ToastHostProps {
  surface: ToastSurface;
  /** The shared store unless a test brings its own. */
  store?: ToastStore;
}

/** Conflicts and errors interrupt; everything else waits for a pause. */
const isUrgent = (toast: ShownToast) => toast.kind === 'conflict' || toast.kind === 'error';

export function ToastHost({ surface, store = appToasts }: ToastHostProps) {
  const [toasts, setToasts] = useState(store.getSnapshot);

  useEffect(() => {
    const unsubscribe = store.subscribe(() => setToasts(store.getSnapshot()));
    setToasts(store.getSnapshot());
    return () => {
      unsubscribe();
      // Settings toasts only make sense inside the dialog that shows them.
      if (surface === 'settings') store.clear('settings');
    };
  }, [store, surface]);

  const shown = toasts.filter((toast) => toast.surface === surface);
  return (
    <section class={`toast-host toast-host-${surface}`} aria-label="Notifications">
      {shown.map((toast) => (
        <div
          key={toast.id}
          class={`toast${toast.kind ? ` toast-${toast.kind}` : ''}`}
          role={isUrgent(toast) ? 'alert' : 'status'}
          aria-live={isUrgent(toast) ? 'assertive' : 'polite'}
          aria-atomic="true"
          data-toast-id={toast.id}
        >
          <div class="toast-body">
            <div class="toast-title">{toast.title}</div>
            {toast.message && <div class="toast-message">{toast.message}</div>}
            {toast.actions.length > 0 && (
              <div class="toast-actions">
                {toast.actions.map((action, index) => (
                  <button
                    key={`${index}:${action.label}`}
                    type="button"
                    class="toast-action"
                    onClick={() => store.invoke(toast.id, index)}
                  >
                    {action.label}
                  </button>
                ))}
              </div>
            )}
          </div>
          <button
            type="button"
            class="toast-dismiss"
            aria-label={`Dismiss ${toast.title}`}
            onClick={() => store.dismiss(toast.id)}
          >
            <svg viewBox="0 0 12 12" width="12" height="12" aria-hidden="true">
              <path d="M2 2l8 8M10 2l-8 8" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" />
            </svg>
          </button>
        </div>
      ))}
    </section>
  );
}
