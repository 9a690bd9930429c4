import type { JSX } from 'preact';
import { useEffect, useId, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { type CloudCategory, CLOUD_CATEGORY_COPY } from '../../../model/cloudCategories';
import { LineIcon } from '../../icons/LineIcon';
import { Switch, TitledCard } from '../controls/SettingsControls';
import { useRuntimeState } from '../controls/useRuntimeState';
import type { CloudSettingsActionsRuntime } from './actions';
import {
  type CloudStatusIcon,
  cloudErrorToast,
  cloudErrorTooltip,
  cloudMetaText,
  cloudPhaseDisplay,
  cloudSaveView,
  menuItemLabel,
  switchDisabled,
  switchLabel,
} from './cloudSave';
import type { CloudSettings } from './cloudSettings';

/** The status icons of the Connect tab's rows, the Live Send row's among them. */
const STATUS_GLYPHS: Readonly<Record<CloudStatusIcon, JSX.Element>> = {
  // A cloud with a stroke through it.
  disconnected: <path d="M4.5 12.5h7a2.5 2.5 0 0 0 .4-5A4 4 0 0 0 4.3 6.6 3 3 0 0 0 4.5 12.5ZM2.5 2.5l11 11" />,
  // An open ring; it turns while a save runs.
  saving: <path d="M8 2.5a5.5 5.5 0 1 1-5.5 5.5" />,
  // A clock.
  pending: <path d="M8 2.5a5.5 5.5 0 1 0 0 11 5.5 5.5 0 0 0 0-11ZM8 5v3.2l2 1.3" />,
  // A cloud, dashed off at its side.
  offline: <path d="M4.5 12.5h4M11 12.5h.5a2.5 2.5 0 0 0 .4-5A4 4 0 0 0 4.3 6.6 3 3 0 0 0 3 11.9" />,
  // A triangle with a mark in it.
  conflict: <path d="M8 2.5 14 13H2L8 2.5ZM8 6.5v3M8 11.3v.2" />,
  // A circle with a mark in it.
  error: <path d="M8 2.5a5.5 5.5 0 1 0 0 11 5.5 5.5 0 0 0 0-11ZM8 5v3.6M8 10.8v.2" />,
  // A check.
  saved: <path d="m3 8.5 3.2 3L13 4.5" />,
  // A plain cloud.
  empty: <path d="M4.5 12.5h7a2.5 2.5 0 0 0 .4-5A4 4 0 0 0 4.3 6.6 3 3 0 0 0 4.5 12.5Z" />,
};

export interface CloudStatusBadgeProps {
  icon: CloudStatusIcon | null;
  text: string;
  /** Shows what went wrong; only the error icon is a button. */
  onError: () => void;
}

/** The status icon beside a row's switch; the error one opens the error's toast. */
export function CloudStatusBadge({ icon, text, onError }: CloudStatusBadgeProps) {
  if (icon === null) return null;
  const glyph = <LineIcon class={`cloud-status-icon cloud-status-${icon}`}>{STATUS_GLYPHS[icon]}</LineIcon>;
  return icon === 'error' ? (
    <button
      type="button"
      class="cloud-status cloud-status-button"
      aria-label={cloudErrorTooltip(text)}
      title={cloudErrorTooltip(text)}
      onClick={onError}
    >
      {glyph}
    </button>
  ) : (
    <span class="cloud-status" role="img" aria-label={text} title={text}>
      {glyph}
    </span>
  );
}

const CHEVRON_GLYPH = <path d="m4.5 6.5 3.5 3.5 3.5-3.5" />;

export interface CloudSaveCardProps {
  cloud: CloudSettings;
  actions: CloudSettingsActionsRuntime;
  restoring: boolean;
}

/** The categories this device keeps in the account, their switches and states, and the save buttons. */
export function CloudSaveCard({ cloud, actions, restoring }: CloudSaveCardProps) {
  const contract = useRuntimeState(cloud);
  const runtime = useRuntimeState(actions);
  const busy = runtime.busyAction !== null;
  const view = cloudSaveView({
    state: contract,
    optimistic: runtime.switchValues,
    hasSaveAction: cloud.actions !== null,
    busy,
    saveInFlight: runtime.saveInFlight,
    restoring,
  });
  if (view.listed.length === 0) return null;

  return (
    <TitledCard
      title="Cloud save"
      description="Choose what Zest keeps saved to your account."
      control={
        <SaveSplitButton
          categories={view.enabled}
          disabled={view.saveDisabled}
          mustClose={view.menuMustClose}
          onSave={(categories) => void actions.save(categories)}
        />
      }
    >
      {view.listed.map((category) => (
        <CategoryRow key={category} category={category} cloud={cloud} actions={actions} restoring={restoring} />
      ))}
    </TitledCard>
  );
}

interface SaveSplitButtonProps {
  categories: CloudCategory[];
  disabled: boolean;
  mustClose: boolean;
  onSave(categories: CloudCategory[]): void;
}

function SaveSplitButton({ categories, disabled, mustClose, onSave }: SaveSplitButtonProps) {
  const [open, setOpen] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  const sideRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const menuId = useId();
  const shown = open && !mustClose;

  // Closed for good, so it does not pop up again when the reason goes away.
  useEffect(() => {
    if (open && mustClose) setOpen(false);
  }, [open, mustClose]);

  useLayoutEffect(() => {
    if (!shown) return;
    menuRef.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
    const onPointerDown = (event: PointerEvent) => {
      if (!rootRef.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('pointerdown', onPointerDown, true);
    return () => document.removeEventListener('pointerdown', onPointerDown, true);
  }, [shown]);

  const onMenuKey = (event: KeyboardEvent) => {
    const items = [...(menuRef.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? [])];
    const at = items.indexOf(document.activeElement as HTMLElement);
    const focus = (index: number) => items[(index + items.length) % items.length]?.focus();
    switch (event.key) {
      case 'ArrowDown':
        focus(at + 1);
        break;
      case 'ArrowUp':
        focus(at < 0 ? -1 : at - 1);
        break;
      case 'Home':
        focus(0);
        break;
      case 'End':
        focus(-1);
        break;
      case 'Escape':
        setOpen(false);
        sideRef.current?.focus();
        break;
      case 'Tab':
        // Focus moves on as usual; the menu just gets out of the way.
        setOpen(false);
        return;
      default:
        return;
    }
    event.preventDefault();
    event.stopPropagation();
  };

  const pick = (chosen: CloudCategory[]) => {
    setOpen(false);
    sideRef.current?.focus();
    onSave(chosen);
  };

  return (
    <div class="cloud-save-split" ref={rootRef}>
      <button
        type="button"
        class="settings-button cloud-save-main"
        disabled={disabled}
        onClick={() => onSave(categories)}
      >
        Save all
      </button>
      <button
        ref={sideRef}
        type="button"
        class="settings-button settings-button-icon cloud-save-side"
        aria-label="More Cloud save options"
        title="More Cloud save options"
        aria-haspopup="menu"
        aria-expanded={shown}
        aria-controls={shown ? menuId : undefined}
        disabled={disabled}
        onClick={() => setOpen(!open)}
      >
        <LineIcon>{CHEVRON_GLYPH}</LineIcon>
      </button>
      {shown && (
        <div
          id={menuId}
          ref={menuRef}
          class="cloud-save-menu"
          role="menu"
          aria-label="Cloud save options"
          onKeyDown={onMenuKey}
        >
          {categories.map((category) => (
            <button
              key={category}
              type="button"
              role="menuitem"
              tabIndex={-1}
              class="cloud-save-menu-item"
              onClick={() => pick([category])}
            >
              {menuItemLabel(category)}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

interface CategoryRowProps {
  category: CloudCategory;
  cloud: CloudSettings;
  actions: CloudSettingsActionsRuntime;
  restoring: boolean;
}

function CategoryRow({ category, cloud, actions, restoring }: CategoryRowProps) {
  const contract = useRuntimeState(cloud);
  const runtime = useRuntimeState(actions);
  const labelId = useId();
  const descriptionId = useId();
  const copy = CLOUD_CATEGORY_COPY[category];
  const state = contract.categories[category];
  const enabled = runtime.switchValues[category] ?? contract.choices[category];
  const switching = runtime.switching.includes(category);
  const display = cloudPhaseDisplay({
    category,
    configured: contract.connection.configured,
    connected: contract.connection.connected,
    enabled,
    switching,
    saving: runtime.saving.includes(category),
    state,
  });
  const meta = display.meta ? cloudMetaText(category, state.lastSavedAt) : null;

  const text = display.text ?? '';
  const icon = (
    <CloudStatusBadge
      icon={display.icon}
      text={text}
      onError={() => {
        const toast = cloudErrorToast(category, text, state.error);
        actions.showError(toast.title, toast.message);
      }}
    />
  );

  return (
    <div class="settings-row cloud-category" data-category={category}>
      <div class="settings-row-main">
        <div class="settings-row-text">
          <div class="settings-label" id={labelId}>
            {copy.label}
          </div>
          <div class="settings-description" id={descriptionId}>
            {copy.description}
          </div>
          {(display.text !== null || meta !== null) && (
            <div class="settings-meta cloud-category-status">
              {display.text !== null && <span class="cloud-category-text">{display.text}</span>}
              {meta !== null && <span class="cloud-category-meta">{meta}</span>}
            </div>
          )}
        </div>
        <div class="settings-row-control">
          {icon}
          <Switch
            checked={enabled}
            label={switchLabel(category)}
            describedBy={descriptionId}
            disabled={switchDisabled({
              connection: contract.connection,
              hasAction: cloud.actions !== null,
              busy: runtime.busyAction !== null,
              restoring,
              switching,
            })}
            onChange={(next) => void actions.setCategoryEnabled(category, next)}
          />
        </div>
      </div>
    </div>
  );
}
