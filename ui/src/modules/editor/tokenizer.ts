/**
 * The tokenizer behind the highlight operation, and the worker protocol that serves it.
 *
 * Page → worker: `{ id, text, language? }`. Worker → page: `{ id, ok: true, result }` with the detected
 * language, its relevance and flat tokens, or `{ id, ok: false, error }`. Ids are the page's own
 * counter; an answer with an unknown id is ignored.
 */
import type { FlatToken } from './tokenMarks';

export interface TokenizeResult {
  /** The detected grammar, or "text" when nothing was confident enough. */
  language: string;
  relevance: number;
  /** Offsets into the tokenized text. */
  tokens: FlatToken[];
}

/** Detects the language of `text`, unless `language` names a known grammar to use instead. */
export type Tokenizer = (text: string, language?: string) => Promise<TokenizeResult>;

export interface TokenizeRequest {
  id: number;
  text: string;
  language?: string;
}

export type TokenizeResponse =
  { id: number; ok: true; result: TokenizeResult } | { id: number; ok: false; error: string };

/** What the worker posts is only trusted as far as the id that pairs it with a request. */
function isTokenizeResponse(data: unknown): data is TokenizeResponse {
  return typeof data === 'object' && data !== null && typeof (data as { id?: unknown }).id === 'number';
}

/**
 * Highlighting a megabyte with a known grammar takes about 1.5 s; a request still open long after
 * that is stuck in a pathological grammar path, and the worker is replaced.
 */
export const TOKENIZE_TIMEOUT_MS = 20_000;

const NO_TOKENS: TokenizeResult = { language: 'text', relevance: 0, tokens: [] };

interface PendingRequest {
  resolve(result: TokenizeResult): void;
  timer: ReturnType<typeof setTimeout>;
}

/**
 * A tokenizer that runs the highlighter in a module worker, so detection over a large selection
 * never blocks typing. Failures of any kind (no worker support, a crash, a time-out) yield no
 * tokens rather than an error.
 */
export function createWorkerTokenizer(
  spawn: () => Worker = () => new Worker(new URL('./hljs.worker.ts', import.meta.url), { type: 'module' }),
  timeoutMs = TOKENIZE_TIMEOUT_MS,
): Tokenizer {
  let worker: Worker | null = null;
  let nextId = 1;
  const pending = new Map<number, PendingRequest>();

  const settle = (id: number, result: TokenizeResult) => {
    const request = pending.get(id);
    if (!request) return;
    pending.delete(id);
    clearTimeout(request.timer);
    request.resolve(result);
  };

  const discardWorker = () => {
    worker?.terminate();
    worker = null;
    for (const id of [...pending.keys()]) settle(id, NO_TOKENS);
  };

  const ensureWorker = (): Worker => {
    if (worker) return worker;
    const created = spawn();
    created.addEventListener('message', (event: MessageEvent<unknown>) => {
      const data = event.data;
      if (!isTokenizeResponse(data)) return;
      settle(data.id, data.ok ? data.result : NO_TOKENS);
    });
    created.addEventListener('error', discardWorker);
    created.addEventListener('messageerror', discardWorker);
    worker = created;
    return created;
  };

  return (text, language) =>
    new Promise<TokenizeResult>((resolve) => {
      const id = nextId++;
      const timer = setTimeout(discardWorker, timeoutMs);
      pending.set(id, { resolve, timer });
      try {
        ensureWorker().postMessage((language ? { id, text, language } : { id, text }) satisfies TokenizeRequest);
      } catch {
        discardWorker();
      }
    });
}

let shared: Tokenizer | null = null;

/** One worker for the whole page: the editor is rebuilt on every pane change. */
export function defaultTokenizer(): Tokenizer {
  shared ??= createWorkerTokenizer();
  return shared;
}
