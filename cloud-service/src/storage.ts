/**
 * Everything the service keeps between runs goes through this interface, so that a server
 * backend can replace the SQLite file without touching the routes. Methods are asynchronous
 * for that reason even though SQLite answers at once.
 */

export interface Account {
  zestId: string;
  username: string;
}

export interface AvatarInfo {
  contentType: string;
  version: number;
  animated: boolean;
}

export interface AvatarImage {
  contentType: string;
  bytes: Buffer;
}

export interface StoredPreferences {
  /** The record as the client sees it: the write plus revision and updatedAt. */
  record: Record<string, unknown>;
  revision: string;
}

/** What a conditional write found: the stored record when the condition failed. */
export type PreferenceWriteResult =
  { stored: true; record: Record<string, unknown> } | { stored: false; current: StoredPreferences | null };

export interface PendingRequest {
  sender: string;
  recipient: string;
  requestedAt: string;
}

export interface Contact {
  zestId: string;
  since: string;
}

export interface Storage {
  /** Creates an account under a fresh random Zest ID with its first key hash. */
  createAccount(username: string, keyHash: string): Promise<Account>;
  addKey(zestId: string, keyHash: string): Promise<void>;
  accountByKeyHash(keyHash: string): Promise<Account | null>;
  account(zestId: string): Promise<Account | null>;
  listAccounts(): Promise<Account[]>;

  snippets(zestId: string): Promise<unknown[]>;
  setSnippets(zestId: string, snippets: unknown[]): Promise<void>;

  preferences(zestId: string): Promise<StoredPreferences | null>;
  /**
   * Stores `record` when the account's current revision equals `expectedRevision`, where null
   * means "no record yet"; compare and write happen atomically.
   */
  putPreferences(
    zestId: string,
    expectedRevision: string | null,
    record: Record<string, unknown>,
    revision: string,
  ): Promise<PreferenceWriteResult>;

  avatarInfo(zestId: string): Promise<AvatarInfo | null>;
  avatar(zestId: string, animated: boolean): Promise<AvatarImage | null>;
  /** Replaces the still (or the animated) image and bumps the avatar version. */
  setAvatar(zestId: string, image: AvatarImage, animated: boolean): Promise<number>;

  contacts(zestId: string): Promise<Contact[]>;
  incomingRequests(zestId: string): Promise<PendingRequest[]>;
  outgoingRequests(zestId: string): Promise<PendingRequest[]>;
  request(sender: string, recipient: string): Promise<PendingRequest | null>;
  areContacts(a: string, b: string): Promise<boolean>;
  contactCount(zestId: string): Promise<number>;
  createRequest(sender: string, recipient: string, requestedAt: string): Promise<boolean>;
  /** Turns the pending request into a contact in one step; false when it was gone. */
  acceptRequest(sender: string, recipient: string, since: string): Promise<boolean>;
  deleteRequest(sender: string, recipient: string): Promise<boolean>;
  deleteContact(a: string, b: string): Promise<boolean>;

  close(): Promise<void>;
}
