/*
 * A network debug store for tests: the events it holds are answered newest first in keyset
 * pages, as the core does; each list call can be held back and answered by the test, and the
 * live listener and its readiness are driven by hand.
 */
import type {
  NetworkDebugEvent,
  NetworkDebugListenHandlers,
  NetworkDebugListQuery,
  NetworkDebugPage,
  NetworkDebugStorage,
} from '../../networkDebug';

export function debugEvent(id: number, changed: Partial<NetworkDebugEvent> = {}): NetworkDebugEvent {
  return {
    id,
    timestampMs: 1_700_000_000_000 + id * 1000,
    sessionId: '11111111-1111-4111-8111-111111111111',
    correlationId: '22222222-2222-4222-8222-222222222222',
    subsystem: 'cloud',
    transport: 'http',
    phase: 'finish',
    operation: 'preferences.get',
    method: 'GET',
    route: '/api/v1/zest/preferences',
    status: 200,
    code: 'ok',
    durationMs: 12,
    message: 'Request completed.',
    metadata: { category: 'preferences' },
    ...changed,
  };
}

interface Held {
  query: NetworkDebugListQuery;
  resolve(): void;
  reject(error: unknown): void;
}

export class TestDebugStorage implements NetworkDebugStorage {
  available = true;
  /** Newest first. */
  events: NetworkDebugEvent[] = [];
  queries: NetworkDebugListQuery[] = [];
  /** While true, list calls wait in `held` for the test to answer them. */
  hold = false;
  held: Held[] = [];
  failList = false;
  failClear = false;
  clears = 0;
  listener: ((event: NetworkDebugEvent) => void) | null = null;
  handlers: NetworkDebugListenHandlers = {};

  append(): Promise<NetworkDebugEvent> {
    return Promise.reject(new Error('the panel never appends'));
  }

  /** Answers from the events held at the time the answer is given. */
  private page(query: NetworkDebugListQuery): NetworkDebugPage {
    const { cursor } = query;
    const limit = query.limit ?? 100;
    const matching = this.events.filter(
      (event) =>
        (query.subsystem === undefined || event.subsystem === query.subsystem) &&
        (query.transport === undefined || event.transport === query.transport) &&
        (query.phase === undefined || event.phase === query.phase) &&
        (query.operation === undefined || event.operation === query.operation) &&
        (cursor === undefined ||
          event.timestampMs < cursor.timestampMs ||
          (event.timestampMs === cursor.timestampMs && event.id < cursor.id)),
    );
    const entries = matching.slice(0, limit);
    const last = entries.at(-1);
    const more = matching.length > limit && last !== undefined;
    return { entries, nextCursor: more ? { timestampMs: last.timestampMs, id: last.id } : null };
  }

  list(query: NetworkDebugListQuery): Promise<NetworkDebugPage> {
    this.queries.push(query);
    if (!this.hold) {
      return this.failList ? Promise.reject(new Error('list failed')) : Promise.resolve(this.page(query));
    }
    return new Promise((resolve, reject) => {
      this.held.push({ query, resolve: () => resolve(this.page(query)), reject });
    });
  }

  clear(): Promise<number> {
    if (this.failClear) return Promise.reject(new Error('clear failed'));
    this.clears += 1;
    const removed = this.events.length;
    this.events = [];
    return Promise.resolve(removed);
  }

  subscribe(listener: (event: NetworkDebugEvent) => void, handlers: NetworkDebugListenHandlers = {}): () => void {
    this.listener = listener;
    this.handlers = handlers;
    return () => {
      if (this.listener === listener) this.listener = null;
    };
  }

  /** Stores an event and announces it, as the core does after an append. */
  arrive(event: NetworkDebugEvent): void {
    this.events = [event, ...this.events];
    this.listener?.(event);
  }
}

/** `count` events with ids 1..count, newest (the highest id) first. */
export function storedEvents(count: number, changed: Partial<NetworkDebugEvent> = {}): NetworkDebugEvent[] {
  return Array.from({ length: count }, (_, index) => debugEvent(count - index, changed));
}
