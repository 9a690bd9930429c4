import { randomBytes } from 'node:crypto';
import { mkdirSync } from 'node:fs';
import { dirname } from 'node:path';
import Database from 'better-sqlite3';
import type {
  Account,
  AvatarImage,
  AvatarInfo,
  Contact,
  PendingRequest,
  PreferenceWriteResult,
  Storage,
  StoredPreferences,
} from './storage.js';

const SCHEMA = `
CREATE TABLE IF NOT EXISTS accounts (
  zest_id TEXT PRIMARY KEY,
  username TEXT NOT NULL,
  created_at TEXT NOT NULL
) STRICT;
CREATE TABLE IF NOT EXISTS api_keys (
  key_hash TEXT PRIMARY KEY,
  zest_id TEXT NOT NULL REFERENCES accounts(zest_id) ON DELETE CASCADE,
  created_at TEXT NOT NULL
) STRICT;
CREATE TABLE IF NOT EXISTS snippets (
  zest_id TEXT PRIMARY KEY REFERENCES accounts(zest_id) ON DELETE CASCADE,
  items TEXT NOT NULL
) STRICT;
CREATE TABLE IF NOT EXISTS preferences (
  zest_id TEXT PRIMARY KEY REFERENCES accounts(zest_id) ON DELETE CASCADE,
  revision TEXT NOT NULL,
  record TEXT NOT NULL
) STRICT;
CREATE TABLE IF NOT EXISTS avatars (
  zest_id TEXT PRIMARY KEY REFERENCES accounts(zest_id) ON DELETE CASCADE,
  version INTEGER NOT NULL,
  content_type TEXT,
  bytes BLOB,
  animated_content_type TEXT,
  animated_bytes BLOB
) STRICT;
CREATE TABLE IF NOT EXISTS contact_requests (
  sender TEXT NOT NULL REFERENCES accounts(zest_id) ON DELETE CASCADE,
  recipient TEXT NOT NULL REFERENCES accounts(zest_id) ON DELETE CASCADE,
  requested_at TEXT NOT NULL,
  PRIMARY KEY (sender, recipient)
) STRICT;
CREATE INDEX IF NOT EXISTS contact_requests_by_recipient ON contact_requests(recipient);
-- One row per pair, the smaller Zest ID first.
CREATE TABLE IF NOT EXISTS contacts (
  low TEXT NOT NULL REFERENCES accounts(zest_id) ON DELETE CASCADE,
  high TEXT NOT NULL REFERENCES accounts(zest_id) ON DELETE CASCADE,
  since TEXT NOT NULL,
  PRIMARY KEY (low, high),
  CHECK (low < high)
) STRICT;
CREATE INDEX IF NOT EXISTS contacts_by_high ON contacts(high);
`;

interface RequestRow {
  sender: string;
  recipient: string;
  requested_at: string;
}

function pair(a: string, b: string): [string, string] {
  return a < b ? [a, b] : [b, a];
}

function toRequest(row: RequestRow): PendingRequest {
  return { sender: row.sender, recipient: row.recipient, requestedAt: row.requested_at };
}

export class SqliteStorage implements Storage {
  private readonly db: Database.Database;

  /** Opens (creating when needed) the database file; ":memory:" keeps everything in memory. */
  constructor(file: string) {
    if (file !== ':memory:') mkdirSync(dirname(file), { recursive: true });
    this.db = new Database(file);
    this.db.pragma('journal_mode = WAL');
    this.db.pragma('foreign_keys = ON');
    this.db.pragma('busy_timeout = 5000');
    this.db.exec(SCHEMA);
  }

  createAccount(username: string, keyHash: string): Promise<Account> {
    const now = new Date().toISOString();
    const create = this.db.transaction(() => {
      for (;;) {
        const zestId = randomBytes(3).toString('hex');
        const taken = this.db.prepare('SELECT 1 FROM accounts WHERE zest_id = ?').get(zestId);
        if (taken !== undefined) continue;
        this.db
          .prepare('INSERT INTO accounts (zest_id, username, created_at) VALUES (?, ?, ?)')
          .run(zestId, username, now);
        this.db
          .prepare('INSERT INTO api_keys (key_hash, zest_id, created_at) VALUES (?, ?, ?)')
          .run(keyHash, zestId, now);
        return { zestId, username };
      }
    });
    return Promise.resolve(create.immediate());
  }

