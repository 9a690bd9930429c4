/*
 * The synced preferences as the cloud sends and takes them: the write and the record (checked
 * in preferenceChecks.ts), the conditional write request, the paths sync compares and merges
 * by, and the reading of a stored or received value, which brings an older schema up to date:
 *
 *   write request: { resource: <write>, precondition: { kind: "create" }
 *                                                  | { kind: "match", revision: <non-blank> } }
 */
import { CloudError } from './cloudError';
import {
  ADDED_IN_VERSION_2,
  APPEARANCE_MEMBERS,
  type CloudPreferenceRecord,
  type CloudPreferenceWrite,
  CURRENT_PREFERENCE_SCHEMA_VERSION,
  hasExactly,
  hasRecordStamp,
  hasWriteMembersOf,
  isNonBlank,
  isObject,
  isPreferenceRecord,
  isPreferenceWrite,
  type PreferenceSchemaVersion,
  RECORD_STAMP_MEMBERS,
  UNVERSIONED_WRITE_MEMBERS,
  WRITE_MEMBERS,
} from './preferenceChecks';
import { HOTKEY_SLOTS } from './hotkeyManifest';

export type { CloudPreferenceRecord, CloudPreferenceWrite } from './preferenceChecks';
export { CURRENT_PREFERENCE_SCHEMA_VERSION, isPreferenceRecord, isPreferenceWrite } from './preferenceChecks';

/** "create": no record may exist yet; "match": the record being replaced has this revision. */
export type WritePrecondition = { kind: 'create' } | { kind: 'match'; revision: string };

export interface PreferenceWriteRequest {
  resource: CloudPreferenceWrite;
  precondition: WritePrecondition;
}

/** How preference sync reaches the service; the platform supplies it over the native commands. */
export interface ZestCloud {
  /** The account's record, or null when it has none. Rejects with a `CloudError`. */
  getPreferenceRecord(signal?: AbortSignal): Promise<CloudPreferenceRecord | null>;
  /** The record as stored, with its new revision. Rejects with a `CloudError`. */
  putPreference(request: PreferenceWriteRequest, signal?: AbortSignal): Promise<CloudPreferenceRecord>;
  readonly supportsAbortSignal: boolean;
}

export function isWritePrecondition(value: unknown): value is WritePrecondition {
  if (!isObject(value)) return false;
  if (value.kind === 'create') return hasExactly(value, ['kind']);
  return value.kind === 'match' && hasExactly(value, ['kind', 'revision']) && isNonBlank(value.revision);
}

export function isPreferenceWriteRequest(value: unknown): value is PreferenceWriteRequest {
  return (
    isObject(value) &&
    hasExactly(value, ['resource', 'precondition']) &&
    isPreferenceWrite(value.resource) &&
    isWritePrecondition(value.precondition)
  );
}

/**
 * The unit of comparison and merge: each appearance member, then each hotkey slot in manifest
 * order. Two machines that change different paths never overwrite each other.
 */
export const PREFERENCE_PATHS: readonly string[] = Object.freeze([
  ...APPEARANCE_MEMBERS.map((name) => `appearance.${name}`),
  ...HOTKEY_SLOTS.map((slot) => `hotkeys.${slot}`),
]);
export type PreferencePath = string;

const PATH_SET = new Set(PREFERENCE_PATHS);

export const isPreferencePath = (value: unknown): value is PreferencePath =>
  typeof value === 'string' && PATH_SET.has(value);

export function clonePreferenceWrite(write: CloudPreferenceWrite): CloudPreferenceWrite {
  const appearance = { ...write.appearance };
  for (const [name, value] of Object.entries(appearance))
    if (Array.isArray(value)) appearance[name] = [...(value as unknown[])];
  return { kind: write.kind, schemaVersion: write.schemaVersion, appearance, hotkeys: { ...write.hotkeys } };
}

export function clonePreferenceRecord(record: CloudPreferenceRecord): CloudPreferenceRecord {
  return { ...clonePreferenceWrite(record), revision: record.revision, updatedAt: record.updatedAt };
}

