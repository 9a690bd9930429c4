import { isObject, ZEST_ID } from './validation.js';

/** The failure codes the pad tells apart in a send's ack. */
export const SEND_FAILURES = [
  'recipient_offline',
  'not_contact',
  'payload_too_large',
  'rate_limited',
  'delivery_unknown',
] as const;
export type SendFailure = (typeof SEND_FAILURES)[number];

export const CHANGE_TYPES = ['request_received', 'request_accepted', 'request_declined'] as const;
export type ChangeType = (typeof CHANGE_TYPES)[number];

/**
 * How the next sends are acknowledged. "ok" claims success whatever happened (with the real
 * session count, at least 1, unless deliveredSessions is given); a failure code refuses without
 * delivering; "none" and "late" deliver as usual but never ack, or ack after delayMs.
 */
export type AckMode =
  | { mode: 'ok'; deliveredSessions?: number }
  | { mode: 'none' }
  | { mode: 'late'; delayMs: number }
  | { mode: SendFailure };

export interface AckKnob {
  ack: AckMode;
  /** Sends left that this knob answers. */
  times: number;
}

/** What POST /__test/realtime sets up for what comes next; absent members stay as they are. */
export interface NextKnobs {
  rejectNextHandshake?: string | null;
  duplicateNextMessage?: boolean;
  ack?: AckKnob | null;
}

/** The events a session hears from the service, which the raw emit route may send. */
export const SERVER_EVENTS = [
  'liveSend:presenceSnapshot',
  'liveSend:presence',
  'liveSend:directoryChanged',
  'liveSend:received',
] as const;
export type ServerEvent = (typeof SERVER_EVENTS)[number];

export interface RawEmit {
  zestId: string;
  event: ServerEvent;
  /** Any JSON value, sent as it is: the point is to send what the service itself never would. */
  payload: unknown;
}

export interface DirectoryPush {
  zestId: string;
  directory: boolean;
  change?: { type: ChangeType; actor: string };
}

const CODE = /^[A-Za-z0-9._-]{1,64}$/;
const ACK_MODES: readonly string[] = ['ok', 'none', 'late', ...SEND_FAILURES];

function integerIn(value: unknown, low: number, high: number): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= low && value <= high;
}

/** The first member of `value` outside `names`, as a refusal. */
function unknownMember(value: Record<string, unknown>, names: readonly string[], what: string): string | null {
  const extra = Object.keys(value).find((name) => !names.includes(name));
  return extra === undefined ? null : `${what} has an unknown member "${extra}"; it takes ${names.join(', ')}`;
}

function zestIdError(value: unknown, what: string): string | null {
  return typeof value === 'string' && ZEST_ID.test(value)
    ? null
    : `${what} must be a Zest ID of six lower-case hexadecimal characters`;
}

function parseAck(value: unknown): AckKnob | null | string {
  if (value === null) return null;
  if (!isObject(value)) return 'ack must be an object or null';
  const unknown = unknownMember(value, ['mode', 'delayMs', 'deliveredSessions', 'times'], 'ack');
  if (unknown !== null) return unknown;
  const { mode, delayMs, deliveredSessions, times } = value;
  if (typeof mode !== 'string' || !ACK_MODES.includes(mode)) return `ack.mode must be one of ${ACK_MODES.join(', ')}`;
  if (times !== undefined && !integerIn(times, 1, 1_000_000)) return 'ack.times must be a positive integer';
  if ((delayMs !== undefined) !== (mode === 'late')) return 'ack.delayMs goes with mode "late", and only with it';
  if (deliveredSessions !== undefined && mode !== 'ok') return 'ack.deliveredSessions goes with mode "ok" only';
  let ack: AckMode;
  if (mode === 'late') {
    if (!integerIn(delayMs, 1, 120_000)) return 'ack.delayMs must be 1 to 120000';
    ack = { mode, delayMs };
  } else if (mode === 'ok') {
    if (deliveredSessions !== undefined && !integerIn(deliveredSessions, 0, 1000)) {
      return 'ack.deliveredSessions must be 0 to 1000';
    }
    ack = deliveredSessions === undefined ? { mode } : { mode, deliveredSessions };
  } else {
    ack = { mode: mode as 'none' | SendFailure };
  }
  return { ack, times: times ?? 1 };
}

