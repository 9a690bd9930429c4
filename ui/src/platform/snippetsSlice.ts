/*
 * The cloud snippet commands. Answers are read into the page's form here, once:
 *
 *   fetch_snippets { force, accountId? }  -> { ok, snippets, source, needsKey, error?, code? }
 *                                            never rejects for the network or the service; the
 *                                            answer carries the cache and why. `ok` is false only
 *                                            with code "app_update_required".
 *   get_cached_snippets { accountId? }    -> the same, from the cache alone
 *   get_sync_status                       -> { ok, configured, serverUrl, lastSyncedAt, lastError }
 *                                            or, when the key cannot be read,
 *                                            { ok: false, configured: false, serverUrl, lastSyncedAt, error }
 *
 * Snippets stay in their wire form: the pad's snippet shape belongs to the snippets feature,
 * which converts them.
 */
import { CloudError } from '../model/cloudError';
import type { WireSnippet } from '../model/snippet';
import { member } from './answers';
import type { BridgeTransport } from './transport';

const UPDATE_REQUIRED_MESSAGE = 'Install the current Zest release to use online features.';

/** Fresh from the service, from the cache, or nothing cached for the asking account. */
export type SnippetSource = 'bookmarked' | 'cache' | 'offline';

export interface SnippetSyncResult {
  /** False only when the command itself said so. */
  ok: boolean;
  snippets: WireSnippet[];
  source: SnippetSource;
  /** No usable key, or the service rejected it. */
  needsKey: boolean;
  /** Why the answer came from the cache; absent when nothing failed. */
  error?: string;
}

export interface SyncStatus {
  /** A key is stored. */
  configured: boolean;
  /** When the cached feed was made, as the service wrote it. */
  lastSyncedAt: string | null;
  /** The last failure; empty when there is none. */
  error: string;
}

export interface SnippetsSlice {
  getSyncStatus(): Promise<SyncStatus>;
  getCachedSnippets(accountId?: string | null): Promise<SnippetSyncResult>;
  /** Rejects with a `CloudError` coded "app_update_required" when the service refuses this release. */
  fetchSnippets(force: boolean, accountId?: string | null): Promise<SnippetSyncResult>;
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null;

const nonEmpty = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

/** Entries that are not objects cannot be read as snippets at all, so they are left out. */
function wireSnippets(answer: unknown): WireSnippet[] {
  const list = member(answer, 'snippets');
  return Array.isArray(list) ? list.filter(isObject).map((entry) => entry as unknown as WireSnippet) : [];
}

function result(answer: unknown, source: SnippetSource, snippets: WireSnippet[]): SnippetSyncResult {
  const read: SnippetSyncResult = {
    ok: member(answer, 'ok') !== false,
    snippets,
    source,
    needsKey: member(answer, 'needsKey') === true,
  };
  const error = nonEmpty(member(answer, 'error'));
  if (error !== null) read.error = error;
  return read;
}

const accountArgs = (accountId: string | null | undefined) => (accountId == null ? {} : { accountId });

export function createSnippetsSlice(transport: BridgeTransport): SnippetsSlice {
  return {
    async getSyncStatus() {
      const answer = await transport.invoke('get_sync_status');
      return {
        configured: member(answer, 'configured') === true,
        lastSyncedAt: nonEmpty(member(answer, 'lastSyncedAt')),
        error: nonEmpty(member(answer, 'error')) ?? nonEmpty(member(answer, 'lastError')) ?? '',
      };
    },
    async getCachedSnippets(accountId) {
      const answer = await transport.invoke('get_cached_snippets', accountArgs(accountId));
      const snippets = wireSnippets(answer);
      return result(answer, snippets.length > 0 ? 'cache' : 'offline', snippets);
    },
    async fetchSnippets(force, accountId) {
      const answer = await transport.invoke('fetch_snippets', { force, ...accountArgs(accountId) });
      if (member(answer, 'code') === 'app_update_required') {
        throw new CloudError({ status: 403, code: 'app_update_required', message: UPDATE_REQUIRED_MESSAGE });
      }
      const snippets = wireSnippets(answer);
      let source: SnippetSource = 'offline';
      if (snippets.length > 0) source = member(answer, 'source') === 'cache' ? 'cache' : 'bookmarked';
      return result(answer, source, snippets);
    },
  };
}
