/**
 * Messages between the pad page (host), the sandbox page (frame) and the script Worker.
 *
 * Host and frame talk with `postMessage(message, '*')`: the frame has an opaque origin, so
 * neither side can name the other's origin and both recognise the peer by `event.source`.
 *
 *   host -> frame  { type: "corvane-sandbox-ping" }
 *   frame -> host  { type: "corvane-sandbox-pong", zest: boolean }   also sent once, unasked,
 *                                                                    when the frame has started
 *   host -> frame  { id: "run-<uuid>", code: string, input: string, mode: "zest" | "native" }
 *   frame -> host  { id, success: true, result: <any cloneable value> }
 *                | { id, success: false, error: string }
 *
 * A long text travels as its UTF-8 bytes instead, in a list of Uint8Array chunks whose buffers
 * every hop transfers: `inputUtf8` in place of `input`, `resultUtf8` in place of a string
 * `result`. The frame runs on the pad's main thread, so each hop that clones a string of
 * megabytes stalls the pad; transferred buffers cost one encode where the text is made and one
 * decode where it is used, and chunks let the pad spread both over several short tasks.
 *
 * Frame and Worker use the run message and the reply unchanged: the frame only adds the time
 * limit and drops replies it is not waiting for.
 */

export const PING_TYPE = 'corvane-sandbox-ping';
export const PONG_TYPE = 'corvane-sandbox-pong';

export type SnippetMode = 'zest' | 'native';

/** Both the host and the frame stop a run after this long. */
export const RUN_TIME_LIMIT_MS = 5000;

export const TIMEOUT_MESSAGE = 'Execution timed out (Max 5s). Sandbox has been rebooted.';
export const UNAVAILABLE_MESSAGE = 'Snippet sandbox is unavailable';
export const RUNTIME_MISSING_MESSAGE = 'Zest runtime is not loaded';
export const NO_MAIN_MESSAGE = 'Zest script has no main() function';
export const FAILED_WITHOUT_TEXT_MESSAGE = 'Snippet failed';

/**
 * The most a run may return, in UTF-16 units of text (32 Mi, 64 MiB in memory): four times the
 * Base64 of a 10 MB tab, far beyond what a transform of a pad's text needs, and still a text the
 * pad can take in. Past it the Worker fails the run before anything crosses to the pad.
 */
export const MAX_RESULT_LENGTH = 1 << 25;
export const RESULT_TOO_LARGE_MESSAGE = 'The result is too large: a script may return at most 33,554,432 characters';

/** A result carrying this key as a string is a failure with that text, not a value. */
export const SNIPPET_ERROR_KEY = '__snippetError';

export interface SnippetErrorResult {
  [SNIPPET_ERROR_KEY]: string;
}

export interface PingMessage {
  type: typeof PING_TYPE;
}

export interface PongMessage {
  type: typeof PONG_TYPE;
  zest: boolean;
}

export interface RunMessage {
  id: string;
  code: string;
  input: string;
  mode: SnippetMode;
}

/** A run message as it crosses the hops: the input as text, or as UTF-8 chunks. */
export type RunWireMessage = RunMessage | { id: string; code: string; inputUtf8: Uint8Array[]; mode: SnippetMode };

export type RunReply = { id: string; success: true; result: unknown } | { id: string; success: false; error: string };

/** A reply as it crosses the hops: a long text result as UTF-8 chunks. */
export type RunWireReply = RunReply | { id: string; success: true; resultUtf8: Uint8Array[] };

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

export function isSnippetErrorResult(value: unknown): value is SnippetErrorResult {
  return isRecord(value) && !Array.isArray(value) && typeof value[SNIPPET_ERROR_KEY] === 'string';
}

/** The text a thrown value shows: "TypeError: x is not a function" for an Error. */
export function errorText(error: unknown): string {
  try {
    return String(error);
  } catch {
    // Objects without a usable toString (null prototype, throwing toString) still need a message.
    return Object.prototype.toString.call(error);
  }
}

/**
 * Below this many UTF-16 units a text is cloned: up to about a megabyte the clones at every hop
 * cost no more than encoding and decoding do, and a plain string is what every reader of the
 * messages expects.
 */
export const BYTES_FROM_LENGTH = 1 << 20;

/**
 * The most text one encoder or decoder call takes on: a millisecond or two of work, so that the
 * pad can pause between calls.
 */
export const WINDOW = 1 << 20;

/**
 * The largest buffer the encoder allocates. Memory the page had before is cleared when it is
 * allocated, at several milliseconds a megabyte here: a buffer for a whole text of megabytes
 * would stall the pad for tens of milliseconds in one go.
 */
export const CHUNK_BYTES = 2 << 20;

