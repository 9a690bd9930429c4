/*
 * What the Connect tab sees of the pad's cloud: the session's connection state, the categories
 * this device syncs and how each one fares, and the actions behind its buttons. The pad builds it
 * once; the tab derives everything it shows from it.
 *
 * The two category syncs plug in through ports, so this file knows what they offer and nothing
 * of how they work.
 */
import {
  type CloudCategory,
  type CloudCategoryAvailability,
  type CloudCategoryChoices,
  type CloudCategoryChoiceStore,
  type CloudCategoryState,
  type CloudCategoryStorage,
  CLOUD_CATEGORY_ORDER,
  cloudCategoryAvailability,
  createCloudCategoryChoices,
  hasCloudCategories,
  IDLE_CLOUD_CATEGORY,
} from '../../../model/cloudCategories';
import { BUILD_SETTINGS } from '../../../model/buildSettings';
import { createListeners } from '../../../model/listeners';
import type { CloudSessionConnectionState, CloudSessionRuntime, CloudSessionToken } from '../../cloud';
import { type AppCompatibilityRuntime, requireCompatibleApp } from '../../update';

export const CATEGORY_CHOICE_NOT_SAVED = 'Cloud category setting could not be saved on this device';

export interface CloudSettingsState {
  connection: CloudSessionConnectionState;
  /** The verified account's Zest ID; null until the service confirmed the key. */
  accountId: string | null;
  availability: CloudCategoryAvailability;
  choices: CloudCategoryChoices;
  /** An unavailable category is idle with nothing to tell. */
  categories: Readonly<Record<CloudCategory, CloudCategoryState>>;
}

export interface CloudSettingsActions {
  /** Resolves false when the pad could not even try; rejects with the failure. */
  connect(apiKey: string): Promise<boolean>;
  disconnect(): Promise<boolean>;
  /** Keeps the device's choice and starts or stops that category's sync. */
  setCategoryEnabled(category: CloudCategory, enabled: boolean): Promise<boolean>;
  /** Saves the listed categories at the same time; false when not connected. */
  save(categories: readonly CloudCategory[]): Promise<boolean>;
}

export interface CloudSettings {
  getState(): CloudSettingsState;
  subscribe(listener: () => void): () => void;
  /** Null when this build has no cloud: the tab then offers no key entry. */
  readonly actions: CloudSettingsActions | null;
  /** Offered by the build and chosen on this device; what the category syncs ask before working. */
  isCategoryActive(category: CloudCategory): boolean;
}

/** What each category sync offers the Connect tab. */
interface CategoryPort {
  categoryState(): CloudCategoryState;
  subscribe(listener: () => void): () => void;
  /** Forgets the category's error, so a new attempt starts clean. */
  clearActionError(): void;
}

/** The preference sync runtime as the tab uses it. */
export interface PreferenceCategoryPort extends CategoryPort {
  /** `ready`: the controller is initialized, so a save can reconcile. */
  getState(): { ready: boolean };
  /** The category was switched; `active` is the build's offer and the device's choice together. */
  setEnabled(active: boolean): Promise<void>;
  /** "Save": reconcile with the account now; rejects with what went wrong. */
  reconcile(reuseRecovery: boolean, token: CloudSessionToken): Promise<void>;
  /** A new key was verified: reconcile its generation once; failures stay on the category. */
  reconcileCurrentGeneration(): Promise<void>;
}

/** The cloud snippets runtime as the tab uses it. */
export interface SnippetCategoryPort extends CategoryPort {
  /**
   * After the choice is stored: off empties the palette's cloud snippets; on fills them from the
   * cache, then refreshes while the session's token holds and syncing is possible.
   */
  categorySwitched(enabled: boolean): Promise<void>;
  /** "Sync": a forced refresh; rejects with what went wrong. */
  syncNow(token: CloudSessionToken): Promise<unknown>;
}

export interface CloudSettingsOptions {
  session: Pick<CloudSessionRuntime, 'getState' | 'subscribe' | 'connect' | 'disconnect' | 'capture' | 'isCurrent'>;
  compatibility: Pick<AppCompatibilityRuntime, 'refresh'>;
  /**
   * The device's choices; made here from `availability` (the build flags by default) and `storage`
   * when not given. Pass one when the category syncs need to ask it before this is made.
   */
  choices?: CloudCategoryChoiceStore;
  availability?: CloudCategoryAvailability;
  storage?: CloudCategoryStorage | null;
  /** The pad has cloud features; by default, when a category is available. Without, nothing connects. */
  enabled?: boolean;
  preferences?: PreferenceCategoryPort;
  snippets?: SnippetCategoryPort;
}

/** One task turn: lets what the session announced settle before the caller goes on. */
const taskTurn = () =>
  new Promise<void>((resolve) => {
    setTimeout(resolve, 0);
  });

