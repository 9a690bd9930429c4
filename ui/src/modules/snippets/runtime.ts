import type { EditorRange } from '../editor/types';
import { composeSnippetList, filterEnabledSnippets } from './model';
import type { Snippet } from './types';

/** Where a run reads its text and puts its answer: the workspace runtime in the pad. */
export interface RunTarget {
  /** The editor's run range now, or null when no editor is attached. */
  runRange(): EditorRange | null;
  /** The id of the active tab and its latest text, or null before the workspace loaded. */
  activeTab(): { id: string; document: string } | null;
  /** False when no editor could take the text. */
  replace(range: EditorRange, text: string): boolean;
}

export interface SnippetRunner {
  run(
    code: string,
    input: string,
    mode: Snippet['mode'],
  ): Promise<{ ok: true; text: string } | { ok: false; error: string }>;
}

/** The user's own snippets and switches; empty until they exist. */
export interface LocalScripts {
  disabledIds: readonly string[];
  customScripts: readonly Snippet[];
}

export interface SnippetSnapshot {
  ready: boolean;
  /** Catalogue, bookmarked cloud snippets and custom scripts, merged and sorted. */
  full: Snippet[];
  /** What the palette offers: the full list without the disabled ids. */
  enabled: Snippet[];
}

/** A run range together with the tab it was taken from. */
export interface CapturedRange {
  tabId: string;
  range: EditorRange;
}

export const STALE_RUN_MESSAGE = 'The text changed while the snippet ran, so it was left as it is.';
export const NO_EDITOR_MESSAGE = 'Open a tab to run a snippet.';

export interface SnippetRuntimeOptions {
  catalogue: readonly Snippet[];
  runner: SnippetRunner;
  target: RunTarget;
  /** Shows a failure in the status line. */
  report: (message: string) => void;
  /** Reads the user's scripts and settings; a failure counts as none. */
  loadLocal?: () => Promise<LocalScripts>;
}

export interface SnippetRuntime {
  subscribe(listener: () => void): () => void;
  getSnapshot(): SnippetSnapshot;
  setRemoteBookmarks(snippets: readonly Snippet[]): void;
  clearRemoteBookmarks(): void;
  /** The range a palette run will use, taken when the palette opens; null when there is none. */
  capture(): CapturedRange | null;
  /** Runs a snippet over a captured range; settles when its answer was applied or reported. */
  run(snippet: Snippet, captured: CapturedRange): Promise<void>;
  /** Runs a bound script over the editor's current run range; false when it cannot run. */
  runAssigned(id: string): boolean;
}

export function createSnippetRuntime(options: SnippetRuntimeOptions): SnippetRuntime {
  const { catalogue, runner, target, report } = options;
  const listeners = new Set<() => void>();
  let remote: readonly Snippet[] | null = null;
  let local: LocalScripts = { disabledIds: [], customScripts: [] };
  let snapshot = build(false);

  function build(ready: boolean): SnippetSnapshot {
    const full = composeSnippetList(catalogue, remote, local.customScripts);
    return { ready, full, enabled: filterEnabledSnippets(full, local.disabledIds) };
  }
  const publish = (ready = snapshot.ready) => {
    snapshot = build(ready);
    for (const listener of [...listeners]) listener();
  };

  if (options.loadLocal) {
    options.loadLocal().then(
      (loaded) => {
        local = loaded;
        publish(true);
      },
      () => publish(true),
    );
  } else {
    snapshot = build(true);
  }

  const capture = (): CapturedRange | null => {
    const tab = target.activeTab();
    const range = target.runRange();
    return tab && range ? { tabId: tab.id, range: { ...range } } : null;
  };

  async function run(snippet: Snippet, captured: CapturedRange): Promise<void> {
    const outcome = await runner.run(snippet.snippetContent, captured.range.input, snippet.mode);
    if (!outcome.ok) {
      report(outcome.error);
      return;
    }
    // The run took time: apply the answer only where the text it was computed from still is,
    // never at offsets that now mean something else.
    const tab = target.activeTab();
    const { start, end, input } = captured.range;
    if (tab?.id !== captured.tabId || tab.document.slice(start, end) !== input) {
      report(STALE_RUN_MESSAGE);
      return;
    }
    if (!target.replace(captured.range, outcome.text)) report(NO_EDITOR_MESSAGE);
  }

  return {
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    getSnapshot: () => snapshot,
    setRemoteBookmarks(snippets) {
      remote = [...snippets];
      publish();
    },
    clearRemoteBookmarks() {
      remote = null;
      publish();
    },
    capture,
    run,
    runAssigned(id) {
      const snippet = snapshot.full.find((s) => s.id === id);
      if (!snippet || !snippet.isExecutable || local.disabledIds.includes(id)) return false;
      const captured = capture();
      if (!captured) return false;
      void run(snippet, captured);
      return true;
    },
  };
}