// Bound when the module loads: the Worker encodes a script's result after the script had its
// chance to replace the encoder on the global it shares with this module.
const encoder = new TextEncoder();
const encodeInto = encoder.encodeInto.bind(encoder);
const nativeIsWellFormed = (String.prototype as { isWellFormed?: (this: string) => boolean }).isWellFormed;
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
// eslint-disable-next-line @typescript-eslint/unbound-method -- taken before a script can replace it, and only ever called through .call
const objectTag = Object.prototype.toString;

/**
 * A value a script or the page handed over, as the text JavaScript makes of it; nothing for
 * null and undefined. Scripts pass anything, and the libraries they expect coerce the same way.
 */
export function scriptText(value: unknown): string {
  // eslint-disable-next-line @typescript-eslint/no-base-to-string -- any value a script passes is coerced as JavaScript would
  return value === null || value === undefined ? '' : String(value);
}

function isWellFormed(text: string): boolean {
  return nativeIsWellFormed ? nativeIsWellFormed.call(text) : !LONE_SURROGATE.test(text);
}

function isHighSurrogate(unit: number): boolean {
  return unit >= 0xd800 && unit <= 0xdbff;
}

/**
 * Whether a text travels as UTF-8 chunks. Not when it is short, and not when it holds a lone
 * surrogate: UTF-8 cannot carry one, and a clone keeps the text exactly as the script saw it.
 */
export function travelsAsBytes(text: string): boolean {
  return text.length >= BYTES_FROM_LENGTH && isWellFormed(text);
}

export function isUtf8Chunks(value: unknown): value is Uint8Array[] {
  return Array.isArray(value) && value.every((chunk) => objectTag.call(chunk) === '[object Uint8Array]');
}

/** The buffers to transfer with a message carrying `chunks`; a buffer listed twice fails the post. */
export function chunkBuffers(chunks: readonly Uint8Array[]): ArrayBuffer[] {
  return [...new Set(chunks.map((chunk) => chunk.buffer as ArrayBuffer))];
}

/** Runs a sliced job to its end in one go, where nobody waits for a turn. */
export function runToEnd<T>(job: Generator<void, T, void>): T {
  for (;;) {
    const step = job.next();
    if (step.done) return step.value;
  }
}

/**
 * Encodes a well-formed text to UTF-8 chunks, stopping after every window so that a caller
 * can pause there; the chunks are the generator's return value.
 *
 * As few buffers as possible: every new one is fresh memory, whose first writes cost far more
 * than the encoding. The first is sized for one byte per unit, which fits ASCII exactly, the
 * next ones by the bytes per unit seen so far. `reuse` offers buffers to fill first, such as
 * those a text arrived in. No code point is split across two chunks.
 */
export function* encodeUtf8Slices(
  text: string,
  reuse: readonly ArrayBuffer[] = [],
  window = WINDOW,
  chunkBytes = CHUNK_BYTES,
): Generator<void, Uint8Array[], void> {
  // Four units and four bytes always hold a whole code point, so every call makes progress.
  const spare = reuse.filter((buffer) => buffer.byteLength >= 4);
  const units = Math.max(4, window);
  chunkBytes = Math.max(4, chunkBytes);
  const chunks: Uint8Array[] = [];
  let buffer: Uint8Array | null = null;
  let used = 0;
  let read = 0;
  let written = 0;
  while (read < text.length) {
    if (!buffer || buffer.length - used < 4) {
      if (buffer && used > 0) chunks.push(buffer.subarray(0, used));
      const perUnit = read > 0 ? written / read : 1;
      const wanted = Math.ceil((text.length - read) * perUnit) + 4;
      buffer = new Uint8Array(spare.shift() ?? new ArrayBuffer(Math.min(wanted, chunkBytes)));
      used = 0;
    }
    // Each call sees only its window of the text, never the rest. The window does not end
    // between the halves of a pair: the encoder would first copy it to replace the lone half.
    let end = Math.min(text.length, read + units, read + buffer.length - used);
    if (end < text.length && isHighSurrogate(text.charCodeAt(end - 1))) end -= 1;
    const done = encodeInto(text.slice(read, end), buffer.subarray(used));
    read += done.read;
    written += done.written;
    used += done.written;
    yield;
  }
  if (buffer && used > 0) chunks.push(buffer.subarray(0, used));
  return chunks;
}

/** A decoder for the chunks of one text; with ignoreBOM a leading U+FEFF stays in the text. */
export function utf8Decoder(): TextDecoder {
  return new TextDecoder('utf-8', { ignoreBOM: true });
}

export function encodeUtf8(text: string, reuse?: readonly ArrayBuffer[]): Uint8Array[] {
  return runToEnd(encodeUtf8Slices(text, reuse));
}

export function decodeUtf8(chunks: readonly Uint8Array[]): string {
  const decoder = utf8Decoder();
  // One chunk decodes straight into the text, without pieces to join.
  if (chunks.length === 1) return decoder.decode(chunks[0]);
  const parts = chunks.map((chunk) => decoder.decode(chunk, { stream: true }));
  parts.push(decoder.decode());
  return parts.join('');
}
