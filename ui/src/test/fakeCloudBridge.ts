import type { CloudCredentialStatus, CloudSessionBridge } from '../platform/cloudSlice';
import { deferred } from './fakeTransport';

type Call = ReturnType<typeof deferred<unknown>> & { name: string; args: unknown[] };

/**
 * A cloud session bridge whose every call waits until the test answers it, so tests decide the
 * order in which overlapping operations finish.
 */
export class FakeCloudBridge implements CloudSessionBridge {
  readonly calls: Call[] = [];

  private call<T>(name: string, ...args: unknown[]): Promise<T> {
    const d = deferred<unknown>();
    this.calls.push({ ...d, name, args });
    return d.promise as Promise<T>;
  }

  getCloudCredentialStatus(): Promise<CloudCredentialStatus> {
    return this.call('getCloudCredentialStatus');
  }
  setApiKey(apiKey: string): Promise<{ configured: boolean }> {
    return this.call('setApiKey', apiKey);
  }
  clearApiKey(): Promise<void> {
    return this.call('clearApiKey');
  }
  getCloudIdentity(): Promise<string> {
    return this.call('getCloudIdentity');
  }

  /** The oldest unanswered call of `name`. */
  next(name: string): Call {
    const call = this.calls.find((c) => c.name === name && !this.answered.has(c));
    if (!call) throw new Error(`no pending ${name}`);
    this.answered.add(call);
    return call;
  }
  private readonly answered = new Set<Call>();

  count(name: string): number {
    return this.calls.filter((c) => c.name === name).length;
  }
}

/** The network as the test says it is. */
export class FakeConnectivity {
  online = true;
  private readonly listeners = new Set<() => void>();
  isOnline = () => this.online;
  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  set(online: boolean): void {
    this.online = online;
    for (const listener of [...this.listeners]) listener();
  }
}

/** A repeatable stand-in for Math.random (mulberry32). */
export function seededRandom(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** An in-memory stand-in for local storage. */
export class MemoryStorage {
  readonly items = new Map<string, string>();
  getItem = (key: string) => this.items.get(key) ?? null;
  setItem = (key: string, value: string) => void this.items.set(key, value);
  removeItem = (key: string) => void this.items.delete(key);
}
