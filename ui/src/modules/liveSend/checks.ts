/*
 * The page's own reading of Live Send data, from the commands and from the realtime socket
 * alike. The native core checks the command answers already; reading them again here keeps
 * one rule for both paths, and the socket's events reach the page with no other check at all.
 * Each reader answers null for anything it does not accept.
 */
import { normalizeZestId } from '../../model/zestId';
import type {
  LiveSendAvatarAsset,
  LiveSendAvatarMetadata,
  LiveSendContactRequestResult,
  LiveSendDirectory,
  LiveSendDirectoryEntry,
  LiveSendEntryStatus,
  LiveSendIdentity,
  LiveSendRealtimeTicket,
} from './types';

type Fields = Record<string, unknown>;

export const isFields = (value: unknown): value is Fields =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

export const isPositiveSafeInteger = (value: unknown): value is number =>
  typeof value === 'number' && Number.isSafeInteger(value) && value >= 1;

const nonEmptyString = (value: unknown): value is string => typeof value === 'string' && value !== '';

/** Keeps only what checks out; metadata that is not an object reads as "no avatar". */
export function readAvatarMetadata(value: unknown): LiveSendAvatarMetadata {
  const fields = isFields(value) ? value : {};
  const metadata: LiveSendAvatarMetadata = {
    hasAvatar: fields.hasAvatar === true,
    contentType: typeof fields.contentType === 'string' ? fields.contentType : null,
  };
  if (isPositiveSafeInteger(fields.version)) metadata.version = fields.version;
  if (typeof fields.animated === 'boolean') metadata.animated = fields.animated;
  return metadata;
}

export function readIdentity(value: unknown): LiveSendIdentity | null {
  if (!isFields(value)) return null;
  const zestId = normalizeZestId(value.zestId);
  const username = value.username;
  if (zestId === null || typeof username !== 'string' || username.trim() === '') return null;
  return { zestId, username, avatar: readAvatarMetadata(value.avatar) };
}

function readEntry(value: unknown, status: LiveSendEntryStatus): LiveSendDirectoryEntry | null {
  const identity = readIdentity(value);
  if (identity === null || !isFields(value)) return null;
  if (value.status !== undefined && value.status !== status) return null;
  if (status === 'accepted') return { ...identity, status };
  if (!nonEmptyString(value.requestedAt)) return null;
  return { ...identity, status, requestedAt: value.requestedAt };
}

function readEntries(value: unknown, status: LiveSendEntryStatus): LiveSendDirectoryEntry[] | null {
  if (!Array.isArray(value)) return null;
  const entries: LiveSendDirectoryEntry[] = [];
  for (const item of value) {
    const entry = readEntry(item, status);
    if (entry === null) return null;
    entries.push(entry);
  }
  return entries;
}

/** A directory, or an object whose `directory` member is one. One bad entry spoils the whole. */
export function readDirectory(value: unknown): LiveSendDirectory | null {
  if (!isFields(value)) return null;
  const source = isFields(value.directory) ? value.directory : value;
  const contacts = readEntries(source.contacts, 'accepted');
  const incomingRequests = readEntries(source.incomingRequests, 'pending');
  const outgoingRequests = readEntries(source.outgoingRequests, 'pending');
  if (contacts === null || incomingRequests === null || outgoingRequests === null) return null;
  return { contacts, incomingRequests, outgoingRequests };
}

export function readContactRequestResult(value: unknown): LiveSendContactRequestResult | null {
  if (!isFields(value)) return null;
  const request = readEntry(value.request, 'pending');
  const directory = readDirectory(value.directory);
  return request === null || directory === null ? null : { request, directory };
}

export function readTicket(value: unknown): LiveSendRealtimeTicket | null {
  if (!isFields(value)) return null;
  const { ticket, socketOrigin, namespace, path, expiresAt } = value;
  if (!nonEmptyString(ticket) || typeof socketOrigin !== 'string' || typeof expiresAt !== 'string') return null;
  if (namespace !== '/zest' || path !== '/socket.io') return null;
  return { ticket, socketOrigin, namespace, path, expiresAt };
}

/*
 * One media type of printable ASCII without white space or backslash, as the core accepts the
 * header: anything else would make a data URL that says something other than it seems to.
 */
const AVATAR_CONTENT_TYPE = /^image\/[\x21-\x5b\x5d-\x7e]{0,58}$/;

/** Null for a checked "no avatar"; undefined for an answer that does not read. */
export function readAvatarAsset(value: unknown): LiveSendAvatarAsset | null | undefined {
  if (!isFields(value)) return undefined;
  if (value.hasAvatar === false) return null;
  const { hasAvatar, data, contentType } = value;
  if (hasAvatar !== true || !nonEmptyString(data) || typeof contentType !== 'string') return undefined;
  if (!AVATAR_CONTENT_TYPE.test(contentType) || !data.startsWith(`data:${contentType};base64,`)) return undefined;
  return { hasAvatar, data, contentType };
}
