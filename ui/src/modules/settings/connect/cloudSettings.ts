/*
 * What the Connect tab sees of the pad's cloud: the session's connection state and the actions
 * behind its buttons. The pad builds it once; the tab derives everything it shows from it.
 */
import { createListeners } from '../../../model/listeners';
import type { CloudSessionConnectionState, CloudSessionRuntime } from '../../cloud';
import { type AppCompatibilityRuntime, requireCompatibleApp } from '../../update';

export interface CloudSettingsState {
  connection: CloudSessionConnectionState;
  /** The verified account's Zest ID; null until the service confirmed the key. */
  accountId: string | null;
}

export interface CloudSettingsActions {
  /** Resolves false when the pad could not even try; rejects with the failure. */
  connect(apiKey: string): Promise<boolean>;
  disconnect(): Promise<boolean>;
}

export interface CloudSettings {
  getState(): CloudSettingsState;
  subscribe(listener: () => void): () => void;
  /** Null when this build has no cloud: the tab then offers no key entry. */
  readonly actions: CloudSettingsActions | null;
}

export interface CloudSettingsOptions {
  session: Pick<CloudSessionRuntime, 'getState' | 'subscribe' | 'connect' | 'disconnect'>;
  compatibility: Pick<AppCompatibilityRuntime, 'refresh'>;
  /** The pad has cloud features (a sync category this build offers); without, nothing connects. */
  enabled: boolean;
}

/** One task turn: lets what the session announced settle before the caller goes on. */
const taskTurn = () =>
  new Promise<void>((resolve) => {
    setTimeout(resolve, 0);
  });

export function createCloudSettings({ session, compatibility, enabled }: CloudSettingsOptions): CloudSettings {
  const listeners = createListeners();
  const read = (): CloudSettingsState => {
    const { connectionState, accountId } = session.getState();
    return { connection: connectionState, accountId };
  };
  let state = read();
  session.subscribe(() => {
    const next = read();
    if (next.connection === state.connection && next.accountId === state.accountId) return;
    state = next;
    listeners.notify();
  });

  const actions: CloudSettingsActions = {
    async connect(apiKey) {
      // A release the service no longer serves must not send the key at all.
      await requireCompatibleApp(compatibility);
      await session.connect(apiKey);
      await taskTurn();
      return true;
    },
    async disconnect() {
      await session.disconnect();
      return true;
    },
  };

  return {
    getState: () => state,
    subscribe: (listener) => listeners.add(listener),
    actions: enabled ? actions : null,
  };
}