/** The write part of a valid record, or a valid write, as a copy; null for anything else. */
export function preferenceWriteFromInput(value: unknown): CloudPreferenceWrite | null {
  if (isPreferenceRecord(value) || isPreferenceWrite(value)) return clonePreferenceWrite(value);
  return null;
}

export const INVALID_CLOUD_PREFERENCE_RECORD = 'Invalid cloud preference record';

export const newerSchemaMessage = (version: number): string =>
  `This cloud preference record uses schema version ${String(version)}. Update Zest to open it.`;

const KNOWN_VERSIONS: readonly PreferenceSchemaVersion[] = [1, 2];

/**
 * The schema version the value is written in, or null when it is none of them. A value that
 * names its version is held to it; one that does not (written before versions were named) is
 * read as version 1 when it fits, else as version 2.
 */
function detectVersion(value: Record<string, unknown>, stamp: readonly string[]): PreferenceSchemaVersion | null {
  if (Object.hasOwn(value, 'schemaVersion')) {
    const version = KNOWN_VERSIONS.find((known) => known === value.schemaVersion);
    if (version === undefined || !hasExactly(value, [...WRITE_MEMBERS, ...stamp])) return null;
    return hasWriteMembersOf(value, version) ? version : null;
  }
  if (!hasExactly(value, [...UNVERSIONED_WRITE_MEMBERS, ...stamp])) return null;
  return KNOWN_VERSIONS.find((version) => hasWriteMembersOf(value, version)) ?? null;
}

/** A newer release wrote this; reading it as something else would lose what it added. */
function refuseNewerSchema(value: Record<string, unknown>): void {
  const version = value.schemaVersion;
  if (typeof version === 'number' && Number.isInteger(version) && version > CURRENT_PREFERENCE_SCHEMA_VERSION) {
    throw new CloudError({
      status: 426,
      code: 'app_update_required',
      message: newerSchemaMessage(version),
      details: value,
    });
  }
}

/** The write members brought to the current schema, as a copy in path order. */
function migrateWrite(value: Record<string, unknown>, version: PreferenceSchemaVersion): CloudPreferenceWrite {
  const source = value.appearance as Record<string, unknown>;
  const appearance: Record<string, unknown> = {};
  for (const name of APPEARANCE_MEMBERS) {
    const member = version === 1 && name === ADDED_IN_VERSION_2 ? false : source[name];
    appearance[name] = Array.isArray(member) ? [...(member as unknown[])] : member;
  }
  return {
    kind: 'preferences',
    schemaVersion: CURRENT_PREFERENCE_SCHEMA_VERSION,
    appearance,
    hotkeys: { ...(value.hotkeys as Record<string, string | null>) },
  };
}

/**
 * A stored or received write in any schema this release reads, brought to the current one; null
 * when it is not one. Throws a `CloudError` ("app_update_required") for a newer schema.
 */
export function parsePersistedPreferenceWrite(value: unknown): CloudPreferenceWrite | null {
  if (!isObject(value)) return null;
  refuseNewerSchema(value);
  const version = detectVersion(value, []);
  if (version === null) return null;
  const write = migrateWrite(value, version);
  return isPreferenceWrite(write) ? write : null;
}

/** Like parsePersistedPreferenceWrite, for a record: the revision and date are kept as they are. */
export function parsePersistedPreferenceRecord(value: unknown): CloudPreferenceRecord | null {
  if (!isObject(value)) return null;
  refuseNewerSchema(value);
  const version = detectVersion(value, RECORD_STAMP_MEMBERS);
  if (version === null || !hasRecordStamp(value)) return null;
  const record = { ...migrateWrite(value, version), revision: value.revision, updatedAt: value.updatedAt };
  return isPreferenceRecord(record) ? record : null;
}

/** A record the service answered with, brought to the current schema; anything else is a `CloudError`. */
export function parseCloudPreferenceRecord(value: unknown): CloudPreferenceRecord {
  const record = parsePersistedPreferenceRecord(value);
  if (record === null) {
    throw new CloudError({ status: 422, code: 'validation', message: INVALID_CLOUD_PREFERENCE_RECORD, details: value });
  }
  return record;
}
