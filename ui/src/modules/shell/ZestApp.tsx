import { useCallback, useEffect, useLayoutEffect, useMemo, useState, useSyncExternalStore } from 'preact/compat';
import type { ZestBridge } from '../../platform/bridge';
import type { PreferenceRuntime } from '../settings';
import { EditorPane } from '../editor';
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
import type { PadController } from './padController';
import { ResizeEdges } from './ResizeEdges';
import { selectionStatus, STATUS_ERROR_DURATION, type StatusLine } from './statusLine';
import { TabStrip } from './TabStrip';
import { hostDrawsWindowButtons, TitleBar } from './TitleBar';

export type AppPane = 'editor' | 'library' | 'recycle' | 'live-send';

export const PERSISTENCE_TOAST_ID = 'local-persistence-failure';
export const LOAD_TOAST_ID = 'local-load-failure';
export const REPAIRED_TOAST_ID = 'highlights-repaired';
export const HIGHLIGHTS_REPAIRED_MESSAGE = 'Some highlights could not be read and were removed.';
/** Long enough to be read: it tells of colouring that is gone for good. */
const REPAIRED_TOAST_DURATION = 8_000;

export interface ZestAppProps {
  bridge: ZestBridge;
  runtime: WorkspaceRuntime;
  snippets: SnippetRuntime;
  preferences: PreferenceRuntime;
  pad: PadController;
  status: StatusLine;
  platformText?: string;
}

const nextFrame = (work: () => void) => requestAnimationFrame(() => work());

export function ZestApp({
  bridge,
  runtime,
  snippets,
  preferences,
  pad,
  status,
  platformText = navigator.platform,
}: ZestAppProps) {
  const snapshot = useSyncExternalStore(runtime.subscribe, runtime.getSnapshot);
  const snippetState = useSyncExternalStore(snippets.subscribe, snippets.getSnapshot);
  const [palette, setPalette] = useState<CapturedRange | null>(null);
  const prefs = useSyncExternalStore(preferences.subscribe, preferences.getState);
  const appearance = prefs.appearance;
  const statusText = useSyncExternalStore(status.subscribe, () => status.text);
  const [pane, setPane] = useState<AppPane>('editor');

  const editorVisible = pane === 'editor';
  // Before paint, in the same commit that mounts the editor: text queued for it is handed
  // over only once the runtime knows the editor pane shows.
  useLayoutEffect(() => runtime.setEditorVisible(editorVisible), [runtime, editorVisible]);

  const showEditor = useCallback(() => {
    setPane('editor');
    nextFrame(() => runtime.focusEditor());
  }, [runtime]);

  // The editor takes the focus while the palette's field still has it, so no key typed right
  // after a run falls between the two.
  const closePalette = useCallback(() => {
    runtime.focusEditor();
    setPalette(null);
  }, [runtime]);

  const openPalette = () => {
    if (!snippetState.ready || !editorVisible) return;
    const captured = snippets.capture();
    if (captured) setPalette(captured);
  };

  const runSnippet = useCallback(
    (snippet: Snippet) => {
      if (!palette) return;
      closePalette();
      void snippets.run(snippet, palette);
    },
    [palette, snippets, closePalette],
  );

  // The palette's chord until the shortcut settings take it over.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.code !== 'KeyK' || !event.ctrlKey || event.shiftKey || event.altKey || event.metaKey) return;
      event.preventDefault();
      event.stopPropagation();
      if (palette) closePalette();
      else openPalette();
    };
    document.addEventListener('keydown', onKey, true);
    return () => document.removeEventListener('keydown', onKey, true);
  });

  const openPane = (target: Exclude<AppPane, 'editor'>) => {
    if (target === 'live-send') return; // Live Send is not available in this build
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

  const restore = async (note: ZestNote) => {
    if (await runtime.restore(note)) showEditor();
    else status.flash('Could not open the note', STATUS_ERROR_DURATION);
  };

  // "pad-opened": overlays close and the keyboard goes back to the editor when it shows; the
  // library and the recycle bin stay as the user left them, search and all.
  useEffect(() => {
    pad.setOpenedHandler(() => {
      setPalette(null);
      nextFrame(() => runtime.focusEditor());
    });
    return () => pad.setOpenedHandler(null);
  }, [pad, runtime]);

  // Nothing in the pad moves focus with Tab, and nothing types a tab character.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Tab') event.preventDefault();
    };
    document.addEventListener('keydown', onKey, true);
    return () => document.removeEventListener('keydown', onKey, true);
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
        liveSendAvailable: false,
        settingsAvailable: false,
        liveSendUnread: 0,
      }),
    [appearance.titlebarActionOrder, appearance.titlebarCollapsedCount, appearance.alwaysOnTop],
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
      <ToastHost surface="app" />
      <ResizeEdges windowOps={bridge.window} />
    </div>
  );
}
