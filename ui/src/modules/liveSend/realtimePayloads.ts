/*
 * The realtime socket's incoming events, read strictly. Unlike command answers, nothing checks
 * these before they reach the page, so each reader answers null for a payload it does not accept
 * and the connection drops that event instead of handing a guess to the runtime.
 */
import { normalizeZestId } from '../../model/zestId';
import { isFields, readDirectory, readIdentity } from './checks';
import {
  LIVE_SEND_CHANGE_TYPES,
  type LiveSendChangeType,
  type LiveSendDirectoryChangedEvent,
  type LiveSendPresenceEvent,
  type LiveSendReceivedEvent,
} from './types';

/** The largest text the service relays; anything longer did not come from it. */
export const LIVE_SEND_MAX_TEXT_BYTES = 16 * 1024;

/** The UTF-8 length without encoding; a lone surrogate counts as the three bytes of U+FFFD. */
export function utf8ByteLength(text: string): number {
  let bytes = 0;
  for (let index = 0; index < text.length; index += 1) {
    const unit = text.charCodeAt(index);
    if (unit < 0x80) bytes += 1;
    else if (unit < 0x800) bytes += 2;
    else if (
      unit >= 0xd800 &&
      unit <= 0xdbff &&
      index + 1 < text.length &&
      isLowSurrogate(text.charCodeAt(index + 1))
    ) {
      bytes += 4;
      index += 1;
    } else bytes += 3;
  }
  return bytes;
}

const isLowSurrogate = (unit: number) => unit >= 0xdc00 && unit <= 0xdfff;

/** Every UTF-16 unit takes at least one byte, so a longer string needs no counting. */
const fitsTextLimit = (text: string) =>
  text.length <= LIVE_SEND_MAX_TEXT_BYTES && utf8ByteLength(text) <= LIVE_SEND_MAX_TEXT_BYTES;

/** The online contacts, normalized and without repeats; one bad ID spoils the whole set. */
export function readPresenceSnapshot(value: unknown): string[] | null {
  if (!isFields(value) || !Array.isArray(value.onlineZestIds)) return null;
  const ids = new Set<string>();
  for (const item of value.onlineZestIds as unknown[]) {
    const id = normalizeZestId(item);
    if (id === null) return null;
    ids.add(id);
  }
  return [...ids];
}

export function readPresence(value: unknown): LiveSendPresenceEvent | null {
  if (!isFields(value) || typeof value.online !== 'boolean') return null;
  const zestId = normalizeZestId(value.zestId);
  return zestId === null ? null : { zestId, online: value.online };
}

const isChangeType = (value: unknown): value is LiveSendChangeType =>
  (LIVE_SEND_CHANGE_TYPES as readonly unknown[]).includes(value);

export interface DirectoryChangedReading {
  event: LiveSendDirectoryChangedEvent;
  /** A `change` was present but did not read, and was left out. */
  changeRejected: boolean;
}

/**
 * A directory that is present must read, or the event is dropped: applying half of it would show
 * contacts that are not there. A `change` only says who caused the change (for a toast), so one
 * that does not read is left out and the event still updates or refreshes the directory. A null
 * member counts as absent, which makes the runtime fetch the directory through the checked command.
 */
export function readDirectoryChanged(value: unknown): DirectoryChangedReading | null {
  if (!isFields(value)) return null;
  const event: LiveSendDirectoryChangedEvent = {};
  if (value.directory != null) {
    const directory = readDirectory(value.directory);
    if (directory === null) return null;
    event.directory = directory;
  }
  let changeRejected = false;
  if (value.change != null) {
    const change = isFields(value.change) ? value.change : {};
    const actor = readIdentity(change.actor);
    if (isChangeType(change.type) && actor !== null) event.change = { type: change.type, actor };
    else changeRejected = true;
  }
  return { event, changeRejected };
}

export function readReceived(value: unknown): LiveSendReceivedEvent | null {
  if (!isFields(value)) return null;
  const { messageId, timestamp, text } = value;
  if (typeof messageId !== 'string' || messageId === '') return null;
  if (typeof timestamp !== 'string' && !(typeof timestamp === 'number' && Number.isFinite(timestamp))) return null;
  if (typeof text !== 'string' || !fitsTextLimit(text)) return null;
  const sender = readIdentity(value.sender);
  return sender === null ? null : { messageId, timestamp, sender, text };
}
