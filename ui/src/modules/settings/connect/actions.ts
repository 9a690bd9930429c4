/*
 * The Connect tab's buttons: the key being typed, and one action at a time, so a double click
 * neither sends the key twice nor disconnects in the middle of a connect; the category switches
 * show a press at once and take no second press until the first one is through; one save at a
 * time. Lives as long as the page; the dialog clears what was typed each time it opens or closes.
 */
import {
  availableCloudCategories,
  type CloudCategory,
  CLOUD_CATEGORY_COPY,
  CLOUD_CATEGORY_ORDER,
} from '../../../model/cloudCategories';
import { createListeners } from '../../../model/listeners';
import { cloudActionError, isCloudAuthenticationError, isCloudUpdateRequiredError } from '../../cloud';
import { type AppToastInput, notifyAppToast } from '../../toast';
import { CLOUD_STATUS_MIN_VISIBLE_MS } from './cloudSave';
import type { CloudSettings } from './cloudSettings';

export type CloudSettingsBusyAction = 'connect' | 'disconnect';

export interface CloudSettingsActionsState {
  /** What the user typed into the key field; never stored anywhere else. */
  apiKey: string;
  busyAction: CloudSettingsBusyAction | null;
  /** A switch's new value, shown until the pad's state shows it too. */
  switchValues: Partial<Record<CloudCategory, boolean>>;
  /** Categories whose switch press is still being carried out. */
  switching: readonly CloudCategory[];
  /** Categories shown as saving: while their save runs and for its minimum display window. */
  saving: readonly CloudCategory[];
  saveInFlight: boolean;
}

export const CONNECT_NOT_COMPLETED = 'The cloud connection could not be completed';
export const DISCONNECT_NOT_COMPLETED = 'The cloud connection could not be closed';
export const UPDATE_REQUIRED_TOAST = {
  title: 'Update required',
  message: 'Install the current Zest release to connect cloud features.',
} as const;
export const INVALID_KEY_TOAST = {
  title: 'Invalid API key',
  message: 'The API key was rejected. Check the key and try again.',
} as const;
export const DISCONNECT_FAILED_TITLE = 'Disconnect failed';
export const SAVE_NOT_COMPLETED = 'Cloud save could not be completed';
export const SAVE_FAILED_TOAST = { title: 'Cloud save failed', message: 'Cloud save could not be completed.' } as const;
export const SWITCH_FAILED_TITLE = 'Cloud save update failed';
export const switchNotCompleted = (category: CloudCategory) =>
  `${CLOUD_CATEGORY_COPY[category].label} could not be updated`;

export interface CloudSettingsActionsRuntime {
  getState(): CloudSettingsActionsState;
  subscribe(listener: () => void): () => void;
  setApiKey(apiKey: string): void;
  connect(): Promise<void>;
  disconnect(): Promise<void>;
  /** Saves the listed categories that are switched on, once at a time. */
  save(categories: readonly CloudCategory[]): Promise<void>;
  setCategoryEnabled(category: CloudCategory, enabled: boolean): Promise<void>;
  /** An error toast on the settings surface, as every failure of this tab shows. */
  showError(title: string, message: string): void;
  /** The dialog opened or closed: what was typed and every pending press are forgotten. */
  reset(): void;
}

export interface CloudSettingsActionsOptions {
  cloud: CloudSettings;
  /** A restore of defaults runs; every action waits for it. */
  isRestoring(): boolean;
  notify?: (toast: AppToastInput) => void;
}

