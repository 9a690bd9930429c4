/*
 * The pieces every settings tab is built from, so that all tabs share one look: a card of rows,
 * each row a label with an optional description on the left and its control on the right.
 */
import type { ComponentChildren } from 'preact';
import { useId } from 'preact/hooks';
import { LineIcon } from '../../icons/LineIcon';

export function SettingsCard({ children, label }: { children: ComponentChildren; label?: string }) {
  return (
    <section class="settings-card" aria-label={label}>
      {children}
    </section>
  );
}

export interface TitledCardProps {
  title: string;
  description: string;
  /** On the right of the title row: the card's own control. */
  control: ComponentChildren;
  class?: string;
  /** The rows under the title row. */
  children?: ComponentChildren;
}

/** A card named by its first row, whose control acts for the whole card. */
export function TitledCard({ title, description, control, class: extra, children }: TitledCardProps) {
  const titleId = useId();
  const descriptionId = useId();
  return (
    <section
      class={`settings-card${extra ? ` ${extra}` : ''}`}
      aria-labelledby={titleId}
      aria-describedby={descriptionId}
    >
      <div class="settings-row">
        <div class="settings-row-main">
          <div class="settings-row-text">
            <div class="settings-label" id={titleId}>
              {title}
            </div>
            <div class="settings-description" id={descriptionId}>
              {description}
            </div>
          </div>
          <div class="settings-row-control">{control}</div>
        </div>
      </div>
      {children}
    </section>
  );
}

export interface SettingsRowProps {
  label: string;
  description?: string;
  /** The control; gets the ids of the label and description to name itself by. */
  children: (ids: { labelId: string; descriptionId: string | undefined }) => ComponentChildren;
  /** Drawn under the row's label and control, across the whole row (a colour picker, a list). */
  below?: ComponentChildren;
  class?: string;
}

export function SettingsRow({ label, description, children, below, class: extra }: SettingsRowProps) {
  const labelId = useId();
  const descriptionId = useId();
  const ids = { labelId, descriptionId: description ? descriptionId : undefined };
  return (
    <div class={`settings-row${extra ? ` ${extra}` : ''}`}>
      <div class="settings-row-main">
        <div class="settings-row-text">
          <div class="settings-label" id={labelId}>
            {label}
          </div>
          {description && (
            <div class="settings-description" id={descriptionId}>
              {description}
            </div>
          )}
        </div>
        <div class="settings-row-control">{children(ids)}</div>
      </div>
      {below}
    </div>
  );
}

export interface SwitchProps {
  checked: boolean;
  onChange(checked: boolean): void;
  labelledBy?: string;
  describedBy?: string | undefined;
  label?: string;
  disabled?: boolean;
}

export function Switch({ checked, onChange, labelledBy, describedBy, label, disabled }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      class="settings-switch"
      aria-checked={checked}
      aria-labelledby={labelledBy}
      aria-describedby={describedBy}
      aria-label={label}
      disabled={disabled}
      onClick={() => onChange(!checked)}
    >
      <span class="settings-switch-thumb" aria-hidden="true" />
    </button>
  );
}

/** A titled group of rows in one card. */
export function SettingsSection({ title, children }: { title: string; children: ComponentChildren }) {
  const headingId = useId();
  return (
    <section class="settings-section" aria-labelledby={headingId}>
      <h3 class="settings-section-title" id={headingId}>
        {title}
      </h3>
      <div class="settings-card">{children}</div>
    </section>
  );
}

/** The search field at the start of a tab's toolbar. */
export function SearchField({ label, value, onInput }: { label: string; value: string; onInput(value: string): void }) {
  return (
    <input
      type="text"
      class="settings-input settings-search"
      placeholder={label}
      aria-label={label}
      dir="auto"
      spellcheck={false}
      autoComplete="off"
      value={value}
      onInput={(event) => onInput(event.currentTarget.value)}
    />
  );
}

export interface IconButtonProps {
  label: string;
  /** The tooltip, when it says less than the label. */
  title?: string;
  disabled?: boolean;
  onClick(): void;
  children: ComponentChildren;
}

/** A square button with a line icon, named by its label. */
export function IconButton({ label, title, disabled, onClick, children }: IconButtonProps) {
  return (
    <button
      type="button"
      class="settings-button settings-button-icon"
      aria-label={label}
      title={title ?? label}
      disabled={disabled}
      onClick={onClick}
    >
      <LineIcon>{children}</LineIcon>
    </button>
  );
}
