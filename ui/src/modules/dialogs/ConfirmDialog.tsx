import type { TargetedKeyboardEvent } from 'preact';
import { useId, useLayoutEffect, useRef } from 'preact/hooks';
import './confirmDialog.css';

export interface ConfirmDialogProps {
  /** The dialog's accessible name. */
  name: string;
  heading: string;
  description: string;
  confirmLabel: string;
  /** A small caption above the heading. */
  label?: string;
  /**
   * With it, a close button of that accessible name in the corner takes the place of Cancel,
   * and counts as the safe button.
   */
  closeLabel?: string;
  confirmDisabled?: boolean;
  /** A change that cannot be undone starts on the safe button. */
  focusCancel?: boolean;
  onCancel(): void;
  onConfirm(): void;
}

/** A small centred question over the view that asked it, with Cancel and one red button. */
export function ConfirmDialog({
  name,
  heading,
  description,
  confirmLabel,
  label,
  closeLabel,
  confirmDisabled = false,
  focusCancel = false,
  onCancel,
  onConfirm,
}: ConfirmDialogProps) {
  const descriptionId = useId();
  const cancelRef = useRef<HTMLButtonElement>(null);
  const confirmRef = useRef<HTMLButtonElement>(null);

  useLayoutEffect(() => {
    (focusCancel ? cancelRef : confirmRef).current?.focus();
  }, [focusCancel]);

  const onKeyDown = (event: TargetedKeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      onCancel();
      return;
    }
    // The page disables Tab traversal everywhere, so the dialog moves focus itself and keeps
    // it between its two buttons.
    if (event.key === 'Tab' || event.key === 'ArrowLeft' || event.key === 'ArrowRight') {
      event.preventDefault();
      const buttons = [cancelRef.current, confirmRef.current].filter(
        (b): b is HTMLButtonElement => b !== null && !b.disabled,
      );
      const index = buttons.indexOf(document.activeElement as HTMLButtonElement);
      const back = event.key === 'ArrowLeft' || (event.key === 'Tab' && event.shiftKey);
      const next = index < 0 ? 0 : (index + (back ? -1 : 1) + buttons.length) % buttons.length;
      buttons[next]?.focus();
    }
  };

  return (
    <div class="confirm-dialog-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onCancel()}>
      <div
        class="confirm-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={name}
        aria-describedby={descriptionId}
        onKeyDown={onKeyDown}
      >
        {closeLabel !== undefined && (
          <button
            ref={cancelRef}
            type="button"
            class="confirm-dialog-close"
            aria-label={closeLabel}
            title={closeLabel}
            onClick={onCancel}
          >
            <svg viewBox="0 0 16 16" aria-hidden="true">
              <path d="M4 4l8 8M12 4l-8 8" />
            </svg>
          </button>
        )}
        {label !== undefined && <div class="confirm-dialog-label">{label}</div>}
        <h2 class="confirm-dialog-heading">{heading}</h2>
        <p id={descriptionId} class="confirm-dialog-description">
          {description}
        </p>
        <div class="confirm-dialog-buttons">
          {closeLabel === undefined && (
            <button ref={cancelRef} type="button" class="confirm-dialog-cancel" onClick={onCancel}>
              Cancel
            </button>
          )}
          <button
            ref={confirmRef}
            type="button"
            class="confirm-dialog-confirm"
            disabled={confirmDisabled}
            onClick={onConfirm}
          >
            {confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
