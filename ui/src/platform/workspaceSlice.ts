import { normalizeNotes, type ZestNote } from '../model/notes';
import { normalizeWorkspace, repairedRows } from '../model/normalizeWorkspace';
import type { ZestWorkspace } from '../model/workspace';
import { member, outcomeOk } from './answers';
import type { BridgeTransport } from './transport';

/** Told the rows whose unreadable highlights the core dropped from an answer; never with none. */
export type RepairedRows = (rows: string[]) => void;

export interface WorkspaceSlice {
  /** A missing or malformed stored workspace yields a fresh one-tab workspace. Read failures reject. */
  getWorkspace(onRepaired?: RepairedRows): Promise<ZestWorkspace>;
  /** Whether the native core stored it; argument errors reject. */
  setWorkspace(workspace: ZestWorkspace): Promise<boolean>;
  getNotes(onRepaired?: RepairedRows): Promise<ZestNote[]>;
  setNotes(notes: ZestNote[]): Promise<boolean>;
}

function tellRepaired(answer: unknown, onRepaired: RepairedRows | undefined) {
  const rows = repairedRows(member(answer, 'repairedHighlights'));
  if (rows.length > 0) onRepaired?.(rows);
}

export function createWorkspaceSlice(transport: BridgeTransport): WorkspaceSlice {
  return {
    async getWorkspace(onRepaired) {
      const answer = await transport.invoke('get_workspace');
      tellRepaired(answer, onRepaired);
      return normalizeWorkspace(member(answer, 'workspace'));
    },
    async setWorkspace(workspace) {
      return outcomeOk(await transport.invoke('set_workspace', { workspace }));
    },
    async getNotes(onRepaired) {
      const answer = await transport.invoke('get_notes');
      tellRepaired(answer, onRepaired);
      return normalizeNotes(member(answer, 'notes'));
    },
    async setNotes(notes) {
      return outcomeOk(await transport.invoke('set_notes', { notes }));
    },
  };
}
