import { type CloudSlice, createCloudSlice } from './cloudSlice';
import { createHotkeysSlice, type HotkeysSlice } from './hotkeysSlice';
import { createLiveSendSlice, type LiveSendSlice } from './liveSendSlice';
import { createNetworkDebugSlice, type NetworkDebugSlice } from './networkDebugSlice';
import { createPreferencesSlice, type PreferencesSlice } from './preferencesSlice';
import { createResetSlice, type ResetSlice } from './resetSlice';
import { createScriptsSlice, type ScriptsSlice } from './scriptsSlice';
import { createSnippetsSlice, type SnippetsSlice } from './snippetsSlice';
import type { BridgeTransport } from './transport';
import { createWindowSlice, type WindowSlice } from './windowSlice';
import { createWorkspaceSlice, type WorkspaceSlice } from './workspaceSlice';

/** The page's only way to the native core: typed operations over named commands. */
export interface ZestBridge {
  workspace: WorkspaceSlice;
  window: WindowSlice;
  hotkeys: HotkeysSlice;
  scripts: ScriptsSlice;
  cloud: CloudSlice;
  snippets: SnippetsSlice;
  preferences: PreferencesSlice;
  liveSend: LiveSendSlice;
  networkDebug: NetworkDebugSlice;
  reset: ResetSlice;
  /**
   * Tells the native core that the page listens, so it may deliver the events it held back.
   * Waits first for every subscription made so far to be confirmed: on a host whose listen is
   * a round trip, an event sent before that would find no listener and be lost.
   */
  ready(): Promise<void>;
}

export function createZestBridge(transport: BridgeTransport): ZestBridge {
  const pending = new Set<Promise<void>>();
  const track = (confirmed: Promise<void>) => {
    pending.add(confirmed);
    void confirmed.finally(() => pending.delete(confirmed));
  };

  return {
    workspace: createWorkspaceSlice(transport),
    window: createWindowSlice(transport, track),
    hotkeys: createHotkeysSlice(transport),
    scripts: createScriptsSlice(transport),
    cloud: createCloudSlice(transport),
    snippets: createSnippetsSlice(transport),
    preferences: createPreferencesSlice(transport),
    liveSend: createLiveSendSlice(transport),
    networkDebug: createNetworkDebugSlice(transport, track),
    reset: createResetSlice(transport),
    async ready() {
      await Promise.all(pending);
      await transport.host('ready');
    },
  };
}
