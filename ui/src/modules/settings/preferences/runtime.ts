/*
 * The preference runtime: the page's one owner of the current appearance and hotkey map. The
 * shell, the shortcuts, the settings dialog and preference sync all read and change both through
 * it, so that storage, the page, the window's stacking and the native hotkey service never
 * disagree with what is shown.
 */
import type { ApplyHotkeyMapResult, HotkeysSlice, HotkeySnapshot } from '../../../platform/hotkeysSlice';
import type { WindowSlice } from '../../../platform/windowSlice';
import { applyAppearance, reconcileWebFonts } from '../appearance/apply';
import {
  type AppearanceSettings,
  type AppearanceStorage,
  cloneAppearance,
  defaultStorage,
  loadAppearance,
  saveAppearance,
  withAlwaysOnTop,
  withFontSizeReset,
  withFontSizeStep,
  withOpacityDecreased,
  withOpacityIncreased,
  withTransparentToggled,
} from '../appearance/settings';
import {
  cloneHotkeyMap,
  defaultHotkeyMap,
  type HotkeyMap,
  parseHotkeyMap,
  type SerializedHotkeyMap,
  serializeHotkeyMap,
} from '../../../model/hotkeyMap';
import { createListeners } from '../../../model/listeners';

export const CURRENT_PREFERENCE_SCHEMA_VERSION = 2;
export const CLOUD_SHORTCUTS_FAILED = 'Cloud shortcuts could not be applied';

/** What preference sync writes and compares: the appearance and the map in UI chord form. */
export interface PreferenceWrite {
  kind: 'preferences';
  schemaVersion: number;
  appearance: AppearanceSettings;
  hotkeys: Partial<SerializedHotkeyMap>;
}

export interface PreferenceState {
  appearance: AppearanceSettings;
  hotkeys: HotkeyMap;
  ready: boolean;
}

export interface PreferenceRuntimeOptions {
  hotkeys: Pick<HotkeysSlice, 'getHotkeySnapshot' | 'applyHotkeyMap' | 'resumeGlobalHotkeys'>;
  window: Pick<WindowSlice, 'setAlwaysOnTop'>;
  /** Local storage by default; null when the page has none. */
  storage?: AppearanceStorage | null;
  /** The page the appearance is applied to; the current document by default. */
  document?: Document;
  /**
   * False while a local data reset runs: the pad's own appearance and hotkey changes are ignored
   * then (each answers the unchanged write and tells preference sync nothing).
   */
  canMutateLocalData?: () => boolean;
}

export interface PreferenceRuntime {
  /** An immutable state object, replaced on every change (for useSyncExternalStore). */
  getState(): PreferenceState;
  subscribe(listener: (state: PreferenceState) => void): () => void;
  /**
   * Told the new write after each change the pad itself makes (not one applied from the cloud):
   * what preference sync must push.
   */
  onLocalChange(listener: (write: PreferenceWrite) => void): () => void;
  readonly appearance: AppearanceSettings;
  readonly ready: boolean;
  /** How many hotkey applications were started; lets a late one see it was overtaken. */
  readonly hotkeyApplications: number;

  /** Applies the stored appearance at once, then loads the hotkey snapshot; resolves when ready. */
  start(): Promise<void>;
  updateAppearance(settings: AppearanceSettings): PreferenceWrite;
  updateHotkeys(map: HotkeyMap): PreferenceWrite;
  getHotkeys(): HotkeyMap;
  snapshot(overrides?: { appearance?: AppearanceSettings; hotkeys?: HotkeyMap }): PreferenceWrite;
  applyHotkeys(map: HotkeyMap): Promise<ApplyHotkeyMapResult>;
  applyRemote(record: Pick<PreferenceWrite, 'appearance' | 'hotkeys'>, isCurrent: () => boolean): Promise<boolean>;

  increaseFontSize(): PreferenceWrite;
  decreaseFontSize(): PreferenceWrite;
  resetFontSize(): PreferenceWrite;
  increaseOpacity(): PreferenceWrite;
  decreaseOpacity(): PreferenceWrite;
  toggleTransparent(): PreferenceWrite;
  setAlwaysOnTop(value: boolean): PreferenceWrite;
  toggleAlwaysOnTop(): PreferenceWrite;
}

const hasSuspendedRegistration = (snapshot: HotkeySnapshot) =>
  Object.values(snapshot.registrations).some((record) => record.suspended);

const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((v, i) => v === b[i]);

