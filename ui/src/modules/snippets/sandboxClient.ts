/**
 * Runs a snippet in the sandbox and turns its answer into the text that replaces the run
 * range. The time limit lives here, on the pad's side, because only the pad can replace a
 * frame that no longer answers at all.
 */
import {
  RUN_TIME_LIMIT_MS,
  SNIPPET_ERROR_KEY,
  TIMEOUT_MESSAGE,
  errorText,
  isSnippetErrorResult,
  type SnippetMode,
} from '../../../sandbox/protocol';
import type { SandboxTransport } from './sandboxTransport';

export type SandboxOutcome = { ok: true; text: string } | { ok: false; error: string };

export interface SandboxClientOptions {
  timeoutMs?: number;
}

/** The text form of a script's result; a snippet-error result throws its message. */
export function resultText(result: unknown): string {
  if (isSnippetErrorResult(result)) throw new Error(result[SNIPPET_ERROR_KEY]);
  if (typeof result === 'object' && result !== null) return JSON.stringify(result, null, 2);
  return String(result);
}

export class SandboxClient {
  private readonly timeoutMs: number;

  constructor(
    private readonly transport: SandboxTransport,
    options: SandboxClientOptions = {},
  ) {
    this.timeoutMs = options.timeoutMs ?? RUN_TIME_LIMIT_MS;
  }

  /** Resolves with the replacement text; rejects with an Error whose message is shown as is. */
  execute(code: string, input: string, mode: SnippetMode): Promise<string> {
    return new Promise<string>((resolve, reject) => {
      let settled = false;
      const timer = setTimeout(() => {
        if (settled) return;
        settled = true;
        this.transport.reset();
        reject(new Error(TIMEOUT_MESSAGE));
      }, this.timeoutMs);
      const settle = (outcome: () => string) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        try {
          resolve(outcome());
        } catch (error) {
          reject(error instanceof Error ? error : new Error(errorText(error)));
        }
      };
      this.transport.run(code, input, mode).then(
        (result) => settle(() => resultText(result)),
        (error: unknown) =>
          settle(() => {
            throw error;
          }),
      );
    });
  }

  /** The same run as `execute`, answered as a value instead of a rejection. */
  async run(code: string, input: string, mode: SnippetMode): Promise<SandboxOutcome> {
    try {
      return { ok: true, text: await this.execute(code, input, mode) };
    } catch (error) {
      return { ok: false, error: error instanceof Error ? error.message : errorText(error) };
    }
  }
}
