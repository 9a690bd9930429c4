/**
 * The script runtime: what the Worker does with one run message. It has no Worker or DOM
 * dependency, so tests run exactly this code in-process.
 *
 * "native" mode: the code is the body of `function (input, snippetError)`; its (awaited) return
 * value is the result. `snippetError(message)` returns a marker object meaning "fail with this".
 *
 * "zest" mode: the code is the body of `function (require)` that defines `main(state)`. `state`
 * exposes the run's text under `text`, `fullText` and `selection`, plus `postError`,
 * `postInfo` and `insert`. `main` is called once and its promise, if any, is not awaited: only
 * what it did synchronously counts.
 */
import { LIBRARY_MODULES, type ModuleFactory, type ModuleRecord } from './libraries';
import {
  MAX_RESULT_LENGTH,
  NO_MAIN_MESSAGE,
  RESULT_TOO_LARGE_MESSAGE,
  RUNTIME_MISSING_MESSAGE,
  SNIPPET_ERROR_KEY,
  chunkBuffers,
  decodeUtf8,
  encodeUtf8,
  errorText,
  isRecord,
  isSnippetErrorResult,
  isUtf8Chunks,
  scriptText,
  travelsAsBytes,
  type RunMessage,
  type RunReply,
  type RunWireReply,
  type SnippetErrorResult,
} from './protocol';

export const RUNTIME_GLOBAL = '__corvaneZest';

/** Assigning any of the three text names stores the value's text form. */
export interface ZestState {
  get text(): string;
  set text(value: unknown);
  get fullText(): string;
  set fullText(value: unknown);
  get selection(): string;
  set selection(value: unknown);
  postError(message: unknown): void;
  postInfo(message: unknown): void;
  insert(value: unknown): void;
}

export type ZestRequire = (name: string) => unknown;

export interface ZestRuntime {
  require: ZestRequire;
  run(code: string, input?: string | null): string | SnippetErrorResult;
}

export function snippetError(message: unknown): SnippetErrorResult {
  return { [SNIPPET_ERROR_KEY]: errorText(message) };
}

const ZEST_PREFIX = /^@zest\//i;
const JS_SUFFIX = /\.js$/i;

export function moduleKey(name: string): string {
  return name.replace(ZEST_PREFIX, '').replace(JS_SUFFIX, '');
}

function refuseNestedRequire(): never {
  throw new Error('Nested require is not supported in Zest libs');
}

/** The module loader; `scope` is what libraries see as `window`, `global` and `self`. */
export function createZestRequire(
  scope: object,
  modules: Readonly<Record<string, ModuleFactory>> = LIBRARY_MODULES,
): ZestRequire {
  const cache = new Map<string, unknown>();
  // Scripts may pass anything as the name.
  return (name: unknown) => {
    const given = String(name);
    const key = moduleKey(given);
    if (cache.has(key)) return cache.get(key);
    // Own keys only: "constructor" or "__proto__" must not reach Object.prototype.
    const factory = Object.hasOwn(modules, key) ? modules[key] : undefined;
    if (!factory) throw new Error(`Unknown Zest module: ${given}`);
    const module: ModuleRecord = { exports: {} };
    factory(module, module.exports, refuseNestedRequire, scope, scope, scope);
    cache.set(key, module.exports);
    return module.exports;
  };
}

export function runZestScript(
  code: string,
  input: string | null | undefined,
  require: ZestRequire,
): string | SnippetErrorResult {
  let text = scriptText(input);
  const initial = text;
  // Set by the script through `state`, so their type must not narrow to null here.
  let info = null as string | null;
  let error = null as string | null;

  const state: ZestState = {
    get text(): string {
      return text;
    },
    set text(value: unknown) {
      text = scriptText(value);
    },
    get fullText(): string {
      return text;
    },
    set fullText(value: unknown) {
      text = scriptText(value);
    },
    get selection(): string {
      return text;
    },
    set selection(value: unknown) {
      text = scriptText(value);
    },
    postError(message: unknown) {
      error = String(message);
    },
    postInfo(message: unknown) {
      info = String(message);
    },
    insert(value: unknown) {
      text += scriptText(value);
    },
  };

  // The trailing line break keeps a final line comment in the script from swallowing the lookup.
  const compiled = new Function('require', `${code}\n;return typeof main === 'function' ? main : undefined;`) as (
    require: ZestRequire,
  ) => unknown;
  const main = compiled(require);
  if (typeof main !== 'function') return snippetError(NO_MAIN_MESSAGE);
  (main as (state: ZestState) => unknown)(state);

  if (error !== null) return snippetError(error);
  if (info !== null && text === initial) return info;
  return text;
}

