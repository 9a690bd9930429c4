/*
 * The Cloud save card's rules, free of any framework: which categories it lists, what each row's
 * status line says, and when the save buttons and switches can be used.
 */
import {
  type CloudCategory,
  type CloudCategoryState,
  CLOUD_CATEGORY_COPY,
  availableCloudCategories,
} from '../../../model/cloudCategories';
import type { CloudSessionConnectionState } from '../../cloud';
import type { CloudSettingsState } from './cloudSettings';

/** A save shows as running at least this long, so a quick answer does not just flicker. */
export const CLOUD_STATUS_MIN_VISIBLE_MS = 300;

export type CloudStatusIcon =
  'disconnected' | 'saving' | 'pending' | 'offline' | 'conflict' | 'error' | 'saved' | 'empty';

export interface CloudPhaseDisplay {
  icon: CloudStatusIcon | null;
  text: string | null;
  /** The row shows when it was last saved, if it ever was. */
  meta: boolean;
}

export interface CloudPhaseInput {
  category: CloudCategory;
  configured: boolean;
  connected: boolean;
  /** The switch as shown (the user's latest press counts before the pad confirms it). */
  enabled: boolean;
  switching: boolean;
  /** Being saved, or still in its minimum display window. */
  saving: boolean;
  state: CloudCategoryState;
}

const hasProblem = (state: CloudCategoryState) =>
  state.error !== null || state.phase === 'error' || state.phase === 'offline' || state.phase === 'conflict';

/** A row shows a save while one runs, unless the category already says what went wrong. */
export const rowSaving = (beingSaved: boolean, state: CloudCategoryState) =>
  (beingSaved || state.phase === 'saving') && !hasProblem(state);

export function cloudPhaseDisplay(input: CloudPhaseInput): CloudPhaseDisplay {
  const { category, state } = input;
  const label = CLOUD_CATEGORY_COPY[category].label;
  const lower = label.toLowerCase();
  const snippets = category === 'snippets';
  const disconnected: CloudPhaseDisplay = {
    icon: 'disconnected',
    text: `${label} unavailable while disconnected`,
    meta: false,
  };
  const shown = (icon: CloudStatusIcon, text: string): CloudPhaseDisplay => ({ icon, text, meta: true });

  if (!input.configured) return disconnected;
  if (!input.enabled) return { icon: null, text: null, meta: false };
  if (input.switching) return { icon: null, text: null, meta: true };
  if (rowSaving(input.saving, state)) return shown('saving', snippets ? 'Syncing snippets' : `Saving ${lower}`);
  if (state.phase === 'pending') {
    return shown('pending', snippets ? 'Waiting to sync snippets' : `Waiting to save ${lower}`);
  }
  if (state.phase === 'offline') return shown('offline', `${label} unavailable offline`);
  if (state.phase === 'conflict') return shown('conflict', `${label} need attention`);
  if (state.error !== null || state.phase === 'error') {
    return shown('error', snippets ? 'Snippet sync failed' : `${label} cloud save failed`);
  }
  if (state.phase === 'saved') return shown('saved', snippets ? 'Snippets synced' : `${label} saved`);
  if (state.lastSavedAt !== null) return { icon: null, text: null, meta: true };
  if (input.connected) {
    return { icon: 'empty', text: snippets ? 'Snippets not synced yet' : `${label} not saved yet`, meta: false };
  }
  return disconnected;
}

/** "Last saved" and the time in the user's locale; null when it was never saved. */
export function cloudMetaText(category: CloudCategory, lastSavedAt: string | null, locale?: string): string | null {
  if (lastSavedAt === null) return null;
  const synced = category === 'snippets';
  const time = new Date(lastSavedAt);
  if (Number.isNaN(time.getTime())) return synced ? 'Never synced' : 'Never saved';
  return `${synced ? 'Last synced' : 'Last saved'} ${time.toLocaleString(locale)}`;
}

export const cloudErrorTooltip = (statusText: string) => `${statusText} — click for details`;

/** The error toast behind a row's error icon. */
export function cloudErrorToast(category: CloudCategory, statusText: string, error: string | null) {
  const fallback =
    category === 'snippets' ? 'Cloud snippets could not be synced.' : 'Cloud preferences could not be saved.';
  return { title: statusText, message: error !== null && error !== '' ? error : fallback };
}

export const switchLabel = (category: CloudCategory) =>
  `Enable cloud save for ${CLOUD_CATEGORY_COPY[category].label.toLowerCase()}`;

/** "Save preferences", "Sync snippets". */
export const menuItemLabel = (category: CloudCategory) => {
  const copy = CLOUD_CATEGORY_COPY[category];
  return `${copy.actionWord} ${copy.label.toLowerCase()}`;
};

export interface CloudSaveView {
  /** The categories listed as rows: what this build offers. */
  listed: CloudCategory[];
  /** Listed and switched on, as shown: what "Save all" and the menu save. */
  enabled: CloudCategory[];
  saveDisabled: boolean;
  /** The open menu closes by itself once this holds. */
  menuMustClose: boolean;
}

export interface CloudSaveInput {
  state: Pick<CloudSettingsState, 'availability' | 'choices' | 'connection'>;
  /** The user's latest presses, shown before the pad confirms them. */
  optimistic: Partial<Record<CloudCategory, boolean>>;
  hasSaveAction: boolean;
  busy: boolean;
  saveInFlight: boolean;
  restoring: boolean;
}

/** The switch as shown: the latest press, else what the device chose. */
export const shownChoice = (input: Pick<CloudSaveInput, 'state' | 'optimistic'>, category: CloudCategory) =>
  input.optimistic[category] ?? input.state.choices[category];

export function cloudSaveView(input: CloudSaveInput): CloudSaveView {
  const listed = availableCloudCategories(input.state.availability);
  const enabled = listed.filter((category) => shownChoice(input, category));
  const menuMustClose = !input.state.connection.connected || enabled.length === 0 || input.busy || input.restoring;
  return {
    listed,
    enabled,
    saveDisabled: !input.hasSaveAction || input.saveInFlight || menuMustClose,
    menuMustClose,
  };
}

export interface SwitchInput {
  connection: CloudSessionConnectionState;
  hasAction: boolean;
  busy: boolean;
  restoring: boolean;
  switching: boolean;
}

export const switchDisabled = (input: SwitchInput) =>
  input.busy || input.restoring || !input.connection.configured || !input.hasAction || input.switching;
