import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
} from 'preact/compat';
import { matchScriptBinding } from '../../model/scriptSettings';
import type { ZestBridge } from '../../platform/bridge';
import type { PreferenceRuntime } from '../settings';
import type { CloudSettingsActionsRuntime } from '../settings/connect/actions';
import type { CloudSettings } from '../settings/connect/cloudSettings';
import { restoreAppDefaults } from '../settings/connect/restoreDefaults';
import { SettingsDialog } from '../settings/dialog/SettingsDialog';
import type { SettingsFeatures } from '../settings/dialog/rules';
import { type AppCompatibilityConnectivity, type AppCompatibilityRuntime, useAppCompatibility } from '../update';
import type { ShortcutSettingsController } from '../settings/hotkeys/controller';
import type { ScriptSettingsRuntime } from '../settings/scripts/types';
import { EditorPane } from '../editor';
import { LiveSendPane } from '../liveSend/LiveSendPane';
import { LiveSendPicker } from '../liveSend/LiveSendPicker';
import type { LiveSendRuntime, LiveSendSnapshot } from '../liveSend/types';
import type { EditorController } from '../editor/types';
import { LibraryView } from '../library';
import type { ZestNote } from '../../model/notes';
import { Palette } from '../snippets/Palette';
import type { CapturedRange, SnippetRuntime } from '../snippets/runtime';
import type { Snippet } from '../snippets/types';
import '../snippets/palette.css';
import { dismissToast, notifyAppToast, ToastHost } from '../toast';
import type { WorkspaceRuntime } from '../workspace/runtime';
import { ActionGroup } from './ActionGroup';
import { presentActions, type TitlebarActionId } from './actions';
import type { PadReset } from './appReset';
import type { PadController } from './padController';
import { ResizeEdges } from './ResizeEdges';
import { installShortcuts, type ShortcutEnvironment } from './shortcuts';
import { selectionStatus, STATUS_DURATION, STATUS_ERROR_DURATION, type StatusLine } from './statusLine';
import { TabStrip } from './TabStrip';
import { hostDrawsWindowButtons, TitleBar } from './TitleBar';

export type AppPane = 'editor' | 'library' | 'recycle' | 'live-send';

export const PERSISTENCE_TOAST_ID = 'local-persistence-failure';
export const LOAD_TOAST_ID = 'local-load-failure';
export const REPAIRED_TOAST_ID = 'highlights-repaired';
export const HIGHLIGHTS_REPAIRED_MESSAGE = 'Some highlights could not be read and were removed.';
/** Long enough to be read: it tells of colouring that is gone for good. */
const REPAIRED_TOAST_DURATION = 8_000;

/** Below this page size the settings dialog does not fit, so it is neither offered nor kept open. */
export const SETTINGS_MIN_WIDTH = 620;
export const SETTINGS_MIN_HEIGHT = 420;

const settingsFit = (win: Window) => win.innerWidth >= SETTINGS_MIN_WIDTH && win.innerHeight >= SETTINGS_MIN_HEIGHT;

/** What the Live Send runtime asks of the view it shows in. */
export interface LiveSendView {
  isPaneOpen(): boolean;
  /** Appends to the active tab and shows the editor. */
  pasteText(text: string): void;
  /** Opens the settings on the contacts panel's requests. */
  viewFriendRequests(): void;
}

/** Live Send, in a build that has it. */
export interface PadLiveSend {
  runtime: LiveSendRuntime;
  /** Puts text on the system clipboard; rejects when the host could not. */
  copyText(text: string): Promise<void>;
  /** The view hands itself over while it is mounted; answers the detach. */
  attachView(view: LiveSendView): () => void;
}

/** The pad's cloud, in a build that has one. */
export interface PadCloud {
  settings: CloudSettings;
  actions: CloudSettingsActionsRuntime;
  compatibility: AppCompatibilityRuntime;
  connectivity: AppCompatibilityConnectivity;
  features: SettingsFeatures;
  /** Every palette opening asks for the account's snippets, which is cheap while they are fresh. */
  paletteOpened(): void;
  /** Before a local data reset: preference sync stops its controller and waits for it to settle. */
  quiescePreferenceCloud(): Promise<void>;
  /** After a reset that changed nothing: preference sync starts over with a new controller. */
  recoverPreferenceCloudAfterFailure(): void;
  liveSend?: PadLiveSend;
}

