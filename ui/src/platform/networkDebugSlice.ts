/*
 * The network debug log's commands and its event. Every answer is read here, strictly: an
 * answer that is not exactly the shape below rejects (a page) or is dropped (an event), so the
 * debug panel never shows half of what the core sent.
 *
 *   append_debug_network_event { event }  -> the stored event
 *   list_debug_network_events { query }   -> { entries: [stored event, ...], nextCursor }
 *   clear_debug_network_events            -> the number of events removed
 *   event "debug-network-event"           -> the stored event, after each append
 *
 * A stored event: { id, timestampMs, sessionId, correlationId, subsystem, transport, phase,
 * operation, method, route, status, code, durationMs, message, metadata }, where the last seven
 * but metadata may be null and metadata is an object of nulls, strings, numbers and booleans.
 *
 * The core checks every event against its own vocabulary; the page's sanitizing (the
 * networkDebug module) decides what is sent in the first place.
 */
import type { BridgeTransport } from './transport';

export const NETWORK_DEBUG_EVENT = 'debug-network-event';

export type NetworkDebugMetadataValue = string | number | boolean | null;
export type NetworkDebugMetadata = Record<string, NetworkDebugMetadataValue>;

/** What the page sends to be stored; the core validates it again. */
export interface NetworkDebugEventInput {
  sessionId: string;
  correlationId: string;
  subsystem: string;
  transport: string;
  phase: string;
  operation: string;
  method?: string;
  route?: string;
  status?: number;
  code?: string;
  durationMs?: number;
  message?: string;
  metadata?: NetworkDebugMetadata;
}

export interface NetworkDebugEvent {
  id: number;
  /** Milliseconds since 1970-01-01 UTC when the core stored it. */
  timestampMs: number;
  sessionId: string;
  correlationId: string;
  subsystem: string;
  transport: string;
  phase: string;
  operation: string;
  method: string | null;
  route: string | null;
  status: number | null;
  code: string | null;
  durationMs: number | null;
  message: string | null;
  metadata: NetworkDebugMetadata;
}

/** The last event of a page. */
export interface NetworkDebugCursor {
  timestampMs: number;
  id: number;
}

export interface NetworkDebugFilters {
  subsystem?: string;
  transport?: string;
  phase?: string;
  operation?: string;
}

export interface NetworkDebugListQuery extends NetworkDebugFilters {
  cursor?: NetworkDebugCursor;
  limit?: number;
}

export interface NetworkDebugPage {
  /** Newest first. */
  entries: NetworkDebugEvent[];
  nextCursor: NetworkDebugCursor | null;
}

export interface NetworkDebugListenHandlers {
  /** The listening is confirmed, or failed (after `onError`). */
  onReady?(): void;
  onError?(reason: unknown): void;
}

export interface NetworkDebugSlice {
  /** Rejects with the core's message when the event is invalid or the store fails. */
  append(event: NetworkDebugEventInput): Promise<NetworkDebugEvent>;
  list(query: NetworkDebugListQuery): Promise<NetworkDebugPage>;
  /** The number of events removed. */
  clear(): Promise<number>;
  /**
   * Passes each stored event to `listener`; a payload that does not read is dropped. Answers the
   * unsubscribe function at once; it works before and after the confirmation.
   */
  listen(listener: (event: NetworkDebugEvent) => void, handlers?: NetworkDebugListenHandlers): () => void;
}

type Fields = Record<string, unknown>;

const isFields = (value: unknown): value is Fields =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const isSafeInteger = (value: unknown): value is number => typeof value === 'number' && Number.isSafeInteger(value);

const isNonNegativeInteger = (value: unknown): value is number => isSafeInteger(value) && value >= 0;

const isPositiveInteger = (value: unknown): value is number => isSafeInteger(value) && value >= 1;

const nonEmptyString = (value: unknown): value is string => typeof value === 'string' && value !== '';

/** The core stores ids lower-cased, in the 8-4-4-4-12 form. */
const STORED_UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

const isMetadataValue = (value: unknown): value is NetworkDebugMetadataValue =>
  value === null ||
  typeof value === 'string' ||
  typeof value === 'boolean' ||
  (typeof value === 'number' && Number.isFinite(value));

function readMetadata(value: unknown): NetworkDebugMetadata | null {
  if (!isFields(value)) return null;
  const metadata: NetworkDebugMetadata = {};
  for (const [key, entry] of Object.entries(value)) {
    if (!isMetadataValue(entry)) return null;
    metadata[key] = entry;
  }
  return metadata;
}

/** Undefined for a member that does not read; null stays null. */
function nullable<T>(value: unknown, check: (value: unknown) => value is T): T | null | undefined {
  if (value === null) return null;
  return check(value) ? value : undefined;
}

const isStatus = (value: unknown): value is number => isSafeInteger(value) && value >= 100 && value <= 599;

