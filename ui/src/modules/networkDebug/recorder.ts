/*
 * The recorder every traced network call goes through. It never changes what a call answers or
 * throws and never makes it wait: records are queued behind each other (so a call's "finish"
 * is never stored before its "start") and their failures go to a callback, not to the caller.
 */
import type { NetworkDebugEvent } from '../../platform/networkDebugSlice';
import { createNetworkDebugId, fallbackNetworkDebugId } from './ids';
import {
  isNetworkDebugUuid,
  type NetworkDebugFailureOutcome,
  type NetworkDebugRecordInput,
  networkDebugErrorOutcome,
  sanitizeNetworkDebugInput,
} from './sanitize';
import type { NetworkDebugStorage } from './storage';

/** What a trace is told about its request; the phase is the trace's own. */
export type NetworkDebugTraceInput = Omit<NetworkDebugRecordInput, 'phase'>;

/** A failure outcome for a call that answered, or nothing when it succeeded. */
export type NetworkDebugClassifier<T> = (result: T) => NetworkDebugFailureOutcome | null | undefined;

export interface NetworkDebugRecorder {
  readonly enabled: boolean;
  /** Made when the recorder was; every event of this recorder without its own carries it. */
  readonly sessionId: string;
  /**
   * Sanitizes and stores one event. Answers the stored event, or null when the recorder is off,
   * the storage is unavailable or the append failed (reported to the storage-error callback).
   * Never rejects.
   */
  recordNetworkDebugEvent(input: NetworkDebugRecordInput): Promise<NetworkDebugEvent | null>;
  /**
   * Runs `operation` between a "start" and a "finish" event; answers or throws exactly what it
   * does, without waiting for either record.
   */
  traceNetworkDebugOperation<T>(
    input: NetworkDebugTraceInput,
    operation: () => Promise<T>,
    classifyResult?: NetworkDebugClassifier<T>,
  ): Promise<T>;
  /** For callers that record a start and a finish themselves. */
  createNetworkDebugCorrelationId(): string;
}

export interface NetworkDebugRecorderOptions {
  enabled: boolean;
  storage: Pick<NetworkDebugStorage, 'available' | 'append'>;
  /** Milliseconds; the current time unless given. */
  now?: () => number;
  createId?: () => string;
  onStorageError?: (error: unknown) => void;
  /** The prefix every API key starts with; the build's own unless given. */
  apiKeyPrefix?: string;
}

const ignore = () => undefined;

export function createNetworkDebugRecorder(options: NetworkDebugRecorderOptions): NetworkDebugRecorder {
  const { enabled, storage } = options;
  const now = options.now ?? Date.now;
  const makeId = options.createId ?? createNetworkDebugId;
  const newId = (): string => {
    try {
      const id = makeId();
      if (isNetworkDebugUuid(id)) return id.toLowerCase();
    } catch {
      // A broken id maker must not take the call down with it; the fallback needs nothing.
    }
    return fallbackNetworkDebugId();
  };
  const elapsedSince = (start: number): number => {
    try {
      return now() - start;
    } catch {
      return 0;
    }
  };
  const reportStorageError = (error: unknown) => {
    try {
      options.onStorageError?.(error);
    } catch {
      // The callback belongs to the log's viewer; recording never throws.
    }
  };

  const sessionId = newId();
  let queue: Promise<unknown> = Promise.resolve();

  /** Takes its place in the queue before answering, so records keep the order of the calls. */
  function record(input: NetworkDebugRecordInput, correlationId?: string): Promise<NetworkDebugEvent | null> {
    try {
      if (!enabled || !storage.available) return Promise.resolve(null);
      const event = sanitizeNetworkDebugInput(input, {
        sessionId,
        correlationId: correlationId ?? newId(),
        ...(options.apiKeyPrefix === undefined ? {} : { apiKeyPrefix: options.apiKeyPrefix }),
      });
      const stored = queue.then(() => storage.append(event));
      queue = stored.then(ignore, ignore);
      return stored.catch((error: unknown) => {
        reportStorageError(error);
        return null;
      });
    } catch (error) {
      reportStorageError(error);
      return Promise.resolve(null);
    }
  }

  async function trace<T>(
    input: NetworkDebugTraceInput,
    operation: () => Promise<T>,
    classifyResult?: NetworkDebugClassifier<T>,
  ): Promise<T> {
    if (!enabled) return operation();
    const correlationId = newId();
    let started = 0;
    try {
      started = now();
    } catch {
      // Without a clock the duration reads 0; the call itself is not the log's to fail.
    }
    void record({ ...input, phase: 'start' }, correlationId);
    let result: T;
    try {
      result = await operation();
    } catch (error) {
      const { status, code, message } = networkDebugErrorOutcome(error);
      const durationMs = elapsedSince(started);
      void record({ ...input, phase: 'finish', status, code, message, durationMs }, correlationId);
      throw error;
    }
    let outcome: NetworkDebugFailureOutcome | null | undefined = null;
    try {
      outcome = classifyResult?.(result);
    } catch {
      // A classifier's fault says nothing about the call, which succeeded.
    }
    void record(
      {
        ...input,
        phase: 'finish',
        status: typeof outcome?.status === 'number' ? outcome.status : undefined,
        code: outcome?.code ?? 'ok',
        message: outcome?.message ?? 'Request completed.',
        durationMs: elapsedSince(started),
      },
      correlationId,
    );
    return result;
  }

  return {
    enabled,
    sessionId,
    recordNetworkDebugEvent: (input) => record(input),
    traceNetworkDebugOperation: trace,
    createNetworkDebugCorrelationId: newId,
  };
}
