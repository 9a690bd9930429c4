/*
 * Test doubles for the Connect tab: a cloud session whose state the test sets, and category
 * ports whose every call waits until the test answers it.
 */
import { type CloudCategoryState, IDLE_CLOUD_CATEGORY } from '../model/cloudCategories';
import { createListeners } from '../model/listeners';
import { deferred } from './fakeTransport';
import {
  type CloudSessionConnectionState,
  type CloudSessionState,
  type CloudSessionToken,
  EMPTY_CLOUD_CONNECTION,
} from '../modules/cloud';
import type {
  CloudSettingsOptions,
  PreferenceCategoryPort,
  SnippetCategoryPort,
} from '../modules/settings/connect/cloudSettings';

export const CONNECTED: CloudSessionConnectionState = {
  ...EMPTY_CLOUD_CONNECTION,
  configured: true,
  connected: true,
  phase: 'connected',
};
export const OFFLINE: CloudSessionConnectionState = { ...EMPTY_CLOUD_CONNECTION, configured: true, phase: 'offline' };

export class FakeSession implements Pick<CloudSettingsOptions['session'], keyof CloudSettingsOptions['session']> {
  private readonly listeners = createListeners();
  state: CloudSessionState = {
    connectionState: { ...EMPTY_CLOUD_CONNECTION },
    accountId: null,
    generation: 1,
    settled: true,
  };
  readonly connects: string[] = [];

  getState = () => this.state;
  subscribe = (listener: () => void) => this.listeners.add(listener);
  connect = (apiKey: string) => {
    this.connects.push(apiKey);
    return Promise.resolve();
  };
  disconnect = () => Promise.resolve();
  capture = (): CloudSessionToken | null =>
    this.state.accountId === null ? null : { generation: this.state.generation, accountId: this.state.accountId };
  isCurrent = (token: CloudSessionToken | null | undefined) =>
    token?.generation === this.state.generation && token.accountId === this.state.accountId;

  set(connection: CloudSessionConnectionState, accountId: string | null = connection.configured ? 'abc123' : null) {
    this.state = { ...this.state, connectionState: connection, accountId };
    this.listeners.notify();
  }
  /** Something that must invalidate work in flight, such as another key. */
  bumpGeneration() {
    this.state = { ...this.state, generation: this.state.generation + 1 };
    this.listeners.notify();
  }
}

type PendingCall = ReturnType<typeof deferred<undefined>> & { name: string; args: unknown[] };

class FakePort {
  private readonly listeners = createListeners();
  private readonly answered = new Set<PendingCall>();
  readonly calls: PendingCall[] = [];
  state: CloudCategoryState = IDLE_CLOUD_CATEGORY;
  cleared = 0;

  categoryState = () => this.state;
  subscribe = (listener: () => void) => this.listeners.add(listener);
  clearActionError = () => {
    this.cleared += 1;
  };

  protected call(name: string, ...args: unknown[]): Promise<void> {
    const d = deferred<undefined>();
    this.calls.push({ ...d, name, args });
    return d.promise;
  }

  set(state: Partial<CloudCategoryState>) {
    this.state = { ...this.state, ...state };
    this.listeners.notify();
  }

  /** The oldest unanswered call of `name`. */
  next(name: string): PendingCall {
    const call = this.calls.find((c) => c.name === name && !this.answered.has(c));
    if (!call) throw new Error(`no pending ${name}`);
    this.answered.add(call);
    return call;
  }

  names(): string[] {
    return this.calls.map((c) => c.name);
  }
}

export class FakePreferencePort extends FakePort implements PreferenceCategoryPort {
  ready = true;
  getState = () => ({ ready: this.ready });
  setEnabled = (active: boolean) => this.call('setEnabled', active);
  reconcile = (reuseRecovery: boolean, token: CloudSessionToken) => this.call('reconcile', reuseRecovery, token);
  reconcileCurrentGeneration = () => this.call('reconcileCurrentGeneration');
}

export class FakeSnippetPort extends FakePort implements SnippetCategoryPort {
  categorySwitched = (enabled: boolean) => this.call('categorySwitched', enabled);
  syncNow = (token: CloudSessionToken) => this.call('syncNow', token);
}