export function readNetworkDebugEvent(value: unknown): NetworkDebugEvent | null {
  if (!isFields(value)) return null;
  const { id, timestampMs, sessionId, correlationId, subsystem, transport, phase, operation } = value;
  if (!isPositiveInteger(id) || !isNonNegativeInteger(timestampMs)) return null;
  if (typeof sessionId !== 'string' || !STORED_UUID.test(sessionId)) return null;
  if (typeof correlationId !== 'string' || !STORED_UUID.test(correlationId)) return null;
  if (!nonEmptyString(subsystem) || !nonEmptyString(transport)) return null;
  if (!nonEmptyString(phase) || !nonEmptyString(operation)) return null;
  const method = nullable(value.method, nonEmptyString);
  const route = nullable(value.route, nonEmptyString);
  const status = nullable(value.status, isStatus);
  const code = nullable(value.code, nonEmptyString);
  const durationMs = nullable(value.durationMs, isNonNegativeInteger);
  const message = nullable(value.message, nonEmptyString);
  const metadata = readMetadata(value.metadata);
  if (method === undefined || route === undefined || status === undefined || code === undefined) return null;
  if (durationMs === undefined || message === undefined || metadata === null) return null;
  return {
    id,
    timestampMs,
    sessionId,
    correlationId,
    subsystem,
    transport,
    phase,
    operation,
    method,
    route,
    status,
    code,
    durationMs,
    message,
    metadata,
  };
}

export function readNetworkDebugCursor(value: unknown): NetworkDebugCursor | null {
  if (!isFields(value)) return null;
  const { timestampMs, id } = value;
  return isNonNegativeInteger(timestampMs) && isPositiveInteger(id) ? { timestampMs, id } : null;
}

/** One entry that does not read spoils the whole page. */
export function readNetworkDebugPage(value: unknown): NetworkDebugPage | null {
  if (!isFields(value) || !Array.isArray(value.entries)) return null;
  const entries: NetworkDebugEvent[] = [];
  for (const item of value.entries) {
    const entry = readNetworkDebugEvent(item);
    if (entry === null) return null;
    entries.push(entry);
  }
  const nextCursor = value.nextCursor === null ? null : readNetworkDebugCursor(value.nextCursor);
  if (nextCursor === null && value.nextCursor !== null) return null;
  return { entries, nextCursor };
}

/** A handler's fault is its owner's: reported, but it must not break the bridge's readiness wait. */
function safely(call: () => void): void {
  try {
    call();
  } catch (error) {
    if (typeof globalThis.reportError === 'function') globalThis.reportError(error);
    else console.error(error);
  }
}

const malformed = (cmd: string) => new Error(`Malformed answer to ${cmd}`);

/** Only the members given, so the core's "missing means everything" applies to the rest. */
function queryArgument(query: NetworkDebugListQuery): Fields {
  const argument: Fields = {};
  for (const name of ['subsystem', 'transport', 'phase', 'operation'] as const) {
    const filter = query[name];
    if (filter !== undefined) argument[name] = filter;
  }
  if (query.cursor !== undefined) argument.cursor = { timestampMs: query.cursor.timestampMs, id: query.cursor.id };
  if (query.limit !== undefined) argument.limit = query.limit;
  return argument;
}

export function createNetworkDebugSlice(
  transport: BridgeTransport,
  trackConfirmation: (confirmed: Promise<void>) => void = () => undefined,
): NetworkDebugSlice {
  return {
    async append(event) {
      const stored = readNetworkDebugEvent(await transport.invoke('append_debug_network_event', { event }));
      if (stored === null) throw malformed('append_debug_network_event');
      return stored;
    },
    async list(query) {
      const page = readNetworkDebugPage(
        await transport.invoke('list_debug_network_events', { query: queryArgument(query) }),
      );
      if (page === null) throw malformed('list_debug_network_events');
      return page;
    },
    async clear() {
      const removed = await transport.invoke('clear_debug_network_events');
      if (!isNonNegativeInteger(removed)) throw malformed('clear_debug_network_events');
      return removed;
    },
    listen(listener, handlers = {}) {
      let cancelled = false;
      let stop: (() => void) | null = null;
      const confirmed = transport
        .listen(NETWORK_DEBUG_EVENT, (payload) => {
          if (cancelled) return;
          const event = readNetworkDebugEvent(payload);
          if (event !== null) listener(event);
        })
        .then(
          (end) => {
            if (cancelled) {
              end();
              return;
            }
            stop = end;
            safely(() => handlers.onReady?.());
          },
          (reason: unknown) => {
            if (cancelled) return;
            safely(() => handlers.onError?.(reason));
            safely(() => handlers.onReady?.());
          },
        );
      trackConfirmation(confirmed);
      return () => {
        if (cancelled) return;
        cancelled = true;
        const end = stop;
        stop = null;
        end?.();
      };
    },
  };
}
