/*
 * Writes the workspace with at most one `set_workspace` in flight. Besides the one being
 * written it holds at most two snapshots: the pending one (the newest state not yet sent) and
 * the failed one (the newest state known not to be stored, kept for a retry). Every snapshot
 * is a deep copy, so later edits of the live workspace never change what is being or will be
 * written. Every caller waits for its own snapshot: a promise settles only once a write that
 * holds it, or a newer state, has landed, or once it is known not to be stored.
 */
import { normalizeHighlights } from '../../model/highlights';
import { LOCAL_SAVE_FAILED, type PersistenceReporter } from '../library/localNotes';
import type { ZestWorkspace } from '../../model/workspace';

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

/** A snapshot and its place in the order of requests: a later one holds everything before it. */
interface Snapshot {
  workspace: ZestWorkspace;
  order: number;
}

interface Waiter {
  order: number;
  resolve(): void;
  reject(reason: unknown): void;
}

export class WorkspaceSaveQueue {
  private pending: Snapshot | null = null;
  private failed: Snapshot | null = null;
  private inFlight: Snapshot | null = null;
  private requested = 0;
  private running = false;
  private waiters: Waiter[] = [];

  constructor(
    private readonly write: (workspace: ZestWorkspace) => Promise<boolean>,
    private readonly reporter: PersistenceReporter = {},
  ) {}

  /** Whether a failed snapshot waits for a retry. */
  get hasFailed(): boolean {
    return this.failed !== null;
  }

  /**
   * Makes `workspace` the next write. Settles once a write holding it (or a newer state) has
   * landed, or fails once it is known not to be stored.
   */
  request(workspace: ZestWorkspace): Promise<void> {
    this.requested += 1;
    this.pending = { workspace: copyWorkspace(workspace), order: this.requested };
    return this.drain();
  }

  /**
   * Like `request`; without a workspace, sends the failed snapshot when nothing newer waits,
   * and settles once everything already requested has landed.
   */
  flush(workspace?: ZestWorkspace): Promise<void> {
    if (workspace) return this.request(workspace);
    if (!this.pending && this.failed) this.pending = this.failed;
    return this.drain();
  }

  /** Sends the failed snapshot again when nothing newer waits. */
  retry(): Promise<void> {
    return this.flush();
  }

  /** Starts writing if need be; settles with the newest snapshot pending or in flight. */
  private drain(): Promise<void> {
    const newest = this.pending ?? this.inFlight;
    if (!newest) return Promise.resolve();
    const done = new Promise<void>((resolve, reject) => {
      this.waiters.push({ order: newest.order, resolve, reject });
    });
    if (!this.running) void this.run();
    return done;
  }

  /** Empties `pending`; a call keeps flow analysis from assuming the awaits above left it empty. */
  private takePending(): Snapshot | null {
    const snapshot = this.pending;
    this.pending = null;
    return snapshot;
  }

  private async run(): Promise<void> {
    this.running = true;
    // The loop's last look at `pending` and the end of `running` happen in one turn, so a
    // request can never slip in between and be left waiting on a drain that is over.
    while (this.pending) {
      const snapshot = this.pending;
      this.pending = null;
      this.inFlight = snapshot;
      let ok = false;
      let error: unknown;
      try {
        ok = await this.write(snapshot.workspace);
        if (!ok) error = new Error(LOCAL_SAVE_FAILED);
      } catch (reason) {
        error = reason;
      }
      this.inFlight = null;
      if (ok) {
        this.failed = null;
        for (const waiter of this.due(snapshot.order)) waiter.resolve();
        this.report(() => this.reporter.onSuccess?.('workspace'));
      } else {
        // What arrived during the write is newer than what failed, so that is what a retry
        // owes; everyone waiting on either is told the save failed.
        this.failed = this.takePending() ?? snapshot;
        for (const waiter of this.due(this.failed.order)) waiter.reject(error);
        this.report(() => this.reporter.onFailure?.('workspace', error));
      }
    }
    this.running = false;
  }

  /** Takes out the waiters whose snapshot is at or before `order`. */
  private due(order: number): Waiter[] {
    const due = this.waiters.filter((waiter) => waiter.order <= order);
    this.waiters = this.waiters.filter((waiter) => waiter.order > order);
    return due;
  }

  /** A reporter that throws must not stop the writes still owed. */
  private report(tell: () => void) {
    try {
      tell();
    } catch (error) {
      queueMicrotask(() => {
        throw error;
      });
    }
  }
}
