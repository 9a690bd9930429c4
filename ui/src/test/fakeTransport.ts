import type { BridgeTransport, EventCallback } from '../platform/transport';

interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

interface Listening {
  event: string;
  cb: EventCallback;
  stopCalls: number;
  confirmation: Deferred<() => void>;
  /** Resolves the pending listen, as the host's confirmation would. */
  confirm(): Promise<void>;
  /** Fails the pending listen. */
  refuse(reason: unknown): Promise<void>;
}

/**
 * A transport whose answers and listen confirmations the test controls. Listeners receive
 * emits from the moment listen is called, as the real transport does, so tests can check
 * that the bridge itself mutes a cancelled subscription.
 */
export class FakeTransport implements BridgeTransport {
  readonly invokes: { cmd: string; args: Record<string, unknown> | undefined }[] = [];
  readonly hostCalls: { op: string; args: Record<string, unknown> | undefined }[] = [];
  readonly listenings: Listening[] = [];
  answers = new Map<string, () => Promise<unknown>>();
  hostAnswer: (op: string) => Promise<void> = async () => undefined;

  answer(cmd: string, value: unknown): this {
    this.answers.set(cmd, async () => value);
    return this;
  }

  fail(cmd: string, reason: unknown): this {
    this.answers.set(cmd, async () => {
      throw reason;
    });
    return this;
  }

  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
    this.invokes.push({ cmd, args });
    const answer = this.answers.get(cmd);
    return answer ? answer() : Promise.resolve(null);
  }

  host(op: string, args?: Record<string, unknown>): Promise<void> {
    this.hostCalls.push({ op, args });
    return this.hostAnswer(op);
  }

  listen(event: string, cb: EventCallback): Promise<() => void> {
    const confirmation = deferred<() => void>();
    const entry: Listening = {
      event,
      cb,
      stopCalls: 0,
      confirmation,
      confirm: async () => {
        confirmation.resolve(() => {
          entry.stopCalls += 1;
          this.listenings.splice(this.listenings.indexOf(entry), 1);
        });
        await flush();
      },
      refuse: async (reason) => {
        confirmation.reject(reason);
        await flush();
      },
    };
    this.listenings.push(entry);
    return confirmation.promise;
  }

  emit(event: string, payload?: unknown): void {
    for (const entry of [...this.listenings]) if (entry.event === event) entry.cb(payload);
  }

  listening(event: string): Listening {
    const entry = this.listenings.find((l) => l.event === event);
    if (!entry) throw new Error(`nothing listens to ${event}`);
    return entry;
  }
}

/** Lets every already-settled promise chain run. */
export async function flush(): Promise<void> {
  for (let i = 0; i < 5; i += 1) await Promise.resolve();
}
