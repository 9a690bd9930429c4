/*
 * The pad's cloud, put together once: the account's session, the release check, snippet sync,
 * preference sync and the Connect tab that switches and saves them. Each part only knows the
 * narrow ports it is given here, so this is the one place where they meet.
 */
import type { AppearanceSettings } from '../settings/appearance/settings';
import { BUILD_SETTINGS } from '../../model/buildSettings';
import { cloudCategoryAvailability, createCloudCategoryChoices } from '../../model/cloudCategories';
import type { CloudPreferenceWrite, ZestCloud } from '../../model/preferenceShape';
import { loadAccountPreferenceSyncStore, saveAccountPreferenceSyncStore } from '../../model/preferenceSyncStore';
import type { ZestBridge } from '../../platform/bridge';
import { type CloudSessionRuntime, createCloudSessionRuntime, webViewConnectivity } from '../cloud';
import { createPreferenceSyncController } from '../cloud/preferences/controller';
import { createPreferenceCloudSync } from '../cloud/preferences/runtime';
import { createCloudSnippetsRuntime } from '../cloud/snippets/runtime';
import { createLiveSendClient } from '../liveSend/client';
import {
  liveSendDebugRecorder,
  tracedCloudSessionBridge,
  tracedSnippetsBridge,
  tracedZestCloud,
} from '../networkDebug';
import { createSocketLiveSendConnection } from '../liveSend/realtime';
import { createLiveSendRuntime } from '../liveSend/runtime';
import { createCloudSettingsActions } from '../settings/connect/actions';
import { createCloudSettings } from '../settings/connect/cloudSettings';
import { buildSettingsFeatures } from '../settings/dialog/rules';
import type { PreferenceRuntime, PreferenceWrite } from '../settings/preferences/runtime';
import type { SnippetRuntime } from '../snippets/runtime';
import { type AppCompatibilityRuntime, createAppCompatibilityRuntime, refreshWhenUpdateRequired } from '../update';
import { readFirstPreferenceStart, runOnceReady, startPreferenceSyncWhenReady } from './preferenceStart';
import type { LiveSendView, PadCloud, PadLiveSend } from './ZestApp';

export interface PadCloudOptions {
  bridge: ZestBridge;
  preferences: PreferenceRuntime;
  snippets: SnippetRuntime;
  /**
   * A restore of the app defaults is running: the Connect tab's buttons wait for it, and a
   * preference sync start that completes meanwhile leaves the reset marker to the next page.
   */
  isRestoring(): boolean;
}

// The sync contract keeps appearance as an open record; the pad's own type names its members.
const toCloudWrite = (write: PreferenceWrite): CloudPreferenceWrite => ({
  ...write,
  appearance: { ...write.appearance },
});
const fromCloudWrite = (write: CloudPreferenceWrite): Pick<PreferenceWrite, 'appearance' | 'hotkeys'> => ({
  // Checked member by member when the record was read; the appearance normalizers run again on apply.
  appearance: write.appearance as unknown as AppearanceSettings,
  hotkeys: write.hotkeys,
});

const canSyncWith = (session: CloudSessionRuntime) => {
  const { configured, connected, invalidApiKey, updateRequired } = session.connectionState;
  return configured && connected && !invalidApiKey && updateRequired !== true;
};

/** Live Send in a build that has it: it runs while the session is connected and no update is required. */
function createPadLiveSend(
  bridge: ZestBridge,
  session: CloudSessionRuntime,
  compatibility: AppCompatibilityRuntime,
): PadLiveSend | undefined {
  if (!BUILD_SETTINGS.features.liveSend) return undefined;
  // The view mounts after the runtime exists and may remount; until it is there, nothing is
  // pasted and no pane counts as open.
  let view: LiveSendView | null = null;
  const copyText = async (text: string) => {
    if (!(await bridge.window.copyText(text))) throw new Error('The clipboard could not be written');
  };
  const debug = liveSendDebugRecorder();
  const client = createLiveSendClient({
    bridge: bridge.liveSend,
    connectRealtime: (options) => createSocketLiveSendConnection(options),
    debug,
  });
  const runtime = createLiveSendRuntime({
    client,
    debug,
    session,
    available: () => compatibility.getState().required === null,
    subscribeAvailable: (listener) => compatibility.subscribe(listener),
    copyText,
    pasteText: (text) => view?.pasteText(text),
    isPaneOpen: () => view?.isPaneOpen() ?? false,
    onViewFriendRequests: () => view?.viewFriendRequests(),
  });
  return {
    runtime,
    copyText,
    attachView(next) {
      view = next;
      return () => {
        if (view === next) view = null;
      };
    },
  };
}