  addKey(zestId: string, keyHash: string): Promise<void> {
    this.db
      .prepare('INSERT INTO api_keys (key_hash, zest_id, created_at) VALUES (?, ?, ?)')
      .run(keyHash, zestId, new Date().toISOString());
    return Promise.resolve();
  }

  accountByKeyHash(keyHash: string): Promise<Account | null> {
    const row = this.db
      .prepare<[string], Account>(
        'SELECT a.zest_id AS zestId, a.username AS username FROM api_keys k JOIN accounts a USING (zest_id) WHERE k.key_hash = ?',
      )
      .get(keyHash);
    return Promise.resolve(row ?? null);
  }

  account(zestId: string): Promise<Account | null> {
    const row = this.db
      .prepare<[string], Account>('SELECT zest_id AS zestId, username FROM accounts WHERE zest_id = ?')
      .get(zestId);
    return Promise.resolve(row ?? null);
  }

  listAccounts(): Promise<Account[]> {
    return Promise.resolve(
      this.db
        .prepare<[], Account>('SELECT zest_id AS zestId, username FROM accounts ORDER BY created_at, zest_id')
        .all(),
    );
  }

  snippets(zestId: string): Promise<unknown[]> {
    const row = this.db
      .prepare<[string], { items: string }>('SELECT items FROM snippets WHERE zest_id = ?')
      .get(zestId);
    return Promise.resolve(row ? (JSON.parse(row.items) as unknown[]) : []);
  }

  setSnippets(zestId: string, snippets: unknown[]): Promise<void> {
    this.db
      .prepare(
        'INSERT INTO snippets (zest_id, items) VALUES (?, ?) ON CONFLICT (zest_id) DO UPDATE SET items = excluded.items',
      )
      .run(zestId, JSON.stringify(snippets));
    return Promise.resolve();
  }

  preferences(zestId: string): Promise<StoredPreferences | null> {
    return Promise.resolve(this.readPreferences(zestId));
  }

  private readPreferences(zestId: string): StoredPreferences | null {
    const row = this.db
      .prepare<[string], { revision: string; record: string }>(
        'SELECT revision, record FROM preferences WHERE zest_id = ?',
      )
      .get(zestId);
    return row ? { revision: row.revision, record: JSON.parse(row.record) as Record<string, unknown> } : null;
  }

  putPreferences(
    zestId: string,
    expectedRevision: string | null,
    record: Record<string, unknown>,
    revision: string,
  ): Promise<PreferenceWriteResult> {
    const write = this.db.transaction((): PreferenceWriteResult => {
      const current = this.readPreferences(zestId);
      if ((current?.revision ?? null) !== expectedRevision) return { stored: false, current };
      this.db
        .prepare(
          'INSERT INTO preferences (zest_id, revision, record) VALUES (?, ?, ?) ON CONFLICT (zest_id) DO UPDATE SET revision = excluded.revision, record = excluded.record',
        )
        .run(zestId, revision, JSON.stringify(record));
      return { stored: true, record };
    });
    return Promise.resolve(write.immediate());
  }

  avatarInfo(zestId: string): Promise<AvatarInfo | null> {
    const row = this.db
      .prepare<[string], { version: number; content_type: string | null; animated: number }>(
        'SELECT version, content_type, animated_bytes IS NOT NULL AS animated FROM avatars WHERE zest_id = ?',
      )
      .get(zestId);
    if (!row?.content_type) return Promise.resolve(null);
    return Promise.resolve({ contentType: row.content_type, version: row.version, animated: row.animated === 1 });
  }

  avatar(zestId: string, animated: boolean): Promise<AvatarImage | null> {
    const sql = animated
      ? 'SELECT animated_content_type AS contentType, animated_bytes AS bytes FROM avatars WHERE zest_id = ?'
      : 'SELECT content_type AS contentType, bytes FROM avatars WHERE zest_id = ?';
    const row = this.db.prepare<[string], { contentType: string | null; bytes: Buffer | null }>(sql).get(zestId);
    if (!row?.contentType || !row.bytes) return Promise.resolve(null);
    return Promise.resolve({ contentType: row.contentType, bytes: row.bytes });
  }

