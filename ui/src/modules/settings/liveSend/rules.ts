/*
 * The Live Send tab's rules, free of any framework: who is listed and in which order, how a person
 * is named, what the filter keeps, when a typed Zest ID is good enough to send, and what the
 * connection badge and the directory status say.
 */
import type {
  LiveSendDirectory,
  LiveSendDirectoryEntry,
  LiveSendIdentity,
  LiveSendSettings,
} from '../../liveSend/types';

export type PeopleFilter = 'contacts' | 'requests' | 'add-friend';

export const PEOPLE_FILTERS: readonly { id: PeopleFilter; label: string }[] = [
  { id: 'contacts', label: 'Contacts' },
  { id: 'requests', label: 'Requests' },
  { id: 'add-friend', label: 'Add Friend' },
];

export type Relationship = 'Incoming' | 'Outgoing' | 'Contact';

export interface Person {
  entry: LiveSendDirectoryEntry;
  relationship: Relationship;
  name: string;
  label: string;
}

type Named = Pick<LiveSendIdentity, 'username' | 'zestId'>;

/** The trimmed username; the Zest ID stands in for a blank one. */
export function displayName(identity: Named): string {
  const name = identity.username.trim();
  return name === '' ? identity.zestId : name;
}

/** "Ada#a1b2c3": the name people know, and the ID that tells two Adas apart. */
export const identityLabel = (identity: Named) => `${displayName(identity)}#${identity.zestId}`;

const person = (entry: LiveSendDirectoryEntry, relationship: Relationship): Person => ({
  entry,
  relationship,
  name: displayName(entry),
  label: identityLabel(entry),
});

/** Incoming requests first, as they wait on the user; then outgoing ones; then contacts by name. */
export function peopleList(directory: LiveSendDirectory | null): Person[] {
  if (directory === null) return [];
  const contacts = directory.contacts
    .map((entry) => person(entry, 'Contact'))
    .sort(
      (a, b) =>
        a.name.localeCompare(b.name, undefined, { sensitivity: 'base' }) ||
        a.name.localeCompare(b.name) ||
        a.entry.zestId.localeCompare(b.entry.zestId),
    );
  return [
    ...directory.incomingRequests.map((entry) => person(entry, 'Incoming')),
    ...directory.outgoingRequests.map((entry) => person(entry, 'Outgoing')),
    ...contacts,
  ];
}

/** The people a list view shows: its relationships, whose name or Zest ID contains the text. */
export function filterPeople(people: readonly Person[], filter: 'contacts' | 'requests', text: string): Person[] {
  const needle = text.trim().toLowerCase();
  return people.filter(
    (candidate) =>
      (filter === 'contacts') === (candidate.relationship === 'Contact') &&
      (needle === '' ||
        candidate.name.toLowerCase().includes(needle) ||
        candidate.entry.zestId.toLowerCase().includes(needle)),
  );
}

export function emptyListText(filter: 'contacts' | 'requests', text: string): string {
  if (text.trim() !== '') return 'No people match this view.';
  return filter === 'contacts' ? 'No contacts yet.' : 'No requests yet.';
}

/* ---- the invite form ---- */

export const ZEST_ID_LENGTH = 6;
export const INVALID_ZEST_ID = 'Enter a valid Zest ID.';

/** What is sent for the typed text: IDs are shown and pasted in either case, with stray spaces. */
export const normalizeZestId = (typed: string) => typed.trim().toLowerCase();

export const isValidZestId = (zestId: string) => /^[0-9a-f]{6}$/u.test(zestId);

/**
 * The field's complaint, if any. It waits until a whole ID's worth has been typed (or the form was
 * sent), so typing does not start with an error.
 */
export function zestIdFieldError(typed: string, submitted: boolean): string | null {
  const zestId = normalizeZestId(typed);
  if (zestId === '' || isValidZestId(zestId)) return null;
  return submitted || zestId.length >= ZEST_ID_LENGTH ? INVALID_ZEST_ID : null;
}

/* ---- the connection ---- */

export type ConnectionInput = Pick<LiveSendSettings, 'loading' | 'connectionState' | 'error' | 'errorSource'>;

/** Loading the profile or opening the connection. */
export const connectionBusy = (input: Pick<ConnectionInput, 'loading' | 'connectionState'>) =>
  input.loading || input.connectionState === 'connecting' || input.connectionState === 'reconnecting';