/** The cloud of a build that has one; undefined otherwise. */
export function createPadCloud(options: PadCloudOptions): PadCloud | undefined {
  const { bridge, preferences, snippets } = options;
  // Read at start whatever the build: without preference sync nothing else would ever clear it.
  const firstStart = readFirstPreferenceStart(() => options.isRestoring());
  if (!BUILD_SETTINGS.features.cloud) {
    firstStart.initialized();
    return undefined;
  }
  const connectivity = webViewConnectivity();
  const compatibility = createAppCompatibilityRuntime({
    check: () => bridge.cloud.getAppCompatibility(),
    openUrl: (url) => bridge.cloud.openUpdateUrl(url),
    updatePageUrl: BUILD_SETTINGS.updatePageUrl,
  });
  const session = createCloudSessionRuntime({ bridge: tracedCloudSessionBridge(bridge.cloud), connectivity });
  refreshWhenUpdateRequired(compatibility, session);
  const features = buildSettingsFeatures(BUILD_SETTINGS.features);
  const availability = cloudCategoryAvailability(BUILD_SETTINGS.features);
  const choices = createCloudCategoryChoices({ availability });
  const updateAllowed = () => compatibility.getState().required === null;

  const cloudSnippets = createCloudSnippetsRuntime({
    bridge: tracedSnippetsBridge(bridge.snippets),
    session,
    available: () => availability.snippets && updateAllowed(),
    runtimeReady: () => snippets.getSnapshot().ready,
    isEnabled: () => choices.get().snippets,
    canSync: () => updateAllowed() && canSyncWith(session),
    setRemoteBookmarks: (list) => snippets.setRemoteBookmarks(list),
    clearRemoteBookmarks: () => snippets.clearRemoteBookmarks(),
  });
  runOnceReady(
    () => snippets.getSnapshot().ready,
    [(listener) => snippets.subscribe(listener)],
    () => cloudSnippets.snippetRuntimeReady(),
  );
  bridge.window.onOpened(() => void cloudSnippets.windowShown());

  const isPreferencesEnabled = () => choices.isActive('preferences') && updateAllowed();
  const preferenceSync = createPreferenceCloudSync<CloudPreferenceWrite, ZestCloud>({
    session,
    connectivity,
    cloud: tracedZestCloud(bridge.preferences.cloud),
    hasCloudFeature: features.cloudCategories,
    isEnabled: isPreferencesEnabled,
    preferences: {
      snapshot: () => toCloudWrite(preferences.snapshot()),
      applyRemote: (write, isCurrent) => preferences.applyRemote(fromCloudWrite(write), isCurrent),
    },
    store: bridge.preferences,
    accountStore: { load: loadAccountPreferenceSyncStore, save: saveAccountPreferenceSyncStore },
    createController: (options) => createPreferenceSyncController(options),
    onInitialized: () => firstStart.initialized(),
  });
  preferences.onLocalChange((write) => preferenceSync.onLocalPreferencesChanged(toCloudWrite(write)));
  startPreferenceSyncWhenReady({
    sync: preferenceSync,
    start: firstStart,
    ready: () => preferences.ready && session.getState().settled,
    sources: [(listener) => preferences.subscribe(listener), (listener) => session.subscribe(listener)],
    local: () => toCloudWrite(preferences.snapshot()),
    enabled: () => session.capture() !== null && isPreferencesEnabled(),
  });

  // The stored key is verified in the background; the pad works meanwhile as it would offline.
  void session.bootstrap.read().then((read) => session.bootstrap.publish(read));

  const liveSend = createPadLiveSend(bridge, session, compatibility);
  const settings = createCloudSettings({
    session,
    compatibility,
    choices,
    enabled: features.cloudCategories,
    preferences: preferenceSync,
    snippets: cloudSnippets,
  });
  return {
    settings,
    actions: createCloudSettingsActions({ cloud: settings, isRestoring: () => options.isRestoring() }),
    compatibility,
    connectivity,
    features,
    paletteOpened: () => void cloudSnippets.paletteOpened(),
    quiescePreferenceCloud: () => preferenceSync.quiesceForReset(),
    recoverPreferenceCloudAfterFailure: () => preferenceSync.recoverAfterResetFailure(),
    ...(liveSend ? { liveSend } : {}),
  };
}
