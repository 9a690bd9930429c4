/*
 * The Connect tab's buttons: the key being typed, and one action at a time, so a double click
 * neither sends the key twice nor disconnects in the middle of a connect. Lives as long as the
 * page; the dialog clears what was typed each time it opens or closes.
 */
import { createListeners } from '../../../model/listeners';
import { cloudActionError, isCloudAuthenticationError, isCloudUpdateRequiredError } from '../../cloud';
import { type AppToastInput, notifyAppToast } from '../../toast';
import type { CloudSettings } from './cloudSettings';

export type CloudSettingsBusyAction = 'connect' | 'disconnect';

export interface CloudSettingsActionsState {
  /** What the user typed into the key field; never stored anywhere else. */
  apiKey: string;
  busyAction: CloudSettingsBusyAction | null;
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

export interface CloudSettingsActionsRuntime {
  getState(): CloudSettingsActionsState;
  subscribe(listener: () => void): () => void;
  setApiKey(apiKey: string): void;
  connect(): Promise<void>;
  disconnect(): Promise<void>;
  /** The dialog opened or closed: what was typed is forgotten. */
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
  let state: CloudSettingsActionsState = { apiKey: '', busyAction: null };

  const publish = (patch: Partial<CloudSettingsActionsState>) => {
    state = { ...state, ...patch };
    listeners.notify();
  };
  const errorToast = (title: string, message: string) => notify({ kind: 'error', title, message, surface: 'settings' });
  const refused = () => cloud.actions === null || isRestoring() || state.busyAction !== null;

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
          if (isCloudUpdateRequiredError(error)) errorToast(UPDATE_REQUIRED_TOAST.title, UPDATE_REQUIRED_TOAST.message);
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
    reset() {
      if (state.apiKey !== '' || state.busyAction !== null) publish({ apiKey: '', busyAction: null });
    },
  };
}
