import type { RepairedRows, WorkspaceSlice } from '../platform/workspaceSlice';
import { deferred } from './fakeTransport';
import type { ZestNote } from '../model/notes';

type Gate = ReturnType<typeof deferred<void>>;
import type { ZestWorkspace } from '../model/workspace';

type Answer<T> = T | Error | Rejection;

/** A queued answer that rejects with any reason, as the bridge may reject with a bare string. */
export class Rejection {
  constructor(readonly reason: unknown) {}
}

/**
 * A workspace slice for tests. Answers are queued per command; with none queued, reads answer
 * what is stored and writes succeed and store. `hold` makes the next call of a command wait
 * until the test releases it. Every write is recorded as a JSON copy taken at call time.
 */
export class FakeSlice implements WorkspaceSlice {
  storedWorkspace: ZestWorkspace;
  storedNotes: ZestNote[];
  readonly calls: string[] = [];
  readonly workspaceWrites: ZestWorkspace[] = [];
  readonly noteWrites: ZestNote[][] = [];
  private readonly answers = new Map<string, Answer<unknown>[]>();
  private readonly holds = new Map<string, Gate[]>();
  inFlight = 0;
  maxInFlight = 0;
  /** Rows every read names as repaired, as the core does for highlights it could not read. */
  readonly repaired: { workspace: string[]; notes: string[] } = { workspace: [], notes: [] };

  constructor(workspace: ZestWorkspace, notes: ZestNote[] = []) {
    this.storedWorkspace = workspace;
    this.storedNotes = notes;
  }

  /** Queues the answer (or failure) of the next call of `cmd`. */
  answer(cmd: 'get_workspace' | 'get_notes' | 'set_workspace' | 'set_notes', ...values: Answer<unknown>[]): this {
    this.answers.set(cmd, [...(this.answers.get(cmd) ?? []), ...values]);
    return this;
  }

  /** Makes the next call of `cmd` wait; answers the release. */
  hold(cmd: string): () => Promise<void> {
    const gate: Gate = deferred();
    this.holds.set(cmd, [...(this.holds.get(cmd) ?? []), gate]);
    return async () => {
      gate.resolve();
      for (let i = 0; i < 20; i += 1) await Promise.resolve();
    };
  }

  count(cmd: string): number {
    return this.calls.filter((c) => c === cmd).length;
  }

  private async call<T>(cmd: string, fallback: () => T): Promise<T> {
    this.calls.push(cmd);
    this.inFlight += 1;
    this.maxInFlight = Math.max(this.maxInFlight, this.inFlight);
    try {
      const gate = this.holds.get(cmd)?.shift();
      if (gate) await gate.promise;
      const queued = this.answers.get(cmd)?.shift();
      if (queued instanceof Error) throw queued;
      if (queued instanceof Rejection) throw queued.reason;
      return queued === undefined ? fallback() : (queued as T);
    } finally {
      this.inFlight -= 1;
    }
  }

  async getWorkspace(onRepaired?: RepairedRows): Promise<ZestWorkspace> {
    const workspace = await this.call('get_workspace', () => structuredClone(this.storedWorkspace));
    if (this.repaired.workspace.length > 0) onRepaired?.([...this.repaired.workspace]);
    return workspace;
  }

  async getNotes(onRepaired?: RepairedRows): Promise<ZestNote[]> {
    const notes = await this.call('get_notes', () => structuredClone(this.storedNotes));
    if (this.repaired.notes.length > 0) onRepaired?.([...this.repaired.notes]);
    return notes;
  }

  setWorkspace(workspace: ZestWorkspace): Promise<boolean> {
    const copy = JSON.parse(JSON.stringify(workspace)) as ZestWorkspace;
    this.workspaceWrites.push(copy);
    return this.call('set_workspace', () => {
      this.storedWorkspace = copy;
      return true;
    });
  }

  setNotes(notes: ZestNote[]): Promise<boolean> {
    const copy = JSON.parse(JSON.stringify(notes)) as ZestNote[];
    this.noteWrites.push(copy);
    return this.call('set_notes', () => {
      this.storedNotes = copy;
      return true;
    });
  }
}