  setAvatar(zestId: string, image: AvatarImage, animated: boolean): Promise<number> {
    const set = this.db.transaction(() => {
      this.db
        .prepare('INSERT INTO avatars (zest_id, version) VALUES (?, 0) ON CONFLICT (zest_id) DO NOTHING')
        .run(zestId);
      const columns = animated ? 'animated_content_type = ?, animated_bytes = ?' : 'content_type = ?, bytes = ?';
      this.db
        .prepare(`UPDATE avatars SET ${columns}, version = version + 1 WHERE zest_id = ?`)
        .run(image.contentType, image.bytes, zestId);
      return this.db
        .prepare<[string], { version: number }>('SELECT version FROM avatars WHERE zest_id = ?')
        .get(zestId)!.version;
    });
    return Promise.resolve(set.immediate());
  }

  contacts(zestId: string): Promise<Contact[]> {
    return Promise.resolve(
      this.db
        .prepare<[string, string, string], Contact>(
          `SELECT CASE WHEN low = ? THEN high ELSE low END AS zestId, since FROM contacts
           WHERE low = ? OR high = ? ORDER BY since, zestId`,
        )
        .all(zestId, zestId, zestId),
    );
  }

  incomingRequests(zestId: string): Promise<PendingRequest[]> {
    return Promise.resolve(
      this.db
        .prepare<[string], RequestRow>(
          'SELECT * FROM contact_requests WHERE recipient = ? ORDER BY requested_at, sender',
        )
        .all(zestId)
        .map(toRequest),
    );
  }

  outgoingRequests(zestId: string): Promise<PendingRequest[]> {
    return Promise.resolve(
      this.db
        .prepare<[string], RequestRow>(
          'SELECT * FROM contact_requests WHERE sender = ? ORDER BY requested_at, recipient',
        )
        .all(zestId)
        .map(toRequest),
    );
  }

  request(sender: string, recipient: string): Promise<PendingRequest | null> {
    const row = this.db
      .prepare<[string, string], RequestRow>('SELECT * FROM contact_requests WHERE sender = ? AND recipient = ?')
      .get(sender, recipient);
    return Promise.resolve(row ? toRequest(row) : null);
  }

  areContacts(a: string, b: string): Promise<boolean> {
    const row = this.db.prepare('SELECT 1 FROM contacts WHERE low = ? AND high = ?').get(...pair(a, b));
    return Promise.resolve(row !== undefined);
  }

  contactCount(zestId: string): Promise<number> {
    const row = this.db
      .prepare<[string, string], { n: number }>('SELECT count(*) AS n FROM contacts WHERE low = ? OR high = ?')
      .get(zestId, zestId)!;
    return Promise.resolve(row.n);
  }

  createRequest(sender: string, recipient: string, requestedAt: string): Promise<boolean> {
    const result = this.db
      .prepare('INSERT INTO contact_requests (sender, recipient, requested_at) VALUES (?, ?, ?) ON CONFLICT DO NOTHING')
      .run(sender, recipient, requestedAt);
    return Promise.resolve(result.changes === 1);
  }

  acceptRequest(sender: string, recipient: string, since: string): Promise<boolean> {
    const accept = this.db.transaction(() => {
      const removed = this.db
        .prepare('DELETE FROM contact_requests WHERE sender = ? AND recipient = ?')
        .run(sender, recipient);
      if (removed.changes !== 1) return false;
      this.db
        .prepare('INSERT OR IGNORE INTO contacts (low, high, since) VALUES (?, ?, ?)')
        .run(...pair(sender, recipient), since);
      return true;
    });
    return Promise.resolve(accept.immediate());
  }

  deleteRequest(sender: string, recipient: string): Promise<boolean> {
    const result = this.db
      .prepare('DELETE FROM contact_requests WHERE sender = ? AND recipient = ?')
      .run(sender, recipient);
    return Promise.resolve(result.changes === 1);
  }

  deleteContact(a: string, b: string): Promise<boolean> {
    const result = this.db.prepare('DELETE FROM contacts WHERE low = ? AND high = ?').run(...pair(a, b));
    return Promise.resolve(result.changes === 1);
  }

  close(): Promise<void> {
    this.db.close();
    return Promise.resolve();
  }
}
