/* The Appearance tab's small controls: number boxes, hex fields, colour pickers and choice lists. */
import type { RefObject } from 'preact';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import 'vanilla-colorful/hex-color-picker.js';
import { normalizeHex } from './settings';

export interface NumberBoxProps {
  label: string;
  value: number;
  disabled?: boolean;
  maxLength?: number;
  /** Takes the typed digits (never empty) and answers the value now in effect. */
  onCommit(text: string): number;
}

/**
 * A digits-only box that commits when left or on Enter. An emptied box shows the value again;
 * whatever else was typed shows what the commit made of it.
 */
export function NumberBox({ label, value, disabled, maxLength = 3, onCommit }: NumberBoxProps) {
  const [draft, setDraft] = useState(String(value));
  useEffect(() => setDraft(String(value)), [value]);

  const commit = (text: string) => {
    setDraft(text.trim() === '' ? String(value) : String(onCommit(text)));
  };

  return (
    <input
      type="text"
      inputMode="numeric"
      class="settings-input appearance-number"
      aria-label={label}
      maxLength={maxLength}
      disabled={disabled}
      value={draft}
      onInput={(event) => {
        const input = event.currentTarget;
        const digits = input.value.replace(/\D+/g, '');
        if (digits !== input.value) input.value = digits;
        setDraft(digits);
      }}
      onBlur={(event) => commit(event.currentTarget.value)}
      onKeyDown={(event) => {
        if (event.key === 'Enter') {
          event.preventDefault();
          commit(event.currentTarget.value);
        }
      }}
    />
  );
}

export interface HexFieldProps {
  label: string;
  value: string;
  onChange(hex: string): void;
}

/**
 * Shows the current colour; what is typed takes effect as soon as it reads as a whole colour,
 * and anything else is dropped when the field is left.
 */
export function HexField({ label, value, onChange }: HexFieldProps) {
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <input
      type="text"
      class="settings-input appearance-hex"
      aria-label={label}
      spellcheck={false}
      autoComplete="off"
      maxLength={16}
      value={draft ?? value}
      onInput={(event) => {
        const input = event.currentTarget;
        const hex = normalizeHex(input.value);
        if (hex === null) {
          setDraft(input.value);
          return;
        }
        input.value = hex;
        setDraft(null);
        if (hex !== value) onChange(hex);
      }}
      onBlur={() => setDraft(null)}
    />
  );
}

export interface ColorPickerProps {
  value: string;
  onChange(hex: string): void;
  pickerRef: RefObject<HTMLDivElement | null>;
}

/** The saturation square and hue bar, applying the colour as it moves. */
export function ColorPicker({ value, onChange, pickerRef }: ColorPickerProps) {
  const hostRef = useRef<HTMLDivElement>(null);
  const elementRef = useRef<HTMLElement & { color: string }>(null);
  const changeRef = useRef(onChange);
  changeRef.current = onChange;

  useEffect(() => {
    const host = hostRef.current;
    if (!host) return;
    const picker = document.createElement('hex-color-picker');
    const onColor = (event: Event) => {
      const hex = normalizeHex((event as CustomEvent<{ value?: unknown }>).detail.value);
      if (hex) changeRef.current(hex);
    };
    picker.addEventListener('color-changed', onColor);
    host.append(picker);
    elementRef.current = picker;
    return () => {
      picker.removeEventListener('color-changed', onColor);
      picker.remove();
      elementRef.current = null;
    };
  }, []);

  // Only a colour the picker does not already show is pushed back, so a drag in it is not
  // fought by its own echo.
  useEffect(() => {
    const picker = elementRef.current;
    if (picker && normalizeHex(picker.color) !== value) picker.color = value;
  }, [value]);

  return (
    <div class="appearance-picker" ref={pickerRef}>
      <div ref={hostRef} />
    </div>
  );
}

export interface ChoiceOption {
  value: string;
  label: string;
  /** Inline style for the option's text (a font choice shows itself in its font). */
  fontFamily?: string;
}

export interface ChoiceProps {
  label: string;
  options: readonly ChoiceOption[];
  value: string;
  open: boolean;
  onOpenChange(open: boolean): void;
  onChange(value: string): void;
  /** The element presses outside of close the list. */
  rootRef: RefObject<HTMLDivElement | null>;
}

/** A button showing the current choice over a list of the others; at most one list is open. */
export function Choice({ label, options, value, open, onOpenChange, onChange, rootRef }: ChoiceProps) {
  const current = options.find((option) => option.value === value);
  const listRef = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    if (!open) return;
    const selected = listRef.current?.querySelector<HTMLElement>('[aria-selected="true"]');
    (selected ?? listRef.current?.querySelector<HTMLElement>('[role="option"]'))?.focus({ preventScroll: true });
  }, [open]);

  const pick = (next: string) => {
    onOpenChange(false);
    if (next !== value) onChange(next);
  };

  const onListKey = (event: KeyboardEvent) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    event.preventDefault();
    const items = [...(listRef.current?.querySelectorAll<HTMLElement>('[role="option"]') ?? [])];
    const at = items.indexOf(document.activeElement as HTMLElement);
    const next = items[Math.max(0, Math.min(items.length - 1, at + (event.key === 'ArrowDown' ? 1 : -1)))];
    next?.focus({ preventScroll: true });
  };

  return (
    <div class="appearance-choice" ref={rootRef}>
      <button
        type="button"
        class="settings-button appearance-choice-button"
        aria-label={label}
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => onOpenChange(!open)}
      >
        <span
          class="appearance-choice-value"
          style={current?.fontFamily ? { fontFamily: current.fontFamily } : undefined}
        >
          {current?.label ?? value}
        </span>
        <svg viewBox="0 0 16 16" aria-hidden="true">
          <path d="M4.5 6.5 8 10l3.5-3.5" />
        </svg>
      </button>
      {open && (
        <div class="appearance-choice-list" role="listbox" aria-label={label} ref={listRef} onKeyDown={onListKey}>
          {options.map((option) => (
            <button
              key={option.value}
              type="button"
              role="option"
              class="appearance-choice-option"
              aria-selected={option.value === value}
              style={option.fontFamily ? { fontFamily: option.fontFamily } : undefined}
              onClick={() => pick(option.value)}
            >
              {option.label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
