/*
 * The owner of the open tabs. It keeps one authoritative copy of the workspace (the latest
 * copy), applies every tab operation and editor change to it at once, and writes it back
 * through a coalescing save queue. Views read it through `subscribe` / `getSnapshot`.
 *
 * Redraws: operations replace the latest copy and notify subscribers. Editor changes replace
 * it too (tabs are never mutated in place) but notify nobody, so typing does not redraw the
 * tab strip. They arrive as readers and are read only when something needs the text (a
 * snapshot, an operation, a write): copying a large tab out of the editor on every keystroke
 * would cost more than the keystroke. `getSnapshot` reads them first, so whatever renders next
 * (an editor made when the pane returns, for instance) never starts from an older text.
 *
 * Before the first successful load nothing may change or write the workspace: a write then
 * would replace the stored tabs with whatever the page made up.
 */
import type { HighlightMark } from '../../model/highlights';
import { normalizeHighlights } from '../../model/highlights';
import type { EditorContentReader, EditorController, EditorRange, HighlightResult } from '../editor/types';
import { splitLibraryNotes } from '../library/lists';
import {
  createLocalNotes,
  type LocalNotes,
  type PersistenceKind,
  type PersistenceReporter,
} from '../library/localNotes';
import { noteFromClosingTab, type ZestNote } from '../../model/notes';
import type { WorkspaceSlice } from '../../platform/workspaceSlice';
import { normalizeTitle } from '../../model/normalizeWorkspace';
import { WorkspaceSaveQueue } from './saveQueue';
import { emptyTab, highlightsEqual, reorderedTabs, sameTabSnapshot, withoutTab } from './tabs';
import type { ZestTab, ZestWorkspace } from '../../model/workspace';
import { createListeners } from '../../model/listeners';

/** A burst of changes is written once, this long after the last of them. */
export const SAVE_DELAY_MS = 400;

export const LOAD_FAILED_MESSAGE = 'The stored tabs could not be read.';

export interface WorkspaceSnapshot {
  /** True once the workspace and the notes have loaded together. */
  ready: boolean;
  /** Why the last load failed; null while none failed or once one succeeded. */
  loadError: string | null;
  /** The latest copy; null until loaded. Treat as read-only. */
  workspace: ZestWorkspace | null;
  /** Live notes that are not open as a tab. */
  libraryNotes: ZestNote[];
  recycleNotes: ZestNote[];
  /** A workspace or library write failed and no later one succeeded. */
  persistenceFailed: boolean;
  /** The load found highlights it could not read; they were dropped and the rest kept. */
  highlightsRepaired: boolean;
}

export interface WorkspaceRuntimeOptions {
  bridge: { workspace: WorkspaceSlice };
  /** The notes store; by default one over the same slice. */
  notes?: LocalNotes;
  now?: () => number;
  setTimeout?: (callback: () => void, ms: number) => unknown;
  clearTimeout?: (handle: unknown) => void;
  requestFrame?: (callback: () => void) => void;
  /**
   * False while a local data reset runs: no operation changes the tabs or the notes then, and
   * nothing but the reset's own `quiesce` writes, or the wiped stores would get the old tabs back.
   */
  canMutateLocalData?: () => boolean;
}

export interface WorkspaceRuntime {
  subscribe(listener: () => void): () => void;
  getSnapshot(): WorkspaceSnapshot;
  /** Loads workspace and notes; started by the runtime itself, call again to retry a failed load. */
  load(): Promise<void>;

  /** Answers the new tab's id, or null when nothing may change. */
  create(): string | null;
  activate(id: string): boolean;
  reorder(ids: readonly string[]): void;
  rename(id: string, title: string): void;
  cycle(direction: -1 | 1): void;
  /** Settles when the close is done or abandoned; never rejects. */
  close(id: string): Promise<void>;

  /** Opens a library note or brings one back from the recycle bin as the active tab. */
  restore(note: ZestNote): Promise<boolean>;
  trash(note: ZestNote): Promise<void>;
  destroy(note: ZestNote): Promise<void>;