export function createPreferenceRuntime(options: PreferenceRuntimeOptions): PreferenceRuntime {
  const storage = options.storage === undefined ? defaultStorage() : options.storage;
  const doc = options.document ?? document;
  const hotkeysService = options.hotkeys;
  const windowOps = options.window;
  const canMutateLocalData = options.canMutateLocalData ?? (() => true);

  let state: PreferenceState = { appearance: loadAppearance(storage), hotkeys: defaultHotkeyMap(), ready: false };
  let applications = 0;
  let started: Promise<void> | null = null;
  const listeners = createListeners<[PreferenceState]>();
  const localChanges = createListeners<[PreferenceWrite]>();
  const announce = (next: PreferenceWrite) => {
    localChanges.notify(next);
    return next;
  };

  const publish = (patch: Partial<PreferenceState>) => {
    state = { ...state, ...patch };
    listeners.notify(state);
  };

  // The window keeps its old stacking when this fails; there is nothing better to do than try
  // again on the next change.
  const tellWindow = (alwaysOnTop: boolean) => {
    try {
      windowOps.setAlwaysOnTop(alwaysOnTop).catch(() => undefined);
    } catch {
      // A host without the operation throws synchronously.
    }
  };

  const write = (appearance: AppearanceSettings, hotkeys: HotkeyMap): PreferenceWrite => ({
    kind: 'preferences',
    schemaVersion: CURRENT_PREFERENCE_SCHEMA_VERSION,
    appearance: cloneAppearance(appearance),
    hotkeys: serializeHotkeyMap(hotkeys),
  });

  const setAppearance = (settings: AppearanceSettings): PreferenceWrite => {
    const previous = state.appearance;
    const next = saveAppearance(settings, storage);
    applyAppearance(next, doc.documentElement);
    if (!sameList(previous.googleFonts, next.googleFonts)) reconcileWebFonts(next.googleFonts, doc);
    if (previous.alwaysOnTop !== next.alwaysOnTop) tellWindow(next.alwaysOnTop);
    publish({ appearance: next });
    return write(next, state.hotkeys);
  };

  const applyHotkeys = (map: HotkeyMap) => {
    applications += 1;
    return hotkeysService.applyHotkeyMap(map);
  };

  const loadHotkeys = async () => {
    try {
      const snapshot = await hotkeysService.getHotkeySnapshot();
      // A reload in the middle of recording a shortcut leaves the global hotkeys taken away
      // from the system; nobody else would ever give them back.
      if (hasSuspendedRegistration(snapshot)) {
        try {
          await hotkeysService.resumeGlobalHotkeys();
        } catch {
          // The settings try again when the user next records a shortcut.
        }
      }
      publish({ hotkeys: snapshot.hotkeys, ready: true });
    } catch {
      publish({ ready: true });
    }
  };

  const updateAppearance = (settings: AppearanceSettings) =>
    canMutateLocalData() ? announce(setAppearance(settings)) : write(state.appearance, state.hotkeys);

  const adjust = (change: (settings: AppearanceSettings) => AppearanceSettings) => () =>
    updateAppearance(change(state.appearance));

  return {
    getState: () => state,
    subscribe: (listener) => listeners.add(listener),
    onLocalChange: (listener) => localChanges.add(listener),
    get appearance() {
      return state.appearance;
    },
    get ready() {
      return state.ready;
    },
    get hotkeyApplications() {
      return applications;
    },

    start() {
      if (started) return started;
      applyAppearance(state.appearance, doc.documentElement);
      tellWindow(state.appearance.alwaysOnTop);
      reconcileWebFonts(state.appearance.googleFonts, doc);
      started = loadHotkeys();
      return started;
    },

    updateAppearance,

    updateHotkeys(map) {
      if (!canMutateLocalData()) return write(state.appearance, state.hotkeys);
      publish({ hotkeys: cloneHotkeyMap(map) });
      return announce(write(state.appearance, state.hotkeys));
    },

    getHotkeys: () => state.hotkeys,

    snapshot(overrides = {}) {
      return write(overrides.appearance ?? state.appearance, overrides.hotkeys ?? state.hotkeys);
    },

    applyHotkeys,

    async applyRemote(record, isCurrent) {
      if (!isCurrent()) return false;
      const { hotkeys } = parseHotkeyMap(record.hotkeys);
      const pending = applyHotkeys(hotkeys);
      const mine = applications;
      const result = await pending;
      if (!isCurrent()) {
        // This record lost its claim while the service applied it: put the pad's own map back,
        // unless a newer application already replaced it.
        if (applications === mine) await applyHotkeys(state.hotkeys).catch(() => undefined);
        return false;
      }
      if (!result.ok) throw new Error(result.issues[0]?.message ?? CLOUD_SHORTCUTS_FAILED);
      // The record's strings pass the same normalizers as the pad's own settings (saveAppearance):
      // a record from the network cannot load any stylesheet but a Google Fonts one or inject CSS.
      setAppearance(record.appearance);
      publish({ hotkeys: result.snapshot.hotkeys });
      return true;
    },

    increaseFontSize: adjust((s) => withFontSizeStep(s, 1)),
    decreaseFontSize: adjust((s) => withFontSizeStep(s, -1)),
    resetFontSize: adjust(withFontSizeReset),
    increaseOpacity: adjust(withOpacityIncreased),
    decreaseOpacity: adjust(withOpacityDecreased),
    toggleTransparent: adjust(withTransparentToggled),
    setAlwaysOnTop: (value: boolean) => updateAppearance(withAlwaysOnTop(state.appearance, value)),
    toggleAlwaysOnTop: adjust((s) => withAlwaysOnTop(s, !s.alwaysOnTop)),
  };
}
