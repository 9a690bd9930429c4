/**
 * The pad's side of the sandbox message protocol (see sandbox/protocol.ts): waits for the
 * frame to answer a ping, posts run messages and matches replies by id. The frame has an
 * opaque origin, so messages go out with target "*" and replies are recognised by
 * `event.source` being the frame's window, never by origin.
 */
import {
  FAILED_WITHOUT_TEXT_MESSAGE,
  PING_TYPE,
  PONG_TYPE,
  UNAVAILABLE_MESSAGE,
  chunkBuffers,
  isRecord,
  isUtf8Chunks,
  travelsAsBytes,
  type PingMessage,
  type RunWireMessage,
  type SnippetMode,
} from '../../../sandbox/protocol';
import type { SandboxFrameLike, SandboxFrameSource } from './sandboxFrame';
import { decodeInSlices, encodeInSlices, type SliceOptions } from './textTransfer';

/** How often an unanswered frame is pinged: quick enough that readiness adds no visible delay. */
export const PING_INTERVAL_MS = 50;

export interface SandboxTransport {
  /** Resolves with the script's result, rejects with an Error carrying the failure text. */
  run(code: string, input: string, mode: SnippetMode): Promise<unknown>;
  /** Abandons the frame and everything waiting on it, and asks for a new frame. */
  reset(): void;
}

export interface HostMessageEvent {
  source: unknown;
  data: unknown;
}

export interface HostWindow {
  addEventListener(type: 'message', listener: (event: HostMessageEvent) => void): void;
  removeEventListener(type: 'message', listener: (event: HostMessageEvent) => void): void;
}

export interface TransportOptions {
  /** Where the frame's messages arrive; the page's window by default. */
  host?: HostWindow;
  newRunId?: () => string;
  /** How long texts are cut into slices; the page's clock and message loop by default. */
  slices?: SliceOptions;
}

export function createRunId(): string {
  // randomUUID exists only in secure contexts, which a page served from a custom scheme may not be.
  const crypto = globalThis.crypto as Partial<Crypto> | undefined;
  const uuid = crypto?.randomUUID?.();
  if (uuid) return `run-${uuid}`;
  return `run-${Math.random().toString(36).slice(2)}${Math.random().toString(36).slice(2)}`;
}

interface Readiness {
  frame: SandboxFrameLike;
  promise: Promise<void>;
  stop(): void;
}

export class IframeSandboxTransport implements SandboxTransport {
  private readonly host: HostWindow;
  private readonly newRunId: () => string;
  private readonly slices: SliceOptions;
  private readiness: Readiness | null = null;
  private readonly pendingReplies = new Set<() => void>();

  constructor(
    private readonly frames: SandboxFrameSource,
    options: TransportOptions = {},
  ) {
    this.host = options.host ?? window;
    this.newRunId = options.newRunId ?? createRunId;
    this.slices = options.slices ?? {};
  }

  /** One shared wait per frame; a frame that has answered once stays ready until reset. */
  ready(): Promise<void> {
    const frame = this.frames.current();
    if (!frame) return Promise.resolve();
    if (this.readiness?.frame === frame) return this.readiness.promise;
    this.readiness?.stop();

    let resolve!: () => void;
    const promise = new Promise<void>((r) => (resolve = r));
    const ping = () => frame.contentWindow?.postMessage({ type: PING_TYPE } satisfies PingMessage, '*');
    const onMessage = (event: HostMessageEvent) => {
      if (event.source === null || event.source !== frame.contentWindow) return;
      if (!isRecord(event.data) || event.data.type !== PONG_TYPE) return;
      stop();
      resolve();
    };
    const timer = setInterval(ping, PING_INTERVAL_MS);
    const stop = () => {
      clearInterval(timer);
      this.host.removeEventListener('message', onMessage);
      frame.removeEventListener('load', ping);
    };
    this.host.addEventListener('message', onMessage);
    frame.addEventListener('load', ping);
    this.readiness = { frame, promise, stop };
    ping();
    return promise;
  }

  async run(code: string, input: string, mode: SnippetMode): Promise<unknown> {
    await this.ready();
    // Encoded before the frame is looked up: a reset while encoding means a new frame.
    const inputUtf8 = travelsAsBytes(input) ? await encodeInSlices(input, this.slices) : null;
    const target = this.frames.current()?.contentWindow;
    if (!target) throw new Error(UNAVAILABLE_MESSAGE);
    const id = this.newRunId();

    return new Promise<unknown>((resolve, reject) => {
      const onMessage = (event: HostMessageEvent) => {
        if (event.source !== target) return;
        const data = event.data;
        if (!isRecord(data) || data.id !== id) return;
        drop();
        if (data.success !== true) {
          reject(
            new Error(typeof data.error === 'string' && data.error !== '' ? data.error : FAILED_WITHOUT_TEXT_MESSAGE),
          );
        } else if (isUtf8Chunks(data.resultUtf8)) {
          decodeInSlices(data.resultUtf8, this.slices).then(resolve, reject);
        } else {
          resolve(data.result);
        }
      };
      const drop = () => {
        this.host.removeEventListener('message', onMessage);
        this.pendingReplies.delete(drop);
      };
      this.pendingReplies.add(drop);
      this.host.addEventListener('message', onMessage);
      const message: RunWireMessage = inputUtf8 ? { id, code, inputUtf8, mode } : { id, code, input, mode };
      target.postMessage(message, '*', inputUtf8 ? chunkBuffers(inputUtf8) : []);
    });
  }

  reset(): void {
    this.readiness?.stop();
    this.readiness = null;
    // Runs waiting here now end only by their own time limit; their frame is gone.
    for (const drop of [...this.pendingReplies]) drop();
    this.frames.replace();
  }
}
