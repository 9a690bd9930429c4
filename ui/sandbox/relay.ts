/**
 * The sandbox page's only job: pass run messages from the pad to a fresh Worker and the
 * replies back, and enforce the time limit by terminating the Worker. No script ever runs on
 * the page itself, so the page stays responsive and its message handling cannot be tampered
 * with.
 *
 * One spare Worker is kept started so that a run does not wait for the Worker's start-up.
 */
import {
  PING_TYPE,
  PONG_TYPE,
  RUN_TIME_LIMIT_MS,
  RUNTIME_MISSING_MESSAGE,
  TIMEOUT_MESSAGE,
  UNAVAILABLE_MESSAGE,
  chunkBuffers,
  errorText,
  isRecord,
  isUtf8Chunks,
  scriptText,
  type PongMessage,
  type RunWireMessage,
  type RunWireReply,
} from './protocol';

export interface RelayWorker {
  postMessage(message: unknown, transfer: Transferable[]): void;
  terminate(): void;
  addEventListener(type: 'message', listener: (event: { data: unknown }) => void): void;
  addEventListener(type: 'error', listener: (event: { message?: string; preventDefault?(): void }) => void): void;
}

export interface RelayMessageEvent {
  source: unknown;
  origin: string;
  data: unknown;
}

export interface RelayEnvironment {
  /** The sandbox page's window: where the pad's messages arrive. */
  window: {
    addEventListener(type: 'message', listener: (event: RelayMessageEvent) => void): void;
    removeEventListener(type: 'message', listener: (event: RelayMessageEvent) => void): void;
  };
  /** The pad's window: the only accepted sender and the only receiver. */
  parent: { postMessage(message: unknown, targetOrigin: string, transfer?: Transferable[]): void };
  /** This page's own origin ("null" in the sandboxed frame). */
  ownOrigin: string;
  createWorker(): RelayWorker;
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  limitMs?: number;
}

/** The application scheme the pad is served from, and file: for local debugging. */
const ACCEPTED_ORIGIN_PREFIXES = ['zest:', 'file:'];

export function originAccepted(origin: string, ownOrigin: string): boolean {
  if (origin === '' || origin === 'null' || origin === ownOrigin) return true;
  return ACCEPTED_ORIGIN_PREFIXES.some((prefix) => origin.startsWith(prefix));
}

interface PendingRun {
  worker: RelayWorker;
  timer: unknown;
}

export interface Relay {
  /** Stops listening and terminates every Worker. */
  dispose(): void;
}

export function startRelay(env: RelayEnvironment): Relay {
  const limitMs = env.limitMs ?? RUN_TIME_LIMIT_MS;
  const pending = new Map<string, PendingRun>();
  let spare: RelayWorker | null = null;
  let workerFailure: string | null = null;
  let disposed = false;

  function reply(message: RunWireReply): void {
    env.parent.postMessage(message, '*', 'resultUtf8' in message ? chunkBuffers(message.resultUtf8) : []);
  }

  function pong(): void {
    env.parent.postMessage({ type: PONG_TYPE, zest: workerFailure === null } satisfies PongMessage, '*');
  }

  function finish(id: string, worker: RelayWorker, message: RunWireReply): void {
    const run = pending.get(id);
    if (run?.worker !== worker) return;
    pending.delete(id);
    env.clearTimeout(run.timer);
    worker.terminate();
    reply(message);
    replenish();
  }

  function spawn(): RelayWorker | null {
    try {
      const worker = env.createWorker();
      workerFailure = null;
      return worker;
    } catch (error) {
      workerFailure = errorText(error);
      return null;
    }
  }

  function takeWorker(): RelayWorker | null {
    const worker = spare ?? spawn();
    spare = null;
    return worker;
  }

  // The next spare starts once a run has answered: starting a Worker (parsing its bundle) on
  // the way in would compete with the very run it is meant to speed up.
  function replenish(): void {
    if (disposed || spare) return;
    env.setTimeout(() => {
      if (!disposed && !spare) spare = spawn();
    }, 0);
  }

  function start(message: RunWireMessage): void {
    const { id } = message;
    const worker = takeWorker();
    if (!worker) {
      reply({
        id,
        success: false,
        error: message.mode === 'zest' ? RUNTIME_MISSING_MESSAGE : (workerFailure ?? UNAVAILABLE_MESSAGE),
      });
      return;
    }
    worker.addEventListener('message', (event) => {
      const data = event.data;
      if (!isRecord(data) || data.id !== id) return;
      finish(
        id,
        worker,
        data.success !== true
          ? { id, success: false, error: typeof data.error === 'string' ? data.error : '' }
          : isUtf8Chunks(data.resultUtf8)
            ? { id, success: true, resultUtf8: data.resultUtf8 }
            : { id, success: true, result: data.result },
      );
    });
    worker.addEventListener('error', (event) => {
      // The Worker could not start, or a script threw from a timer: either way this run is over.
      event.preventDefault?.();
      finish(id, worker, { id, success: false, error: event.message || UNAVAILABLE_MESSAGE });
    });
    const timer = env.setTimeout(() => finish(id, worker, { id, success: false, error: TIMEOUT_MESSAGE }), limitMs);
    pending.set(id, { worker, timer });
    worker.postMessage(message, 'inputUtf8' in message ? chunkBuffers(message.inputUtf8) : []);
  }

  function onMessage(event: RelayMessageEvent): void {
    if (event.source !== env.parent) return;
    if (!originAccepted(event.origin, env.ownOrigin)) return;
    const data = event.data;
    if (!isRecord(data)) return;
    if (data.type === PING_TYPE) {
      pong();
      return;
    }
    if (typeof data.id !== 'string' || data.id === '' || data.code === undefined || data.code === null) return;
    // A repeated id would make two replies indistinguishable; the first run keeps it.
    if (pending.has(data.id)) return;
    const id = data.id;
    const code = scriptText(data.code);
    const mode = data.mode === 'zest' ? 'zest' : 'native';
    start(
      isUtf8Chunks(data.inputUtf8)
        ? { id, code, inputUtf8: data.inputUtf8, mode }
        : { id, code, input: scriptText(data.input), mode },
    );
  }

  env.window.addEventListener('message', onMessage);
  spare = spawn();
  // Unasked, so a pad that is already waiting learns of the new frame without a ping round.
  pong();

  return {
    dispose() {
      disposed = true;
      env.window.removeEventListener('message', onMessage);
      for (const run of pending.values()) {
        env.clearTimeout(run.timer);
        run.worker.terminate();
      }
      pending.clear();
      spare?.terminate();
      spare = null;
    },
  };
}