export function createCloudSettingsActions(options: CloudSettingsActionsOptions): CloudSettingsActionsRuntime {
  const { cloud } = options;
  const isRestoring = () => options.isRestoring();
  const notify = options.notify ?? ((toast: AppToastInput) => void notifyAppToast(toast));
  const listeners = createListeners();
  let state: CloudSettingsActionsState = {
    apiKey: '',
    busyAction: null,
    switchValues: {},
    switching: [],
    saving: [],
    saveInFlight: false,
  };
  // Which save shows each category, so the end of an older save's window leaves a newer one alone.
  const savingOwner = new Map<CloudCategory, number>();
  let saveCount = 0;

  const publish = (patch: Partial<CloudSettingsActionsState>) => {
    state = { ...state, ...patch };
    listeners.notify();
  };
  const errorToast = (title: string, message: string) => notify({ kind: 'error', title, message, surface: 'settings' });
  // A connect or disconnect under a running save would change the account it saves to.
  const refused = () => cloud.actions === null || isRestoring() || state.busyAction !== null || state.saveInFlight;
  const updateRequiredToast = () => errorToast(UPDATE_REQUIRED_TOAST.title, UPDATE_REQUIRED_TOAST.message);

  /** The pending switch values that pass `keep`; the same object when all do. */
  const keepValues = (keep: (category: CloudCategory, value: boolean) => boolean) => {
    const kept: Partial<Record<CloudCategory, boolean>> = {};
    let dropped = false;
    for (const category of CLOUD_CATEGORY_ORDER) {
      const value = state.switchValues[category];
      if (value === undefined) continue;
      if (keep(category, value)) kept[category] = value;
      else dropped = true;
    }
    return dropped ? kept : state.switchValues;
  };
  const withoutValue = (category: CloudCategory) => keepValues((other) => other !== category);

  // A pending value goes once the pad shows it, or once its category is no longer offered.
  const settleSwitchValues = () => {
    const { availability, choices } = cloud.getState();
    const next = keepValues((category, value) => availability[category] && choices[category] !== value);
    if (next !== state.switchValues) publish({ switchValues: next });
  };
  cloud.subscribe(settleSwitchValues);

  const endSaveWindow = (save: number, categories: readonly CloudCategory[]) => {
    const ended = categories.filter((category) => savingOwner.get(category) === save);
    if (ended.length === 0) return;
    for (const category of ended) savingOwner.delete(category);
    publish({ saving: state.saving.filter((category) => !ended.includes(category)) });
  };

  async function run(action: CloudSettingsBusyAction, work: () => Promise<void>) {
    publish({ busyAction: action });
    try {
      await work();
    } finally {
      publish({ busyAction: null });
    }
  }

  return {
    getState: () => state,
    subscribe: (listener) => listeners.add(listener),
    setApiKey(apiKey) {
      if (apiKey !== state.apiKey) publish({ apiKey });
    },
    async connect() {
      const key = state.apiKey.trim();
      const actions = cloud.actions;
      if (refused() || actions === null || key === '') return;
      await run('connect', async () => {
        try {
          if (!(await actions.connect(key))) throw new Error(CONNECT_NOT_COMPLETED);
        } catch (error) {
          if (isCloudUpdateRequiredError(error)) updateRequiredToast();
          else if (isCloudAuthenticationError(error)) errorToast(INVALID_KEY_TOAST.title, INVALID_KEY_TOAST.message);
          // Anything else shows in the connection badge.
          return;
        }
        publish({ apiKey: '' });
      });
    },
    async disconnect() {
      const actions = cloud.actions;
      if (refused() || actions === null) return;
      await run('disconnect', async () => {
        try {
          if (!(await actions.disconnect())) throw new Error(DISCONNECT_NOT_COMPLETED);
        } catch (error) {
          errorToast(DISCONNECT_FAILED_TITLE, cloudActionError(error));
        }
      });
    },
    async save(requested) {
      const actions = cloud.actions;
      if (refused() || actions === null) return;
      const contract = cloud.getState();
      if (!contract.connection.connected) return;
      // Offered and switched on as shown, in the card's order, each once.
      const categories = availableCloudCategories(contract.availability).filter(
        (category) => requested.includes(category) && (state.switchValues[category] ?? contract.choices[category]),
      );
      if (categories.length === 0) return;

      const save = (saveCount += 1);
      const started = Date.now();
      for (const category of categories) savingOwner.set(category, save);
      publish({ saveInFlight: true, saving: [...new Set([...state.saving, ...categories])] });
      try {
        if (!(await actions.save(categories))) throw new Error(SAVE_NOT_COMPLETED);
      } catch (error) {
        if (isCloudUpdateRequiredError(error)) updateRequiredToast();
        else errorToast(SAVE_FAILED_TOAST.title, SAVE_FAILED_TOAST.message);
      } finally {
        publish({ saveInFlight: false });
        const left = CLOUD_STATUS_MIN_VISIBLE_MS - (Date.now() - started);
        if (left > 0) setTimeout(() => endSaveWindow(save, categories), left);
        else endSaveWindow(save, categories);
      }
    },
    async setCategoryEnabled(category, enabled) {
      const actions = cloud.actions;
      const { connection } = cloud.getState();
      if (!connection.configured || refused() || actions === null) return;
      if (state.switching.includes(category)) return;
      publish({
        switchValues: { ...state.switchValues, [category]: enabled },
        switching: [...state.switching, category],
      });
      try {
        if (!(await actions.setCategoryEnabled(category, enabled))) throw new Error(switchNotCompleted(category));
      } catch (error) {
        if (isCloudUpdateRequiredError(error)) updateRequiredToast();
        else errorToast(SWITCH_FAILED_TITLE, cloudActionError(error));
      } finally {
        // From here the pad's own state is the truth, also when it kept the old value.
        publish({
          switchValues: withoutValue(category),
          switching: state.switching.filter((other) => other !== category),
        });
      }
    },
    showError: errorToast,
    reset() {
      const keepSaving = state.saveInFlight;
      if (!keepSaving) savingOwner.clear();
      const unchanged =
        state.apiKey === '' &&
        state.busyAction === null &&
        Object.keys(state.switchValues).length === 0 &&
        state.switching.length === 0 &&
        (keepSaving || state.saving.length === 0);
      if (unchanged) return;
      publish({
        apiKey: '',
        busyAction: null,
        switchValues: {},
        switching: [],
        saving: keepSaving ? state.saving : [],
      });
    },
  };
}