const sameCategory = (a: CloudCategoryState, b: CloudCategoryState) =>
  a.phase === b.phase && a.error === b.error && a.lastSavedAt === b.lastSavedAt;

const sameState = (a: CloudSettingsState, b: CloudSettingsState) =>
  a.connection === b.connection &&
  a.accountId === b.accountId &&
  a.choices === b.choices &&
  CLOUD_CATEGORY_ORDER.every((category) => sameCategory(a.categories[category], b.categories[category]));

export function createCloudSettings(options: CloudSettingsOptions): CloudSettings {
  const { session, compatibility } = options;
  const store =
    options.choices ??
    createCloudCategoryChoices({
      availability: options.availability ?? cloudCategoryAvailability(BUILD_SETTINGS.features),
      storage: options.storage,
    });
  const { availability } = store;
  const enabled = options.enabled ?? hasCloudCategories(availability);
  const ports: { preferences: PreferenceCategoryPort | undefined; snippets: SnippetCategoryPort | undefined } = {
    preferences: options.preferences,
    snippets: options.snippets,
  };
  const listeners = createListeners();

  // A choice the device could not keep; shown on its category until the next attempt.
  const choiceErrors: Record<CloudCategory, string | null> = { preferences: null, snippets: null };

  const categoryState = (category: CloudCategory): CloudCategoryState => {
    if (!availability[category]) return IDLE_CLOUD_CATEGORY;
    const reported = ports[category]?.categoryState() ?? IDLE_CLOUD_CATEGORY;
    const choiceError = choiceErrors[category];
    return choiceError === null ? reported : { ...reported, phase: 'error', error: choiceError };
  };

  const read = (): CloudSettingsState => {
    const { connectionState, accountId } = session.getState();
    return {
      connection: connectionState,
      accountId,
      availability,
      choices: store.get(),
      categories: { preferences: categoryState('preferences'), snippets: categoryState('snippets') },
    };
  };
  let state = read();
  const refresh = () => {
    const next = read();
    if (sameState(next, state)) return;
    state = next;
    listeners.notify();
  };
  session.subscribe(refresh);
  ports.preferences?.subscribe(refresh);
  ports.snippets?.subscribe(refresh);

  const clearCategoryError = (category: CloudCategory) => {
    choiceErrors[category] = null;
    ports[category]?.clearActionError();
  };

  const actions: CloudSettingsActions = {
    async connect(apiKey) {
      // A release the service no longer serves must not send the key at all.
      await requireCompatibleApp(compatibility);
      // Errors of the previous key say nothing about the new one.
      for (const category of CLOUD_CATEGORY_ORDER) clearCategoryError(category);
      refresh();
      await session.connect(apiKey);
      await taskTurn();
      // Not waited for: the key is in; the preference sync shows its own progress and failure.
      void ports.preferences?.reconcileCurrentGeneration().catch(() => undefined);
      return true;
    },
    async disconnect() {
      await session.disconnect();
      return true;
    },
    async setCategoryEnabled(category, on) {
      if (!availability[category]) return false;
      if (on) await requireCompatibleApp(compatibility);
      if (!store.set(category, on)) {
        // The switch stays where it was: what the device cannot keep would silently flip back later.
        choiceErrors[category] = CATEGORY_CHOICE_NOT_SAVED;
        refresh();
        return true;
      }
      clearCategoryError(category);
      refresh();
      if (category === 'preferences') await ports.preferences?.setEnabled(store.isActive('preferences'));
      else await ports.snippets?.categorySwitched(on);
      return true;
    },
    async save(categories) {
      if (!session.getState().connectionState.connected) return false;
      await requireCompatibleApp(compatibility);
      const token = session.capture();
      if (token === null) return false;
      const listed = (category: CloudCategory) => categories.includes(category) && store.isActive(category);
      const work: Promise<unknown>[] = [];
      const { preferences, snippets } = ports;
      if (preferences && listed('preferences') && preferences.getState().ready) {
        work.push(preferences.reconcile(false, token));
      }
      if (snippets && listed('snippets')) {
        work.push(
          snippets.syncNow(token).catch((error: unknown) => {
            // The account changed meanwhile: the failure belongs to a session that is gone.
            if (session.isCurrent(token)) throw error;
          }),
        );
      }
      // Both run to their end even when one fails, so neither is left running behind the answer.
      const results = await Promise.allSettled(work);
      for (const result of results) if (result.status === 'rejected') throw result.reason;
      return true;
    },
  };

  return {
    getState: () => state,
    subscribe: (listener) => listeners.add(listener),
    actions: enabled ? actions : null,
    isCategoryActive: (category) => store.isActive(category),
  };
}