export type ConnectionFailure = 'revoked' | 'profile' | 'connection';

export function connectionFailure(
  input: Pick<ConnectionInput, 'connectionState' | 'error' | 'errorSource'>,
): ConnectionFailure | null {
  if (input.connectionState === 'revoked') return 'revoked';
  if (input.error === null) return null;
  return input.errorSource === 'profile' ? 'profile' : 'connection';
}

const FAILURE_LABELS: Readonly<Record<ConnectionFailure, string>> = {
  revoked: 'Access revoked',
  profile: 'Profile unavailable',
  connection: 'Connection failed',
};

export const failureLabel = (failure: ConnectionFailure) => FAILURE_LABELS[failure];

export const REVOKED_DETAIL = 'Live Send access was revoked.';
export const CONNECTION_FAILED_DETAIL = 'Live Send could not connect.';

export type BadgeTone = 'loading' | 'danger' | 'success' | 'neutral';

export interface ConnectionBadge {
  text: string;
  tone: BadgeTone;
  /** The error icon beside the badge, with a failure. */
  failure: { label: string; detail: string } | null;
}

export function connectionBadge(input: ConnectionInput & Pick<LiveSendSettings, 'connected'>): ConnectionBadge {
  if (connectionBusy(input)) {
    return {
      text: input.connectionState === 'reconnecting' ? 'Reconnecting' : 'Connecting',
      tone: 'loading',
      failure: null,
    };
  }
  const failure = connectionFailure(input);
  if (failure !== null) {
    const revoked = failure === 'revoked';
    return {
      text: failureLabel(failure),
      tone: 'danger',
      failure: {
        label: revoked ? 'Live Send access revoked' : failureLabel(failure),
        detail: revoked ? REVOKED_DETAIL : (input.error ?? ''),
      },
    };
  }
  return input.connected
    ? { text: 'Connected', tone: 'success', failure: null }
    : { text: 'Disconnected', tone: 'neutral', failure: null };
}

/** What the identity card shows until the profile is there to copy. */
export function identityPlaceholder(input: ConnectionInput): string {
  if (connectionBusy(input)) return 'Loading your profile…';
  const failure = connectionFailure(input);
  return failure === null ? 'Waiting for connection' : failureLabel(failure);
}

/* ---- the directory ---- */

export interface DirectoryStatus {
  tone: 'error' | 'warning';
  title: string;
  detail: string;
}

export function directoryStatus(
  input: Pick<LiveSendSettings, 'directory' | 'directoryError' | 'connectionState' | 'loading'>,
): DirectoryStatus | null {
  if (input.loading) return null;
  if (input.directory === null) {
    const whileDisconnected = input.connectionState === 'disconnected' && input.directoryError === null;
    return {
      tone: 'error',
      title: whileDisconnected ? 'Contacts unavailable while disconnected' : 'Contacts unavailable',
      detail: input.directoryError ?? 'Contact data is unavailable right now.',
    };
  }
  if (input.directoryError === null) return null;
  return { tone: 'warning', title: 'Contacts may be out of date', detail: input.directoryError };
}

/** A contact shows as online only while the link that reports presence is up. */
export const isOnline = (input: Pick<LiveSendSettings, 'connectionState' | 'presence'>, zestId: string) =>
  input.connectionState === 'connected' && input.presence.has(zestId);

/* ---- actions ---- */

export type ContactAction = 'accept' | 'decline' | 'cancel' | 'remove' | 'request';

/** One key per action and person, so the view knows which button is running. */
export const actionKey = (action: ContactAction, zestId: string) => `${action}:${zestId}`;

export const ACTION_FAILED = 'The action could not be completed.';
export const CONTACT_UPDATE_FAILED = 'Couldn’t update contact. Refresh and try again.';

/** A failure's own words, or the fallback when it has none. */
export function errorMessage(error: unknown, fallback: string = ACTION_FAILED): string {
  const message =
    error instanceof Error
      ? error.message
      : typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string'
        ? (error as { message: string }).message
        : typeof error === 'string'
          ? error
          : '';
  return message.trim() === '' ? fallback : message;
}

export const removalHeading = (person: Named) => `Remove ${displayName(person)}?`;
export const removalText = (person: Named) => `This removes ${displayName(person)} from your Live Send contacts.`;
