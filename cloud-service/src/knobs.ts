import { isObject } from './validation.js';

/**
 * Test-mode overrides of one route's answer. A knob with any of status, body, rawBody or
 * bodySize replaces the answer; delayMs only holds it back; echoKey adds the caller's bearer
 * key to whatever is answered, which the pad must refuse.
 */
export interface Knob {
  status?: number;
  body?: unknown;
  rawBody?: string;
  /** Filler bytes to answer instead of a body, for size limits. */
  bodySize?: number;
  /** Replaces the Content-Type header of whatever is answered. */
  contentType?: string;
  delayMs?: number;
  echoKey?: boolean;
  /** Ticket route only: hand out this socket origin instead of the service's own. */
  socketOrigin?: string;
  /** How many requests the knob applies to before it lapses; unlimited when absent. */
  times?: number;
}

const KNOB_MEMBERS = [
  'route',
  'status',
  'body',
  'rawBody',
  'bodySize',
  'contentType',
  'delayMs',
  'echoKey',
  'socketOrigin',
  'times',
];

function nonNegativeInteger(value: unknown, max: number): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= 0 && value <= max;
}

/** Reads a POST /__test/knobs body: a route ("GET /api/v1/zest/identity") and the knob. */
export function parseKnob(value: unknown, routes: readonly string[]): { route: string; knob: Knob } | string {
  if (!isObject(value)) return 'The knob must be an object';
  for (const name of Object.keys(value)) if (!KNOB_MEMBERS.includes(name)) return `Unknown knob member "${name}"`;
  const route = value.route;
  if (typeof route !== 'string' || !routes.includes(route)) {
    return `The knob route must be one of: ${routes.join(', ')}`;
  }
  const knob: Knob = {};
  if (value.status !== undefined) {
    if (!nonNegativeInteger(value.status, 599) || value.status < 200) return 'status must be an HTTP status';
    knob.status = value.status;
  }
  if (value.body !== undefined) knob.body = value.body;
  if (value.rawBody !== undefined) {
    if (typeof value.rawBody !== 'string') return 'rawBody must be a string';
    knob.rawBody = value.rawBody;
  }
  if (value.bodySize !== undefined) {
    if (!nonNegativeInteger(value.bodySize, 16 * 1024 * 1024)) return 'bodySize must be at most 16 MiB';
    knob.bodySize = value.bodySize;
  }
  if ([knob.body, knob.rawBody, knob.bodySize].filter((v) => v !== undefined).length > 1) {
    return 'Give only one of body, rawBody and bodySize';
  }
  if (value.contentType !== undefined) {
    if (typeof value.contentType !== 'string') return 'contentType must be a string';
    knob.contentType = value.contentType;
  }
  if (value.delayMs !== undefined) {
    if (!nonNegativeInteger(value.delayMs, 120_000)) return 'delayMs must be 0 to 120000';
    knob.delayMs = value.delayMs;
  }
  if (value.echoKey !== undefined) {
    if (typeof value.echoKey !== 'boolean') return 'echoKey must be a boolean';
    knob.echoKey = value.echoKey;
  }
  if (value.socketOrigin !== undefined) {
    if (typeof value.socketOrigin !== 'string' || route !== 'POST /api/v1/zest/realtime/ticket') {
      return 'socketOrigin must be a string, on the ticket route';
    }
    knob.socketOrigin = value.socketOrigin;
  }
  if (value.times !== undefined) {
    if (!nonNegativeInteger(value.times, 1_000_000) || value.times === 0) return 'times must be a positive integer';
    knob.times = value.times;
  }
  return { route, knob };
}

export function replacesAnswer(knob: Knob): boolean {
  return (
    knob.status !== undefined || knob.body !== undefined || knob.rawBody !== undefined || knob.bodySize !== undefined
  );
}

export class KnobBoard {
  private readonly knobs = new Map<string, Knob>();

  set(route: string, knob: Knob): void {
    this.knobs.set(route, knob);
  }

  clear(): void {
    this.knobs.clear();
  }

  list(): Record<string, Knob> {
    return Object.fromEntries(this.knobs);
  }

  /** The knob for this request, counting it against `times`. */
  take(route: string): Knob | undefined {
    const knob = this.knobs.get(route);
    if (knob?.times !== undefined) {
      if (knob.times <= 1) this.knobs.delete(route);
      else knob.times -= 1;
    }
    return knob;
  }
}