const NO_LIVE_SEND: LiveSendSnapshot = Object.freeze({
  runtimeEnabled: false,
  runtimeEpoch: 0,
  unreadCount: 0,
  pickerContacts: [],
  paneItems: [],
  settings: undefined,
});
const noSubscription = () => () => undefined;
const noLiveSend = () => NO_LIVE_SEND;

/** Asks whether this release may still go online, at start and whenever the network returns. */
function CompatibilityWatch({ cloud }: { cloud: PadCloud }) {
  useAppCompatibility(cloud.compatibility, cloud.connectivity);
  return null;
}

export interface ZestAppProps {
  bridge: ZestBridge;
  runtime: WorkspaceRuntime;
  snippets: SnippetRuntime;
  preferences: PreferenceRuntime;
  scripts: ScriptSettingsRuntime;
  shortcuts: ShortcutSettingsController;
  pad: PadController;
  status: StatusLine;
  cloud?: PadCloud;
  /** The application reset behind "Restore app defaults"; without it the settings do not offer one. */
  reset?: Pick<PadReset, 'restoreAppDefaults'>;
  platformText?: string;
}

const nextFrame = (work: () => void) => requestAnimationFrame(() => work());

export function ZestApp({
  bridge,
  runtime,
  snippets,
  preferences,
  scripts,
  shortcuts,
  pad,
  status,
  cloud,
  reset,
  platformText = navigator.platform,
}: ZestAppProps) {
  const snapshot = useSyncExternalStore(runtime.subscribe, runtime.getSnapshot);
  const snippetState = useSyncExternalStore(snippets.subscribe, snippets.getSnapshot);
  const [palette, setPalette] = useState<CapturedRange | null>(null);
  const prefs = useSyncExternalStore(preferences.subscribe, preferences.getState);
  const appearance = prefs.appearance;
  const statusText = useSyncExternalStore(status.subscribe, () => status.text);
  const [pane, setPane] = useState<AppPane>('editor');
  const paneRef = useRef(pane);
  paneRef.current = pane;
  const liveSend = cloud?.liveSend;
  const liveSendState = useSyncExternalStore(
    liveSend?.runtime.subscribe ?? noSubscription,
    liveSend?.runtime.getSnapshot ?? noLiveSend,
  );
  // The picker holds the text that was selected when it opened, not whatever is selected later.
  const [liveSendText, setLiveSendText] = useState<string | null>(null);
  // Each "View" of a friend request counts up, which opens the contacts panel on its requests;
  // any other opening clears it, so that the dialog starts where it always does.
  const [friendRequestViews, setFriendRequestViews] = useState<number | undefined>(undefined);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [settingsAvailable, setSettingsAvailable] = useState(() => settingsFit(window));
  // The settings edit the hotkeys and the script shortcuts: both must be loaded first, or the
  // dialog would show (and could save) defaults over what is stored.
  const localSettingsReady = prefs.ready && snippetState.ready;
  const settingsOffered = settingsAvailable && localSettingsReady;

  // The editor takes the keyboard back a frame after an overlay closes, once it is painted. An
  // overlay opened in that frame keeps it: a quick reopening must not lose its first keys.
  const overlayOpenRef = useRef(false);
  overlayOpenRef.current = palette !== null || liveSendText !== null || settingsOpen;
  const focusEditorNextFrame = useCallback(
    () =>
      nextFrame(() => {
        if (!overlayOpenRef.current) runtime.focusEditor();
      }),
    [runtime],
  );

  const editorVisible = pane === 'editor';
  // Before paint, in the same commit that mounts the editor: text queued for it is handed
  // over only once the runtime knows the editor pane shows.
  useLayoutEffect(() => runtime.setEditorVisible(editorVisible), [runtime, editorVisible]);

  const showEditor = useCallback(() => {
    setPane('editor');
    focusEditorNextFrame();
  }, [focusEditorNextFrame]);

  // The editor takes the focus while the palette's field still has it, so no key typed right
  // after a run falls between the two.
  const closePalette = useCallback(() => {
    runtime.focusEditor();
    setPalette(null);
  }, [runtime]);

  const openPalette = () => {
    if (!snippetState.ready || !editorVisible) return;
    const captured = snippets.capture();
    if (!captured) return;
    setSettingsOpen(false);
    setLiveSendText(null);
    setPalette(captured);
    cloud?.paletteOpened();
  };

  const closeLiveSendPicker = useCallback(() => {
    setLiveSendText(null);
    focusEditorNextFrame();
  }, [focusEditorNextFrame]);

  const openLiveSendPicker = () => {
    if (!liveSend || !liveSend.runtime.getSnapshot().runtimeEnabled || !editorVisible) return;
    // No attached editor, nothing to send from.
    if (runtime.runRange() === null) return;
    const selected = runtime.selectedRange();
    if (selected === null) {
      status.flash('Select text to Live Send', STATUS_DURATION);
      return;
    }
    setPalette(null);
    setSettingsOpen(false);
    setLiveSendText(selected.input);
  };

  const closeSettings = useCallback(() => {
    setSettingsOpen(false);
    focusEditorNextFrame();
  }, [focusEditorNextFrame]);

  // A failure is told where the user looks when it comes: in the settings if they are still open.
  const settingsOpenRef = useRef(settingsOpen);
  settingsOpenRef.current = settingsOpen;
  const restoreDefaults = useMemo(
    () =>
      reset &&
      (() =>
        restoreAppDefaults(
          () => reset.restoreAppDefaults(),
          (toast) => void notifyAppToast({ ...toast, surface: settingsOpenRef.current ? 'settings' : 'app' }),
        )),
    [reset],
  );

  // The page renders while the window is still hidden, before it has its size, and the web
  // view does not always report the first size as a resize: look again once listening, and
  // whenever the pad is summoned.
  useEffect(() => {
    const onResize = () => setSettingsAvailable(settingsFit(window));
    window.addEventListener('resize', onResize);
    onResize();
    return () => window.removeEventListener('resize', onResize);
  }, []);

  // A window shrunk below the dialog's size takes the dialog away; growing it back offers the
  // action again but does not reopen anything.
  useEffect(() => {
    if (!settingsAvailable && settingsOpen) closeSettings();
  }, [settingsAvailable, settingsOpen, closeSettings]);

  const runSnippet = useCallback(
    (snippet: Snippet) => {
      if (!palette) return;
      closePalette();
      void snippets.run(snippet, palette);
    },
    [palette, snippets, closePalette],
  );

  const openPane = (target: Exclude<AppPane, 'editor'>) => {
    if (target === 'live-send' && !(liveSend?.runtime.openPane() ?? false)) return;
    if (pane === target) showEditor();
    else setPane(target);
  };

  const onAction = (id: TitlebarActionId) => {
    switch (id) {
      case 'library':
      case 'recycle':
      case 'live-send':
        openPane(id);
        return;
      case 'pin':
        preferences.setAlwaysOnTop(!appearance.alwaysOnTop);
        return;
      case 'highlight':
        if (editorVisible) void runtime.highlight();
        return;
      case 'settings':
        if (!settingsOffered) return;
        setFriendRequestViews(undefined);
        setSettingsOpen(true);
        return;
    }
  };

  const activate = (id: string) => {
    const workspace = runtime.getSnapshot().workspace;
    if (!workspace?.tabs.some((t) => t.id === id)) return;
    if (id === workspace.activeTabId) {
      if (!editorVisible) showEditor();
      return;
    }
    showEditor();
    runtime.activate(id);
  };

  const newTab = () => {
    showEditor();
    runtime.create();
  };

  const cycleTab = (direction: -1 | 1) => {
    showEditor();
    runtime.cycle(direction);
  };

  const restore = async (note: ZestNote) => {
    if (await runtime.restore(note)) showEditor();
    else status.flash('Could not open the note', STATUS_ERROR_DURATION);
  };

  // The pane of a runtime that stopped would show nothing it can act on.
  useEffect(() => {
    if (pane === 'live-send' && !liveSendState.runtimeEnabled) showEditor();
  }, [pane, liveSendState.runtimeEnabled, showEditor]);
  // A new epoch is another account or a restart: the picker's contacts are gone with it.
  const pickerOpenRef = useRef(false);
  pickerOpenRef.current = liveSendText !== null;
  useEffect(() => {
    if (pickerOpenRef.current) closeLiveSendPicker();
  }, [liveSendState.runtimeEpoch, closeLiveSendPicker]);

  useEffect(
    () =>
      liveSend?.attachView({
        isPaneOpen: () => paneRef.current === 'live-send',
        pasteText: (text) => {
          runtime.appendWhenReady(text);
          showEditor();
        },
        viewFriendRequests: () => {
          if (!settingsFit(window)) return;
          setPalette(null);
          setLiveSendText(null);
          setFriendRequestViews((count) => (count ?? 0) + 1);
          setSettingsOpen(true);
        },
      }),
    [liveSend, runtime, showEditor],
  );

  // "pad-opened": overlays close and the keyboard goes back to the editor when it shows; the
  // library and the recycle bin stay as the user left them, search and all.
  useEffect(() => {
    pad.setOpenedHandler(() => {
      setPalette(null);
      setLiveSendText(null);
      setSettingsOpen(false);
      setSettingsAvailable(settingsFit(window));
      focusEditorNextFrame();
    });
    return () => pad.setOpenedHandler(null);
  }, [pad, focusEditorNextFrame]);

  // The shortcuts are installed once and read the view through this, so that every key press
  // sees the state and the handlers of the latest render.
  const live = useRef<ShortcutEnvironment | null>(null);
  live.current = {
    inputs: () => {
      const current = runtime.getSnapshot().workspace;
      return {
        ready: preferences.ready,
        appearance: preferences.appearance,
        hotkeys: preferences.getHotkeys(),
        settingsOpen,
        pickerOpen: palette !== null,
        liveSendPickerOpen: liveSendText !== null,
        liveSendEnabled: liveSendState.runtimeEnabled,
        hasWorkspace: current !== null,
        activeTabId: current?.activeTabId ?? null,
        editorPane: editorVisible,
      };
    },
    actions: {
      closeSettings,
      closeLiveSendPicker,
      openLiveSendPicker,
      // A failed write raises the persistence toast with its Retry.
      saveActiveTab: () => void runtime.saveActive().catch(() => undefined),
      newTab,
      closeTab: (id) => void runtime.close(id),
      cycleTab,
      openPalette,
      closePalette,
      showEditor,
      highlight: () => {
        if (editorVisible) void runtime.highlight();
      },
      updateAppearance: (settings) => void preferences.updateAppearance(settings),
    },
    // A script runs only over the editor's text, with everything it needs loaded.
    scripts: {
      match: (event) => matchScriptBinding(snippets.getSnapshot().settings.bindings, event)?.id ?? null,
      canRun: (id) => {
        const state = snippets.getSnapshot();
        return (
          state.ready &&
          runtime.getSnapshot().workspace !== null &&
          editorVisible &&
          state.full.some((snippet) => snippet.id === id && snippet.isExecutable) &&
          !state.settings.disabledIds.includes(id)
        );
      },
      run: (id) => live.current?.scripts.canRun(id) === true && snippets.runAssigned(id),
    },
  };

  useEffect(() => {
    const current = (): ShortcutEnvironment => {
      if (!live.current) throw new Error('shortcuts read before the first render');
      return live.current;
    };
    return installShortcuts(window, {
      inputs: () => current().inputs(),
      get actions() {
        return current().actions;
      },
      scripts: {
        match: (event) => current().scripts.match(event),
        canRun: (id) => current().scripts.canRun(id),
        run: (id) => current().scripts.run(id),
      },
    });
  }, []);

  // The page stays alive while the pad is hidden: write what was typed whenever it goes out
  // of sight or loses focus, so a kill afterwards loses nothing.
  useEffect(() => {
    // A failed write already raises the persistence toast with its Retry; the catch only keeps
    // a listener's rejection from going unhandled.
    const flush = () => {
      runtime.flushFromEditor().catch(() => undefined);
    };
    document.addEventListener('visibilitychange', flush);
    window.addEventListener('pagehide', flush);
    window.addEventListener('blur', flush);
    return () => {
      document.removeEventListener('visibilitychange', flush);
      window.removeEventListener('pagehide', flush);
      window.removeEventListener('blur', flush);
    };
  }, [runtime]);

  useEffect(() => {
    if (snapshot.persistenceFailed) {
      notifyAppToast({
        id: PERSISTENCE_TOAST_ID,
        kind: 'error',
        title: 'Local save failed',
        message: 'Your latest changes could not be persisted locally.',
        duration: Number.POSITIVE_INFINITY,
        action: { label: 'Retry', dismissOnInvoke: false, onInvoke: () => void runtime.retry() },
      });
    } else {
      dismissToast(PERSISTENCE_TOAST_ID);
    }
  }, [snapshot.persistenceFailed, runtime]);

  useEffect(() => {
    if (!snapshot.highlightsRepaired) return;
    notifyAppToast({
      id: REPAIRED_TOAST_ID,
      title: HIGHLIGHTS_REPAIRED_MESSAGE,
      message: '',
      duration: REPAIRED_TOAST_DURATION,
    });
  }, [snapshot.highlightsRepaired]);

  useEffect(() => {
    if (snapshot.loadError === null) {
      dismissToast(LOAD_TOAST_ID);
      return;
    }
    notifyAppToast({
      id: LOAD_TOAST_ID,
      kind: 'error',
      title: 'Could not load your tabs',
      message: snapshot.loadError,
      duration: Number.POSITIVE_INFINITY,
      action: { label: 'Retry', dismissOnInvoke: false, onInvoke: () => void runtime.load() },
    });
  }, [snapshot.loadError, runtime]);

  const workspace = snapshot.workspace;
  const activeTab = workspace?.tabs.find((t) => t.id === workspace.activeTabId);
  const presentation = useMemo(
    () =>
      presentActions(appearance.titlebarActionOrder, appearance.titlebarCollapsedCount, {
        pinned: appearance.alwaysOnTop,
        liveSendAvailable: liveSendState.settings !== undefined,
        settingsAvailable: settingsOffered,
        liveSendUnread: liveSendState.unreadCount,
      }),
    [
      appearance.titlebarActionOrder,
      appearance.titlebarCollapsedCount,
      appearance.alwaysOnTop,
      settingsOffered,
      liveSendState.settings,
      liveSendState.unreadCount,
    ],
  );

  const classes = ['pad'];
  if (appearance.alwaysOnTop) classes.push('pinned');

  return (
    <div class={classes.join(' ')}>
      <TitleBar windowOps={bridge.window} showWindowButtons={!hostDrawsWindowButtons(platformText)}>
        {workspace && (
          <>
            <ActionGroup presentation={presentation} onAction={onAction} />
            <TabStrip
              tabs={workspace.tabs}
              activeId={workspace.activeTabId}
              inactive={!editorVisible}
              onActivate={activate}
              onClose={(id) => runtime.close(id)}
              onRename={(id, title) => runtime.rename(id, title)}
              onReorder={(ids) => runtime.reorder(ids)}
            />
            <button type="button" class="new-tab" aria-label="New tab" title="New tab" onClick={newTab}>
              <svg viewBox="0 0 16 16" aria-hidden="true">
                <path d="M8 3v10M3 8h10" />
              </svg>
            </button>
          </>
        )}
      </TitleBar>
      <main class="main-area">
        {pane === 'editor' && activeTab && (
          <EditorPane
            tab={activeTab}
            autoCloseBrackets={appearance.autoCloseBrackets}
            onChange={(tabId, read) => runtime.editorChange(tabId, read)}
            onSelectionCount={(count) => status.show(selectionStatus(count))}
            onAttach={(controller: EditorController) => runtime.attachEditor(controller)}
            onDetach={(controller: EditorController) => runtime.detachEditor(controller)}
            copyText={(text) => void bridge.window.copyText(text).catch(() => undefined)}
          />
        )}
        {pane === 'live-send' && liveSend && <LiveSendPane runtime={liveSend.runtime} copyText={liveSend.copyText} />}
        {(pane === 'library' || pane === 'recycle') && (
          <LibraryView
            mode={pane}
            notes={pane === 'library' ? snapshot.libraryNotes : snapshot.recycleNotes}
            onOpen={restore}
            onRestore={restore}
            onTrash={(note) => void runtime.trash(note)}
            onDestroy={(note) => void runtime.destroy(note)}
          />
        )}
        {editorVisible && statusText && (
          <div class="status-line" role="status" aria-live="polite">
            {statusText}
          </div>
        )}
      </main>
      {palette && <Palette snippets={snippetState.enabled} onRun={runSnippet} onClose={closePalette} />}
      {liveSendText !== null && liveSend && (
        <LiveSendPicker runtime={liveSend.runtime} text={liveSendText} onClose={closeLiveSendPicker} />
      )}
      {settingsOpen && (
        <SettingsDialog
          preferences={preferences}
          snippets={snippets}
          scripts={scripts}
          shortcuts={shortcuts}
          {...(cloud ? { cloud, features: cloud.features } : {})}
          {...(liveSend ? { liveSend: liveSend.runtime, liveSendRequests: friendRequestViews } : {})}
          onRestoreDefaults={restoreDefaults}
          onClose={closeSettings}
        />
      )}
      {cloud && <CompatibilityWatch cloud={cloud} />}
      <ToastHost surface="app" />
      <ResizeEdges windowOps={bridge.window} />
    </div>
  );
}
