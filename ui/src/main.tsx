import { render } from 'preact';
import { ZestApp } from './modules/shell/ZestApp';
import { createPadCloud } from './modules/shell/padCloud';
import { createPadReset } from './modules/shell/appReset';
import { createResetLocalAppData } from './modules/reset/resetBridge';
import { createPreferenceRuntime } from './modules/settings';
import { createShortcutSettingsController } from './modules/settings/hotkeys/controller';
import { createScriptSettingsRuntime } from './modules/settings/scripts/runtime';
import { createPadController } from './modules/shell/padController';
import { createStatusLine } from './modules/shell/statusLine';
import { offlineSnippets } from './modules/snippets/catalogue';
import { createSnippetRuntime } from './modules/snippets/runtime';
import { mountSandboxFrame } from './modules/snippets/sandboxFrame';
import { SandboxClient } from './modules/snippets/sandboxClient';
import { IframeSandboxTransport } from './modules/snippets/sandboxTransport';
import { STATUS_ERROR_DURATION } from './modules/shell/statusLine';
import { createWorkspaceRuntime } from './modules/workspace/runtime';
import { createZestBridge } from './platform/bridge';
import { announceRecovery } from './platform/recovery';
import { RECOVERY_TOAST } from './modules/shell/recoveryNotice';
import { notifyAppToast } from './modules/toast';
import { createWebKitTransport } from './platform/transport';
import './modules/shell/pad.css';

const transport = createWebKitTransport();
const bridge = createZestBridge(transport);
const pad = createPadController();
// "Restore app defaults". Made first: every runtime that writes local data asks it before writing.
const appReset = createPadReset();
const { canMutateLocalData } = appReset;
// Applies the stored appearance at once (the boot script already painted it) and loads the
// hotkey snapshot.
const preferences = createPreferenceRuntime({ hotkeys: bridge.hotkeys, window: bridge.window, canMutateLocalData });
void preferences.start();
const status = createStatusLine();
const runtime = createWorkspaceRuntime({ bridge, canMutateLocalData });
// The native core calls this before it exits (Quit, the quit hotkey, a logout) and waits a
// little for it: typed text still waiting for its save timer, or a save in flight, lands first.
// During a reset the reset has already written what was owed, and a write now would bring the
// old tabs back into the emptied store.
Object.assign(window, {
  __zestFlush: async () => {
    if (!canMutateLocalData()) return;
    await runtime.flushFromEditor();
    await runtime.quiesce();
  },
});

// The hidden frame that runs scripts, and the run flow over it.
const sandbox = new SandboxClient(new IframeSandboxTransport(mountSandboxFrame(document.body)));
// End-to-end tests and benchmarks drive the real sandbox and the real bridge through the
// page's own objects.
if (navigator.webdriver) Object.assign(window, { __zestSandbox: sandbox, __zestTransport: transport });
const snippets = createSnippetRuntime({
  catalogue: offlineSnippets(),
  runner: sandbox,
  report: (message) => status.flash(message, STATUS_ERROR_DURATION),
  store: bridge.scripts,
  hotkeys: () => preferences.getHotkeys(),
  canMutateLocalData,
  target: {
    runRange: () => runtime.runRange(),
    activeTab: () => {
      const workspace = runtime.getSnapshot().workspace;
      const tab = workspace?.tabs.find((t) => t.id === workspace.activeTabId);
      return tab ? { id: tab.id, document: tab.document } : null;
    },
    replace: (range, text) => runtime.replace(range, text),
  },
});

// The settings dialog's view of the user's scripts; it saves through the snippet runtime.
const scripts = createScriptSettingsRuntime({ snippets });
// The settings dialog shows a running reset through the script runtime's `restoring`: busy main
// area, fixed tab, refused script and shortcut changes, waiting cloud buttons.
appReset.subscribe(() => scripts.setRestoring(appReset.isRunning()));
// The Shortcuts tab's recorder; it lives as long as the page, because a recording that could not
// give the global hotkeys back must try again on the next opening.
const shortcuts = createShortcutSettingsController({
  hotkeys: bridge.hotkeys,
  scripts,
  scriptSettings: () => scripts.getState().settings,
  scriptName: (id) => snippets.getSnapshot().full.find((snippet) => snippet.id === id)?.name ?? null,
  isBlocked: () => !canMutateLocalData(),
  onHotkeyMapChange: (map) => preferences.updateHotkeys(map),
});

// The account's session, the update check, snippet and preference sync, and the Connect tab.
const cloud = createPadCloud({ bridge, preferences, snippets, isRestoring: () => !canMutateLocalData() });

appReset.bind({
  quiesceWorkspace: () => runtime.quiesce(),
  quiescePreferenceCloud: () => cloud?.quiescePreferenceCloud(),
  recoverPreferenceCloudAfterFailure: () => cloud?.recoverPreferenceCloudAfterFailure(),
  resetLocalData: createResetLocalAppData({ slice: bridge.reset }),
});

bridge.window.onOpened(() => pad.opened());
bridge.window.onToggleTransparent(() => preferences.toggleTransparent());
bridge.window.onTogglePinned(() => preferences.toggleAlwaysOnTop());
// The tray's "Start at login" runs in the core; the page is where its failure can be seen.
bridge.window.onAutostartFailed((message) => notifyAppToast({ kind: 'error', title: 'Start at login', message }));

const root = document.getElementById('root');
if (!root) throw new Error('missing #root element');
render(
  <ZestApp
    bridge={bridge}
    runtime={runtime}
    snippets={snippets}
    preferences={preferences}
    scripts={scripts}
    shortcuts={shortcuts}
    pad={pad}
    status={status}
    cloud={cloud}
    reset={appReset}
  />,
  root,
);
announceRecovery(() => notifyAppToast(RECOVERY_TOAST));

// Last: the native core delivers the events it held back as soon as it hears this.
bridge.ready().catch(() => {
  // Without the host there is nothing to announce to; the page still works as a plain pad.
});
