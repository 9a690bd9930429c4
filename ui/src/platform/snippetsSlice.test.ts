import { describe, expect, it } from 'vitest';
import { CloudError } from '../model/cloudError';
import { FakeTransport } from '../test/fakeTransport';
import { createSnippetsSlice } from './snippetsSlice';

const wire = {
  id: 's1',
  name: 'Upper',
  comment: '',
  snippet_content: 'return input.toUpperCase()',
  is_executable: true,
  is_bookmarked: true,
  mode: 'native',
};

const setup = () => {
  const transport = new FakeTransport();
  return { transport, snippets: createSnippetsSlice(transport) };
};

describe('snippets slice', () => {
  it.each([
    [
      'a fresh download',
      { ok: true, snippets: [wire], source: 'bookmarked', needsKey: false },
      { ok: true, snippets: [wire], source: 'bookmarked', needsKey: false },
    ],
    [
      'the cache within the freshness window',
      { ok: true, snippets: [wire], source: 'cache', needsKey: false, error: null },
      { ok: true, snippets: [wire], source: 'cache', needsKey: false },
    ],
    [
      'the cache after a failed download',
      { ok: true, snippets: [wire], source: 'cache', needsKey: false, error: 'Sync server returned 500' },
      { ok: true, snippets: [wire], source: 'cache', needsKey: false, error: 'Sync server returned 500' },
    ],
    [
      'nothing cached for the account, whatever the native source says',
      { ok: true, snippets: [], source: 'bookmarked', needsKey: false },
      { ok: true, snippets: [], source: 'offline', needsKey: false },
    ],
    [
      'a rejected key',
      {
        ok: true,
        snippets: [wire],
        source: 'cache',
        needsKey: true,
        error: 'The API key is invalid, expired, or revoked',
      },
      {
        ok: true,
        snippets: [wire],
        source: 'cache',
        needsKey: true,
        error: 'The API key is invalid, expired, or revoked',
      },
    ],
    [
      'no key stored',
      { ok: true, snippets: [], source: 'offline', needsKey: true, error: null },
      { ok: true, snippets: [], source: 'offline', needsKey: true },
    ],
    [
      'entries that are not objects and a truthy non-boolean needsKey',
      { ok: true, snippets: [null, 'x', wire, 3], source: 'offline', needsKey: 'yes' },
      { ok: true, snippets: [wire], source: 'bookmarked', needsKey: false },
    ],
    ['an unusable answer', null, { ok: true, snippets: [], source: 'offline', needsKey: false }],
  ])('fetch_snippets reads %s', async (_name, answer, expected) => {
    const { transport, snippets } = setup();
    transport.answer('fetch_snippets', answer);
    await expect(snippets.fetchSnippets(true, 'abc123')).resolves.toEqual(expected);
    expect(transport.invokes).toEqual([{ cmd: 'fetch_snippets', args: { force: true, accountId: 'abc123' } }]);
  });

  it.each([
    ['without an account', null, { force: false }],
    ['with an account', 'abc123', { force: false, accountId: 'abc123' }],
  ])('fetch_snippets sends the account only when there is one: %s', async (_name, accountId, args) => {
    const { transport, snippets } = setup();
    transport.answer('fetch_snippets', { ok: true, snippets: [], source: 'offline', needsKey: false });
    await snippets.fetchSnippets(false, accountId);
    expect(transport.invokes).toEqual([{ cmd: 'fetch_snippets', args }]);
  });

  it('throws the update-required answer as a coded error', async () => {
    const { transport, snippets } = setup();
    transport.answer('fetch_snippets', {
      ok: false,
      snippets: [wire],
      source: 'cache',
      needsKey: false,
      error: 'Install the current Zest release to use online features.',
      code: 'app_update_required',
    });
    const error = await snippets.fetchSnippets(false, 'abc123').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(CloudError);
    expect(error).toMatchObject({
      status: 403,
      code: 'app_update_required',
      message: 'Install the current Zest release to use online features.',
    });
  });

  it('passes a failed command on as it came', async () => {
    const { transport, snippets } = setup();
    transport.fail('fetch_snippets', 'Message handler "zest" is not available');
    await expect(snippets.fetchSnippets(false)).rejects.toBe('Message handler "zest" is not available');
  });

  it.each([
    [
      'cached snippets',
      { ok: true, snippets: [wire], source: 'cache', needsKey: false, error: null },
      { ok: true, snippets: [wire], source: 'cache', needsKey: false },
    ],
    [
      'nothing for the account',
      { ok: true, snippets: [], source: 'offline', needsKey: false, error: null },
      { ok: true, snippets: [], source: 'offline', needsKey: false },
    ],
    [
      'a false ok',
      { ok: false, snippets: [wire], source: 'cache', needsKey: false },
      { ok: false, snippets: [wire], source: 'cache', needsKey: false },
    ],
  ])('get_cached_snippets reads %s', async (_name, answer, expected) => {
    const { transport, snippets } = setup();
    transport.answer('get_cached_snippets', answer);
    await expect(snippets.getCachedSnippets('abc123')).resolves.toEqual(expected);
    expect(transport.invokes).toEqual([{ cmd: 'get_cached_snippets', args: { accountId: 'abc123' } }]);
  });

  it.each([
    [
      'a synced cache',
      { ok: true, configured: true, serverUrl: 'https://z', lastSyncedAt: '2026-01-02T03:04:05Z', lastError: null },
      { configured: true, lastSyncedAt: '2026-01-02T03:04:05Z', error: '' },
    ],
    [
      'the last failure',
      { ok: true, configured: true, serverUrl: 'https://z', lastSyncedAt: null, lastError: 'Sync server returned 502' },
      { configured: true, lastSyncedAt: null, error: 'Sync server returned 502' },
    ],
    [
      'an unreadable key, which wins over the last failure',
      {
        ok: false,
        configured: false,
        serverUrl: 'https://z',
        lastSyncedAt: '2026-01-02T03:04:05Z',
        error: 'keyring locked',
        lastError: 'Sync server returned 502',
      },
      { configured: false, lastSyncedAt: '2026-01-02T03:04:05Z', error: 'keyring locked' },
    ],
    ['an unusable answer', 'nonsense', { configured: false, lastSyncedAt: null, error: '' }],
  ])('get_sync_status reads %s', async (_name, answer, expected) => {
    const { transport, snippets } = setup();
    transport.answer('get_sync_status', answer);
    await expect(snippets.getSyncStatus()).resolves.toEqual(expected);
  });
});
