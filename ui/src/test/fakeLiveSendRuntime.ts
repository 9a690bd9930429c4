/*
 * A Live Send runtime for the picker's and the pane's tests: the test sets the contacts and cards
 * it publishes, and answers every send itself.
 */
import type {
  LiveSendContact,
  LiveSendItem,
  LiveSendRuntime,
  LiveSendSendOutcome,
  LiveSendSnapshot,
} from '../modules/liveSend/types';
import { deferred } from './fakeTransport';

export const liveSendContact = (zestId: string, username: string, online = true): LiveSendContact => ({
  id: zestId,
  name: username,
  username,
  zestId,
  avatar: { hasAvatar: false, contentType: null },
  online,
});

export const liveSendItem = (
  id: string,
  fromUsername: string,
  text = `text of ${id}`,
  receivedAt = 0,
): LiveSendItem => ({
  id,
  fromUserId: 'abc123',
  fromZestId: 'abc123',
  fromName: fromUsername,
  fromUsername,
  fromAvatar: { hasAvatar: false, contentType: null },
  text,
  receivedAt,
});

export interface FakeLiveSendRuntime extends LiveSendRuntime {
  /** Publishes a new snapshot with these members changed. */
  publish(changed: Partial<LiveSendSnapshot>): void;
  sends: { contact: LiveSendContact; text: string; answer: ReturnType<typeof deferred<LiveSendSendOutcome>> }[];
  refreshes: number;
  /** "dismiss:m1", "clear", in the order they came. */
  calls: string[];
}

export function fakeLiveSendRuntime(initial: Partial<LiveSendSnapshot> = {}): FakeLiveSendRuntime {
  let snapshot: LiveSendSnapshot = {
    runtimeEnabled: true,
    runtimeEpoch: 1,
    unreadCount: 0,
    pickerContacts: [],
    paneItems: [],
    settings: undefined,
    ...initial,
  };
  const listeners = new Set<() => void>();
  const publish = (changed: Partial<LiveSendSnapshot>) => {
    snapshot = { ...snapshot, ...changed };
    for (const listener of listeners) listener();
  };
  const runtime: FakeLiveSendRuntime = {
    publish,
    sends: [],
    refreshes: 0,
    calls: [],
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    getSnapshot: () => snapshot,
    openPane: () => true,
    send(contact, text) {
      const answer = deferred<LiveSendSendOutcome>();
      runtime.sends.push({ contact, text, answer });
      return answer.promise;
    },
    dismiss(id) {
      runtime.calls.push(`dismiss:${id}`);
      publish({ paneItems: snapshot.paneItems.filter((item) => item.id !== id) });
    },
    clear() {
      runtime.calls.push('clear');
      publish({ paneItems: [] });
    },
    refreshDirectory() {
      runtime.refreshes += 1;
      return Promise.resolve();
    },
    pickerAvatar: () => null,
    paneAvatar: () => null,
    dispose: () => undefined,
  };
  return runtime;
}