  attachEditor(controller: EditorController): void;
  detachEditor(controller: EditorController): void;
  setEditorVisible(visible: boolean): void;
  focusEditor(): void;
  highlight(): Promise<HighlightResult | null>;
  runRange(): EditorRange | null;
  selectedRange(): EditorRange | null;
  /** False when no editor is attached. */
  replace(range: EditorRange, text: string): boolean;
  /** True when the caller must show the editor pane first; the text follows once it attaches. */
  appendWhenReady(text: string): boolean;
  /** A change in the editor, read when its text is needed; the save timer starts again. */
  editorChange(tabId: string, read: EditorContentReader): void;

  /** Takes the active tab from the editor, redraws and writes at once. */
  saveActive(): Promise<void>;
  /** For visibility changes, page hide and blur: takes the active tab from the editor and writes. */
  flushFromEditor(): Promise<void>;
  /** Writes again whatever failed: the workspace, the notes, or both. */
  retry(): Promise<void>;
  /** Settles every library task and writes the workspace, before a local reset. */
  quiesce(): Promise<void>;
  dispose(): void;
}

const ignore = () => undefined;

function describeLoadError(error: unknown): string {
  const text = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return text.trim() || LOAD_FAILED_MESSAGE;
}

export function createWorkspaceRuntime(options: WorkspaceRuntimeOptions): WorkspaceRuntime {
  const slice = options.bridge.workspace;
  const now = options.now ?? Date.now;
  const canMutateLocalData = options.canMutateLocalData ?? (() => true);
  // Looked up when used, so a fake clock installed after creation still applies.
  const setTimer = options.setTimeout ?? ((callback, ms) => globalThis.setTimeout(callback, ms));
  const clearTimer =
    options.clearTimeout ?? ((handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>));
  const requestFrame =
    options.requestFrame ??
    ((callback) => {
      if (typeof globalThis.requestAnimationFrame === 'function') globalThis.requestAnimationFrame(() => callback());
      else setTimer(callback, 0);
    });

  const failures: Record<PersistenceKind, boolean> = { workspace: false, library: false };
  const reporter: PersistenceReporter = {
    onFailure: (kind) => setFailed(kind, true),
    onSuccess: (kind) => setFailed(kind, false),
  };
  const notes = options.notes ?? createLocalNotes(slice, { now });
  const stopObserving = notes.observe(reporter);
  const queue = new WorkspaceSaveQueue((workspace) => slice.setWorkspace(workspace), reporter);

  let latest: ZestWorkspace | null = null;
  let allNotes: ZestNote[] = [];
  let ready = false;
  let highlightsRepaired = false;
  let loadError: string | null = null;
  let loading: Promise<void> | null = null;
  let disposed = false;

  /** Whether the latest copy holds changes not yet handed to the save queue. */
  let dirty = false;
  let saveTimer: unknown;
  /** Editor changes not yet read into the latest copy, by tab; a later change replaces an earlier one. */
  const unread = new Map<string, EditorContentReader>();

  let editor: EditorController | null = null;
  let editorVisible = true;
  const appendQueue: string[] = [];
  const pendingCloses = new Set<string>();
  const tasks = new Set<Promise<unknown>>();

  const listeners = createListeners();
  let snapshot: WorkspaceSnapshot = build();

  function build(): WorkspaceSnapshot {
    const lists = splitLibraryNotes(allNotes, latest?.tabs.map((tab) => tab.id) ?? []);
    return {
      ready,
      loadError,
      workspace: latest,
      libraryNotes: lists.library,
      recycleNotes: lists.recycle,
      persistenceFailed: failures.workspace || failures.library,
      highlightsRepaired,
    };
  }

  function publish() {
    settle();
    snapshot = build();
    listeners.notify();
  }

  function setFailed(kind: PersistenceKind, failed: boolean) {
    if (failures[kind] === failed) return;
    failures[kind] = failed;
    publish();
  }

  /** Every operation starts here, so it works on a copy that holds the editor's latest text. */
  const canChange = (): boolean => {
    if (disposed || latest === null || !canMutateLocalData()) return false;
    settle();
    return true;
  };

  const track = <T>(task: Promise<T>): Promise<T> => {
    tasks.add(task);
    void task.then(
      () => tasks.delete(task),
      () => tasks.delete(task),
    );
    return task;
  };

  // ---- saving -------------------------------------------------------------------------

  function cancelTimer() {
    if (saveTimer !== undefined) clearTimer(saveTimer);
    saveTimer = undefined;
  }

  /** (Re)starts the coalescing timer; the write happens only if something changed by then. */
  function startTimer() {
    cancelTimer();
    if (disposed) return;
    saveTimer = setTimer(() => {
      saveTimer = undefined;
      if (!canMutateLocalData()) return;
      settle();
      if (!latest || !dirty) return;
      dirty = false;
      queue.request(latest).catch(ignore);
    }, SAVE_DELAY_MS);
  }

  function scheduleSave() {
    dirty = true;
    startTimer();
  }

  /** Errors are left to the failure flag. */
  function flush(): Promise<void> {
    cancelTimer();
    settle();
    if (!latest) return Promise.resolve();
    // Unchanged since the last hand-over: that copy is stored, in flight, pending or failed,
    // and a flush without a workspace covers each case without writing the same state twice.
    const done = dirty ? queue.flush(latest) : queue.flush();
    dirty = false;
    return done.catch(ignore);
  }

  function commit(next: ZestWorkspace) {
    latest = next;
    publish();
    scheduleSave();
  }

  // ---- editor content -------------------------------------------------------------------

  /** Reads the editor's unread changes into the latest copy; the timer that is running writes them. */
  function settle() {
    if (unread.size === 0) return;
    const reads = [...unread];
    unread.clear();
    for (const [tabId, read] of reads) {
      const { text, highlights } = read();
      if (acceptChange(tabId, text, highlights)) dirty = true;
    }
  }

  /** Takes a change into the latest copy without a redraw or a write; false when it changes nothing. */
  function acceptChange(tabId: string, text: string, highlights: HighlightMark[]): boolean {
    if (!latest) return false;
    const index = latest.tabs.findIndex((tab) => tab.id === tabId);
    if (index < 0) return false;
    const tab = latest.tabs[index]!;
    // Only whole, in-range offsets: one bad mark makes the native core refuse every later save.
    const marks = normalizeHighlights(highlights, text.length);
    if (tab.document === text && highlightsEqual(tab.highlights, marks)) return false;
    const tabs = latest.tabs.slice();
    tabs[index] = { ...tab, document: text, highlights: marks };
    latest = { ...latest, tabs };
    return true;
  }

  /** The attached editor shows the active tab; read it into the latest copy. */
  function takeFromEditor(): boolean {
    if (!latest) return false;
    if (editor) unread.delete(latest.activeTabId);
    settle();
    if (!editor) return false;
    const changed = acceptChange(latest.activeTabId, editor.document(), editor.highlights());
    if (changed) scheduleSave();
    return changed;
  }

  /**
   * Appends the queued texts a micro-task later, once the view has finished the commit that
   * attaches the editor and shows its pane, if both still hold then.
   */
  function handOverQueued() {
    const controller = editor;
    if (!controller || appendQueue.length === 0) return;
    queueMicrotask(() => {
      if (editor !== controller || !editorVisible) return;
      for (const text of appendQueue.splice(0)) controller.append(text);
    });
  }

  // ---- library --------------------------------------------------------------------------

  async function refreshLibrary() {
    try {
      allNotes = await notes.list();
    } catch {
      return; // The library flag already tells the user.
    }
    publish();
  }

  /** Writes the note list that last failed again (or loads it, when it never loaded). */
  function retryLibrary(): Promise<void> {
    return track(
      notes.retry().then((list) => {
        allNotes = list;
        publish();
      }, ignore),
    );
  }

  function removeTab(id: string) {
    if (!latest) return;
    commit(withoutTab(latest, id));
    requestFrame(() => {
      if (!editor) return;
      editor.forgetSession(id);
      if (editorVisible) editor.focus();
    });
  }

  // ---- loading --------------------------------------------------------------------------

  function load(): Promise<void> {
    if (ready || disposed) return Promise.resolve();
    if (loading) return loading;
    loading = read();
    return loading;
  }

  async function read(): Promise<void> {
    // The slice reports repairs through callbacks, which flow analysis cannot follow, so the
    // flags live in an object rather than in locals it would take for constant.
    const repaired = { workspace: false, notes: false };
    const [workspace, list] = await Promise.allSettled([
      slice.getWorkspace(() => (repaired.workspace = true)),
      slice.getNotes(() => (repaired.notes = true)),
    ]);
    loading = null;
    if (disposed) return;
    if (workspace.status === 'rejected') {
      loadError = describeLoadError(workspace.reason);
      publish();
      return;
    }
    latest = workspace.value;
    ready = true;
    loadError = null;
    // The tabs never wait for the library: notes that cannot be read cost the library
    // alone, flagged like any library failure, whose Retry reads them again.
    if (list.status === 'fulfilled') allNotes = list.value;
    else failures.library = true;
    highlightsRepaired = repaired.workspace || repaired.notes;
    publish();
    // Write back what was read, so the dropped highlights are gone from storage too and the
    // next start reads every row whole.
    if (repaired.workspace) scheduleSave();
    if (repaired.notes && list.status === 'fulfilled') void track(notes.rewrite().catch(ignore));
  }

  const runtime: WorkspaceRuntime = {
    subscribe: (listener) => listeners.add(listener),

    getSnapshot() {
      settle();
      if (snapshot.workspace !== latest) snapshot = { ...snapshot, workspace: latest };
      return snapshot;
    },

    load,

    create() {
      if (!canChange()) return null;
      const tab = emptyTab();
      commit({ tabs: [...latest!.tabs, tab], activeTabId: tab.id });
      return tab.id;
    },

    activate(id) {
      if (!canChange()) return false;
      if (!latest!.tabs.some((tab) => tab.id === id)) return false;
      if (latest!.activeTabId !== id) commit({ ...latest!, activeTabId: id });
      return true;
    },

    reorder(ids) {
      if (!canChange()) return;
      const tabs = reorderedTabs(latest!, ids);
      if (!tabs || tabs.every((tab, i) => tab === latest!.tabs[i])) return;
      commit({ ...latest!, tabs });
    },

    rename(id, title) {
      if (!canChange()) return;
      const name = normalizeTitle(title);
      const tab = latest!.tabs.find((t) => t.id === id);
      if (!tab || tab.title === name) return;
      commit({ ...latest!, tabs: latest!.tabs.map((t) => (t === tab ? { ...t, title: name } : t)) });
    },

    cycle(direction) {
      if (!canChange()) return;
      const { tabs, activeTabId } = latest!;
      if (tabs.length < 2) return;
      const step = direction < 0 ? -1 : 1;
      const index = tabs.findIndex((tab) => tab.id === activeTabId);
      const next = (((index + step) % tabs.length) + tabs.length) % tabs.length;
      commit({ tabs, activeTabId: tabs[next]!.id });
    },

    close(id) {
      if (!canChange()) return Promise.resolve();
      if (id === latest!.activeTabId) takeFromEditor();
      const tab = latest!.tabs.find((t) => t.id === id);
      if (!tab) return Promise.resolve();
      const note = noteFromClosingTab(tab, now());
      if (!note) {
        removeTab(id);
        return Promise.resolve();
      }
      if (pendingCloses.has(id)) return Promise.resolve();
      pendingCloses.add(id);
      const before: ZestTab = { ...tab, highlights: tab.highlights.slice() };
      return track(
        (async () => {
          try {
            await notes.upsert(note);
            await refreshLibrary();
            if (disposed) return;
            settle();
            const current = latest?.tabs.find((t) => t.id === id);
            // Typed into while the note was written: the note stays, and so does the tab.
            if (!current || !sameTabSnapshot(current, before)) return;
            removeTab(id);
            await flush();
          } catch {
            // The library flag reports a failed write; the tab stays open.
          } finally {
            pendingCloses.delete(id);
          }
        })(),
      );
    },

    restore(note) {
      if (!canChange()) return Promise.resolve(false);
      return track(
        (async () => {
          try {
            await notes.upsert({
              id: note.id,
              title: note.title,
              document: note.document,
              highlights: note.highlights,
              updatedAt: note.updatedAt,
            });
          } catch {
            return false;
          }
          if (!latest || disposed) return false;
          settle();
          const tab: ZestTab = {
            id: note.id,
            title: normalizeTitle(note.title),
            document: note.document,
            highlights: normalizeHighlights(note.highlights, note.document.length),
          };
          const open = latest.tabs.some((t) => t.id === tab.id);
          const tabs = open ? latest.tabs.map((t) => (t.id === tab.id ? tab : t)) : [...latest.tabs, tab];
          commit({ tabs, activeTabId: tab.id });
          await Promise.all([flush(), refreshLibrary()]);
          return true;
        })(),
      );
    },

    trash(note) {
      if (!canChange()) return Promise.resolve();
      return track(notes.trash(note).catch(ignore).then(refreshLibrary));
    },

    destroy(note) {
      if (!canChange()) return Promise.resolve();
      return track(notes.destroy(note.id).catch(ignore).then(refreshLibrary));
    },

    attachEditor(controller) {
      editor = controller;
      handOverQueued();
    },

    detachEditor(controller) {
      if (editor === controller) editor = null;
    },

    setEditorVisible(visible) {
      editorVisible = visible;
      // The view may say the pane shows only after the new editor attached.
      if (visible) handOverQueued();
    },

    focusEditor() {
      if (editorVisible) editor?.focus();
    },

    highlight() {
      if (!editorVisible || !editor) return Promise.resolve(null);
      return editor.highlight();
    },

    runRange: () => editor?.runRange() ?? null,
    selectedRange: () => editor?.selectedRange() ?? null,

    replace(range, text) {
      if (!editor) return false;
      editor.replace(range, text);
      return true;
    },

    appendWhenReady(text) {
      if (editorVisible && editor) {
        editor.append(text);
        return false;
      }
      appendQueue.push(text);
      // The editor is on its way; it takes the queue when it attaches.
      if (editorVisible) return false;
      if (!latest) return false;
      editor = null;
      publish();
      return true;
    },

    editorChange(tabId, read) {
      if (disposed || !latest || !canMutateLocalData()) return;
      unread.set(tabId, read);
      startTimer();
    },

    saveActive() {
      if (!canChange()) return Promise.resolve();
      takeFromEditor();
      publish();
      return flush();
    },

    flushFromEditor() {
      if (!canChange()) return Promise.resolve();
      takeFromEditor();
      return flush();
    },

    async retry() {
      if (disposed || !canMutateLocalData()) return;
      const work: Promise<unknown>[] = [];
      settle();
      if (failures.workspace && latest) {
        cancelTimer();
        dirty = false;
        work.push(queue.request(latest).catch(ignore));
      }
      if (failures.library) work.push(retryLibrary());
      await Promise.all(work);
    },

    async quiesce() {
      // Whatever is owed is written before this settles, a note list that failed included:
      // the host quits, or the data is reset, right after.
      do {
        while (tasks.size > 0) await Promise.allSettled([...tasks]);
        await notes.waitForIdle();
        if (failures.library && !disposed) await retryLibrary();
        await flush();
      } while (tasks.size > 0);
    },

    dispose() {
      disposed = true;
      cancelTimer();
      listeners.clear();
      stopObserving();
      editor = null;
    },
  };

  void load();
  return runtime;
}
