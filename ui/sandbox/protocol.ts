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

export type RunReply =
  | { id: string; success: true; result: unknown }
  | { id: string; success: false; error: string };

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
