/*
 * Writes the workspace with at most one `set_workspace` in flight. It holds at most two
 * snapshots: the pending one (the newest state not yet sent) and the failed one (the newest
 * state known not to be stored, kept for a retry). Every snapshot is a deep copy, so later
 * edits of the live workspace never change what is being or will be written.
 */
import { normalizeHighlights } from '../editor/highlights';
import { LOCAL_SAVE_FAILED, type PersistenceReporter } from '../library/localNotes';
import type { ZestWorkspace } from './types';

/**
 * A deep copy. Marks are normalized on the way, because the native core refuses the whole
 * workspace for one fractional or out-of-range offset, and every later save would fail too.
 */
export function copyWorkspace(workspace: ZestWorkspace): ZestWorkspace {
  return {
    activeTabId: workspace.activeTabId,
    tabs: workspace.tabs.map((tab) => ({
      id: tab.id,
      title: tab.title,
      document: tab.document,
      highlights: normalizeHighlights(tab.highlights, tab.document.length),
    })),
  };
}

export class WorkspaceSaveQueue {
  private pending: ZestWorkspace | null = null;
  private failed: ZestWorkspace | null = null;
  private draining: Promise<void> | null = null;

  constructor(
    private readonly write: (workspace: ZestWorkspace) => Promise<boolean>,
    private readonly reporter: PersistenceReporter = {},
  ) {}

  /** Whether a failed snapshot waits for a retry. */
  get hasFailed(): boolean {
    return this.failed !== null;
  }

  /** Makes `workspace` the next write; answers the running drain's completion. */
  request(workspace: ZestWorkspace): Promise<void> {
    this.pending = copyWorkspace(workspace);
    return this.drain();
  }

  /** Like `request`; without a workspace, sends the failed snapshot when nothing newer waits. */
  flush(workspace?: ZestWorkspace): Promise<void> {
    if (workspace) this.pending = copyWorkspace(workspace);
    else if (!this.pending && this.failed) this.pending = this.failed;
    return this.drain();
  }

  /** Sends the failed snapshot again when nothing newer waits. */
  retry(): Promise<void> {
    if (!this.pending && this.failed) this.pending = this.failed;
    if (!this.pending) return this.draining ?? Promise.resolve();
    return this.drain();
  }

  private drain(): Promise<void> {
    if (this.draining) return this.draining;
    if (!this.pending) return Promise.resolve();
    const run = this.run().finally(() => {
      this.draining = null;
      // Something requested after the loop's last look but before it finished.
      if (this.pending) void this.drain().catch(() => undefined);
    });
    this.draining = run;
    return run;
  }

  private async run(): Promise<void> {
    while (this.pending) {
      const snapshot = this.pending;
      this.pending = null;
      try {
        if (!(await this.write(snapshot))) throw new Error(LOCAL_SAVE_FAILED);
      } catch (error) {
        // What arrived during the write is newer than what failed, so that is what a retry owes.
        this.failed = this.pending ?? snapshot;
        this.pending = null;
        this.reporter.onFailure?.('workspace', error);
        throw error;
      }
      this.failed = null;
      this.reporter.onSuccess?.('workspace');
    }
  }
}
