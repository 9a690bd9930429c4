import { normalizeNotes, type ZestNote } from '../modules/library/notes';
import { normalizeWorkspace } from '../modules/workspace/normalizeWorkspace';
import type { ZestWorkspace } from '../modules/workspace/types';
import { member, outcomeOk } from './answers';
import type { BridgeTransport } from './transport';

export interface WorkspaceSlice {
  /** A missing or malformed stored workspace yields a fresh one-tab workspace. Read failures reject. */
  getWorkspace(): Promise<ZestWorkspace>;
  /** Whether the native core stored it; argument errors reject. */
  setWorkspace(workspace: ZestWorkspace): Promise<boolean>;
  getNotes(): Promise<ZestNote[]>;
  setNotes(notes: ZestNote[]): Promise<boolean>;
}

export function createWorkspaceSlice(transport: BridgeTransport): WorkspaceSlice {
  return {
    async getWorkspace() {
      return normalizeWorkspace(member(await transport.invoke('get_workspace'), 'workspace'));
    },
    async setWorkspace(workspace) {
      return outcomeOk(await transport.invoke('set_workspace', { workspace }));
    },
    async getNotes() {
      return normalizeNotes(member(await transport.invoke('get_notes'), 'notes'));
    },
    async setNotes(notes) {
      return outcomeOk(await transport.invoke('set_notes', { notes }));
    },
  };
}