/** Reads a POST /__test/realtime body. */
export function parseNextKnobs(value: unknown): NextKnobs | string {
  const names = ['rejectNextHandshake', 'duplicateNextMessage', 'ack'];
  if (!isObject(value) || Object.keys(value).length === 0) {
    return `The body must be an object with one or more of ${names.join(', ')}`;
  }
  const unknown = unknownMember(value, names, 'The body');
  if (unknown !== null) return unknown;
  const knobs: NextKnobs = {};
  const { rejectNextHandshake: code, duplicateNextMessage: duplicate } = value;
  if (code !== undefined) {
    if (code !== null && (typeof code !== 'string' || !CODE.test(code))) {
      return 'rejectNextHandshake must be a code of 1 to 64 characters from A-Z, a-z, 0-9, ".", "_", "-", or null';
    }
    knobs.rejectNextHandshake = code;
  }
  if (duplicate !== undefined) {
    if (typeof duplicate !== 'boolean') return 'duplicateNextMessage must be a boolean';
    knobs.duplicateNextMessage = duplicate;
  }
  if (value.ack !== undefined) {
    const ack = parseAck(value.ack);
    if (typeof ack === 'string') return ack;
    knobs.ack = ack;
  }
  return knobs;
}

/** Reads the body of POST /__test/realtime/kick and /__test/realtime/drop: {zestId}. */
export function parseAccount(value: unknown): { zestId: string } | string {
  if (!isObject(value)) return 'The body must be {"zestId": "<Zest ID>"}';
  const problem = unknownMember(value, ['zestId'], 'The body') ?? zestIdError(value.zestId, 'zestId');
  return problem ?? { zestId: value.zestId as string };
}

/** Reads a POST /__test/realtime/presence body: {zestId, online}. */
export function parsePresence(value: unknown): { zestId: string; online: boolean } | string {
  if (!isObject(value)) return 'The body must be {"zestId": "<Zest ID>", "online": true | false}';
  const problem = unknownMember(value, ['zestId', 'online'], 'The body') ?? zestIdError(value.zestId, 'zestId');
  if (problem !== null) return problem;
  if (typeof value.online !== 'boolean') return 'online must be true or false';
  return { zestId: value.zestId as string, online: value.online };
}

/** Reads a POST /__test/realtime/directory-changed body: {zestId, directory, change?: {type, actor}}. */
export function parseDirectoryPush(value: unknown): DirectoryPush | string {
  if (!isObject(value)) return 'The body must be {"zestId", "directory": true | false, "change"?: {"type", "actor"}}';
  const problem =
    unknownMember(value, ['zestId', 'directory', 'change'], 'The body') ?? zestIdError(value.zestId, 'zestId');
  if (problem !== null) return problem;
  if (typeof value.directory !== 'boolean') return 'directory must be true (send it) or false (leave it out)';
  const push: DirectoryPush = { zestId: value.zestId as string, directory: value.directory };
  const change = value.change;
  if (change === undefined) return push;
  if (!isObject(change)) return 'change must be {"type", "actor"}';
  const changeProblem = unknownMember(change, ['type', 'actor'], 'change') ?? zestIdError(change.actor, 'change.actor');
  if (changeProblem !== null) return changeProblem;
  const type = change.type;
  if (typeof type !== 'string' || !(CHANGE_TYPES as readonly string[]).includes(type)) {
    return `change.type must be one of ${CHANGE_TYPES.join(', ')}`;
  }
  return { ...push, change: { type: type as ChangeType, actor: change.actor as string } };
}

/** Reads a POST /__test/realtime/emit body: {zestId, event, payload}. */
export function parseEmit(value: unknown): RawEmit | string {
  if (!isObject(value)) return 'The body must be {"zestId", "event", "payload"}';
  const problem =
    unknownMember(value, ['zestId', 'event', 'payload'], 'The body') ?? zestIdError(value.zestId, 'zestId');
  if (problem !== null) return problem;
  const { event, payload } = value;
  if (typeof event !== 'string' || !(SERVER_EVENTS as readonly string[]).includes(event)) {
    return `event must be one of ${SERVER_EVENTS.join(', ')}`;
  }
  // JSON has no undefined: a missing payload is a mistake, a null one is a payload.
  if (payload === undefined) return 'payload is missing; any JSON value, null included, may be sent';
  return { zestId: value.zestId as string, event: event as ServerEvent, payload };
}