export function createZestRuntime(scope: object, modules?: Readonly<Record<string, ModuleFactory>>): ZestRuntime {
  const require = createZestRequire(scope, modules);
  return Object.freeze({
    require,
    run: (code: string, input?: string | null) => runZestScript(code, input, require),
  });
}

/**
 * Puts the runtime on `scope` as `__corvaneZest`, fixed for the scope's lifetime so that a
 * script cannot swap it for the runs that share the scope.
 */
export function installZestRuntime(scope: object): ZestRuntime {
  const existing = (scope as Record<string, unknown>)[RUNTIME_GLOBAL];
  if (isRecord(existing) && typeof existing.run === 'function') return existing as unknown as ZestRuntime;
  const runtime = createZestRuntime(scope);
  Object.defineProperty(scope, RUNTIME_GLOBAL, {
    value: runtime,
    writable: false,
    configurable: false,
    enumerable: false,
  });
  return runtime;
}

export async function runNativeScript(code: string, input: string | null | undefined): Promise<unknown> {
  const body = new Function('input', 'snippetError', code) as (input: string, helper: typeof snippetError) => unknown;
  return await body(input ?? '', snippetError);
}

/**
 * At least the length of the text a result becomes, counted up to just past `limit`: the texts
 * of its keys and values, the bytes of its buffers. A value seen twice counts once, so a result
 * that holds itself ends the count (it fails later, when it is written as JSON).
 */
export function resultLength(result: unknown, limit: number): number {
  let length = 0;
  const seen = new Set<object>();
  const pending: object[] = [];
  // Texts and plain values count at once; only objects wait their turn.
  const count = (value: unknown) => {
    if (typeof value === 'string') length += value.length;
    else if (typeof value !== 'object' || value === null) length += 1;
    else if (!seen.has(value)) {
      seen.add(value);
      pending.push(value);
    }
  };
  count(result);
  while (length <= limit) {
    const value = pending.pop();
    if (value === undefined) break;
    if (ArrayBuffer.isView(value) || value instanceof ArrayBuffer) {
      length += value.byteLength;
    } else if (Array.isArray(value)) {
      for (let i = 0; i < value.length && length <= limit; i++) count(value[i]);
    } else if (value instanceof Map) {
      for (const [key, item] of value) {
        if (length > limit) break;
        count(key);
        count(item);
      }
    } else if (value instanceof Set) {
      for (const item of value) {
        if (length > limit) break;
        count(item);
      }
    } else {
      for (const key of Object.keys(value)) {
        if (length > limit) break;
        length += key.length;
        count((value as Record<string, unknown>)[key]);
      }
    }
  }
  return length;
}

/** Runs one (already validated) run message and builds the reply the frame passes on. */
export async function executeRun(message: RunMessage, runtime: ZestRuntime | null | undefined): Promise<RunReply> {
  const { id } = message;
  try {
    let result: unknown;
    if (message.mode === 'zest') {
      if (!isRecord(runtime) || typeof runtime.run !== 'function') {
        return { id, success: false, error: RUNTIME_MISSING_MESSAGE };
      }
      result = runtime.run(message.code, message.input);
    } else {
      result = await runNativeScript(message.code, message.input);
    }
    if (isSnippetErrorResult(result)) return { id, success: false, error: result[SNIPPET_ERROR_KEY] };
    if (resultLength(result, MAX_RESULT_LENGTH) > MAX_RESULT_LENGTH)
      return { id, success: false, error: RESULT_TOO_LARGE_MESSAGE };
    return { id, success: true, result };
  } catch (error) {
    return { id, success: false, error: errorText(error) };
  }
}

/** The run message the frame sent, with its input as text; null for anything else. */
export function readRunMessage(data: unknown): RunMessage | null {
  if (!isRecord(data) || typeof data.id !== 'string' || typeof data.code !== 'string') return null;
  let input = '';
  if (typeof data.input === 'string') input = data.input;
  else if (isUtf8Chunks(data.inputUtf8)) input = decodeUtf8(data.inputUtf8);
  return { id: data.id, code: data.code, input, mode: data.mode === 'zest' ? 'zest' : 'native' };
}

/**
 * The reply as the Worker posts it, and what to transfer with it: a long text goes as bytes,
 * written into the `reuse` buffers first (those the input came in).
 */
export function wireReply(
  reply: RunReply,
  reuse: ArrayBuffer[] = [],
): { message: RunWireReply; transfer: Transferable[] } {
  if (reply.success && typeof reply.result === 'string' && travelsAsBytes(reply.result)) {
    const chunks = encodeUtf8(reply.result, reuse);
    return { message: { id: reply.id, success: true, resultUtf8: chunks }, transfer: chunkBuffers(chunks) };
  }
  return { message: reply, transfer: [] };
}
