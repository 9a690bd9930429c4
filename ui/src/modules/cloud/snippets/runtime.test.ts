import { describe, expect, it } from 'vitest';
import type { WireSnippet } from '../../../model/snippet';
import type { SnippetSyncResult, SyncStatus } from '../../../platform/snippetsSlice';
import { FakeCloudBridge, FakeConnectivity, MemoryStorage, seededRandom } from '../../../test/fakeCloudBridge';
import { deferred, flush } from '../../../test/fakeTransport';
import { CLOUD_ACCOUNT_STORAGE_KEY, createCloudSessionRuntime } from '../cloudSession';
import { type CloudSnippetsBridge, createCloudSnippetsRuntime, SNIPPETS_NOT_LOADED } from './runtime';

type Call = ReturnType<typeof deferred<unknown>> & { name: string; args: unknown[] };

/** The snippet commands, each waiting until the test answers it. */
class FakeSnippets implements CloudSnippetsBridge {
  readonly calls: Call[] = [];
  private readonly answered = new Set<Call>();

  private call<T>(name: string, ...args: unknown[]): Promise<T> {
    const d = deferred<unknown>();
    this.calls.push({ ...d, name, args });
    return d.promise as Promise<T>;
  }
  getSyncStatus(): Promise<SyncStatus> {
    return this.call('getSyncStatus');
  }
  getCachedSnippets(accountId?: string | null): Promise<SnippetSyncResult> {
    return this.call('getCachedSnippets', accountId);
  }
  fetchSnippets(force: boolean, accountId?: string | null): Promise<SnippetSyncResult> {
    return this.call('fetchSnippets', force, accountId);
  }

  /** The oldest unanswered call of `name`. */
  next(name: string): Call {
    const call = this.calls.find((c) => c.name === name && !this.answered.has(c));
    if (!call) throw new Error(`no pending ${name}`);
    this.answered.add(call);
    return call;
  }
  pending(name: string): boolean {
    return this.calls.some((c) => c.name === name && !this.answered.has(c));
  }
  /** The calls so far, as "name args". */
  log(): string[] {
    return this.calls.map((c) => [c.name, ...c.args.map((a) => JSON.stringify(a))].join(' '));
  }
}

const wire = (id: string): WireSnippet => ({
  id,
  name: id,
  comment: '',
  snippet_content: 'return input',
  is_executable: true,
  is_bookmarked: true,
  mode: 'native',
});

const fromCache = (...ids: string[]): SnippetSyncResult => ({
  ok: true,
  snippets: ids.map(wire),
  source: ids.length > 0 ? 'cache' : 'offline',
  needsKey: false,
});
const downloaded = (...ids: string[]): SnippetSyncResult => ({
  ok: true,
  snippets: ids.map(wire),
  source: 'bookmarked',
  needsKey: false,
});
const rejectedKey: SnippetSyncResult = {
  ...fromCache('old'),
  needsKey: true,
  error: 'The API key is invalid, expired, or revoked',
};
const serverDown: SnippetSyncResult = { ...fromCache('old'), error: 'Sync server returned 502' };
const synced: SyncStatus = { configured: true, lastSyncedAt: '2026-03-04T05:06:07Z', error: '' };

interface Options {
  ready?: boolean;
  enabled?: boolean;
  available?: boolean;
}

function setup(options: Options = {}) {
  const cloud = new FakeCloudBridge();
  const net = new FakeConnectivity();
  const storage = new MemoryStorage();
  const session = createCloudSessionRuntime({ bridge: cloud, connectivity: net, storage, random: seededRandom(1) });
  const snippets = new FakeSnippets();
  const flags = {
    ready: options.ready ?? true,
    enabled: options.enabled ?? true,
    available: options.available ?? true,
  };
  // What the palette was told: "set a,b" or "clear".
  const palette: string[] = [];
  const runtime = createCloudSnippetsRuntime({
    bridge: snippets,
    session,
    available: () => flags.available,
    runtimeReady: () => flags.ready,
    isEnabled: () => flags.enabled,
    canSync: () => {
      const c = session.connectionState;
      return c.configured && c.connected && !c.invalidApiKey && c.updateRequired !== true;
    },
    setRemoteBookmarks: (list) => palette.push(`set ${list.map((s) => s.id).join(',')}`),
    clearRemoteBookmarks: () => palette.push('clear'),
  });
  return { cloud, net, storage, session, snippets, flags, palette, runtime };
}

type Setup = ReturnType<typeof setup>;

/** Connects a key whose owner is `id`; the snippet work that starts with it is left pending. */
async function connect(s: Setup, id = 'abc123') {
  const done = s.session.connect('key');
  await flush();
  s.cloud.next('setApiKey').resolve({ configured: true });
  await flush();
  s.cloud.next('getCloudIdentity').resolve(id);
  await done;
  await flush();
}

async function answer(s: Setup, name: string, value: unknown) {
  s.snippets.next(name).resolve(value);
  await flush();
}

/** Connected with the first load done and the call log emptied. */
async function settled(s: Setup, id = 'abc123') {
  await connect(s, id);
  await answer(s, 'getSyncStatus', synced);
  await answer(s, 'getCachedSnippets', fromCache('old'));
  await answer(s, 'fetchSnippets', downloaded('a'));
  await answer(s, 'getSyncStatus', synced);
  s.snippets.calls.length = 0;
  s.palette.length = 0;
}

describe('following the session', () => {
  it('on connecting: reads the status, fills from the cache, then downloads with force', async () => {
    const s = setup();
    await connect(s);
    expect(s.palette).toEqual(['clear']);
    expect(s.snippets.log()).toEqual(['getSyncStatus', 'getCachedSnippets "abc123"']);
    await answer(s, 'getSyncStatus', { ...synced, lastSyncedAt: null });
    await answer(s, 'getCachedSnippets', fromCache('old'));
    expect(s.snippets.log().at(-1)).toBe('fetchSnippets true "abc123"');
    await answer(s, 'fetchSnippets', downloaded('a', 'b'));
    await answer(s, 'getSyncStatus', synced);
    expect(s.palette).toEqual(['clear', 'set old', 'set a,b']);
    expect(s.runtime.getState()).toEqual({ syncStatus: synced, error: null });
  });

  it.each([
    ['connected', false, ['getSyncStatus'], ['getCachedSnippets "abc123"']],
    ['offline', true, ['getSyncStatus'], ['getCachedSnippets "abc123"']],
  ])(
    'waits for the snippet runtime when %s, and loads once when it is ready',
    async (_name, offline, before, after) => {
      const s = setup({ ready: false });
      await connect(s);
      if (offline) {
        s.net.set(false);
        await flush();
      }
      expect(s.snippets.log()).toEqual(before);
      s.flags.ready = true;
      s.runtime.snippetRuntimeReady();
      await flush();
      expect(s.snippets.log()).toEqual([...before, ...after]);
      s.runtime.snippetRuntimeReady();
      await flush();
      expect(s.snippets.log()).toEqual([...before, ...after]);
    },
  );

  it('a new account empties the palette before its own snippets come', async () => {
    const s = setup();
    await settled(s);
    await connect(s, 'def456');
    // Once when the new key's owner is not known yet, once when it is.
    expect(s.palette).toEqual(['clear', 'clear']);
    expect(s.snippets.log()).toEqual(['getSyncStatus', 'getCachedSnippets "def456"']);
  });

  it('disconnecting shows the status as not configured and empties the palette', async () => {
    const s = setup();
    await settled(s);
    const done = s.session.disconnect();
    await flush();
    s.cloud.next('clearApiKey').resolve(undefined);
    await done;
    expect(s.runtime.getState().syncStatus).toEqual({ ...synced, configured: false });
    expect(s.palette).toEqual(['clear']);
    expect(s.snippets.calls).toEqual([]);
  });

  it('going offline, and opening the palette offline, fill from the cache and do not download', async () => {
    const s = setup();
    await settled(s);
    s.net.set(false);
    await flush();
    expect(s.snippets.log()).toEqual(['getCachedSnippets "abc123"']);
    await answer(s, 'getCachedSnippets', fromCache('old'));
    const opened = s.runtime.paletteOpened();
    await answer(s, 'getCachedSnippets', fromCache('old'));
    await opened;
    expect(s.palette).toEqual(['set old', 'set old']);
    expect(s.snippets.log()).toEqual(['getCachedSnippets "abc123"', 'getCachedSnippets "abc123"']);
  });

  it('an offline start with a verified account fills from the cache only', async () => {
    const s = setup();
    s.net.online = false;
    s.storage.setItem(CLOUD_ACCOUNT_STORAGE_KEY, 'abc123');
    const read = s.session.bootstrap.read();
    s.cloud.next('getCloudCredentialStatus').resolve({ configured: true, error: null });
    s.session.bootstrap.publish(await read);
    await flush();
    expect(s.snippets.log()).toEqual(['getCachedSnippets "abc123"']);
  });
});

describe('a service out of reach', () => {
  it('a start whose verification cannot reach the service fills the palette from the cache of the last verified account', async () => {
    const s = setup();
    s.storage.setItem(CLOUD_ACCOUNT_STORAGE_KEY, 'abc123');
    const read = s.session.bootstrap.read();
    s.cloud.next('getCloudCredentialStatus').resolve({ configured: true, error: null });
    s.session.bootstrap.publish(await read);
    await flush();
    s.cloud.next('getCloudIdentity').reject({ status: null, code: 'retryable', message: 'Connection refused' });
    await flush();
    expect(s.session.phase).toBe('error');
    expect(s.snippets.log()).toEqual(['getCachedSnippets "abc123"']);
    await answer(s, 'getCachedSnippets', fromCache('old'));
    // Cleared when the session adopted the account, then filled for it.
    expect(s.palette).toEqual(['clear', 'set old']);
  });
});

describe('answers for a superseded session', () => {
  const supersede: [string, (s: Setup) => Promise<void>][] = [
    ['another account connects', (s) => connect(s, 'def456')],
    [
      'the network goes away',
      async (s) => {
        s.net.set(false);
        await flush();
      },
    ],
  ];
  const answers: [string, SnippetSyncResult][] = [
    ['fresh snippets', downloaded('late')],
    ['a rejected key', rejectedKey],
    ['a server failure', serverDown],
  ];

  describe.each(supersede)('when %s mid-fetch', (_change, change) => {
    it.each(answers)('the palette drops %s', async (_name, late) => {
      const s = setup();
      await settled(s);
      const load = s.runtime.paletteOpened();
      await answer(s, 'getCachedSnippets', fromCache('old'));
      await change(s);
      s.palette.length = 0;
      await answer(s, 'fetchSnippets', late);
      await load;
      expect(s.palette).toEqual([]);
      expect(s.runtime.getState()).toEqual({ syncStatus: synced, error: null });
      expect(s.session.invalidApiKey).toBe(false);
      expect(s.snippets.log().filter((c) => c === 'getSyncStatus')).toHaveLength(s.session.connected ? 1 : 0);
    });
  });

  it.each(answers)('settings "Sync" drops %s and reports nothing', async (_name, late) => {
    const s = setup();
    await settled(s);
    const sync = s.runtime.syncNow();
    await connect(s, 'def456');
    s.palette.length = 0;
    await answer(s, 'fetchSnippets', late);
    await expect(sync).resolves.toBeNull();
    expect(s.palette).toEqual([]);
    expect(s.runtime.getState().error).toBeNull();
  });

  it('drops a cache answer that comes after the account changed', async () => {
    const s = setup();
    await settled(s);
    const load = s.runtime.paletteOpened();
    await connect(s, 'def456');
    s.palette.length = 0;
    await answer(s, 'getCachedSnippets', fromCache('theirs'));
    await load;
    expect(s.palette).toEqual([]);
    expect(s.snippets.log().filter((c) => c.startsWith('fetchSnippets'))).toEqual([]);
  });
});

describe('failures', () => {
  it.each([
    ['the download', 'fetchSnippets', rejectedKey],
    ['the cache', 'getCachedSnippets', rejectedKey],
  ])('a rejected key in %s ends the session without a message', async (_name, call, rejected) => {
    const s = setup();
    await settled(s);
    const load = s.runtime.paletteOpened();
    if (call === 'fetchSnippets') await answer(s, 'getCachedSnippets', fromCache('old'));
    await answer(s, call, rejected);
    await load;
    expect(s.session.connectionState).toMatchObject({ invalidApiKey: true, phase: 'error', error: null });
    expect(s.runtime.getState().error).toBeNull();
    expect(s.session.capture()).toBeNull();
  });

  it('a refused release stops cloud work', async () => {
    const s = setup();
    await settled(s);
    const load = s.runtime.paletteOpened();
    await answer(s, 'getCachedSnippets', fromCache('old'));
    s.snippets.next('fetchSnippets').reject({ status: 403, code: 'app_update_required', message: 'Install' });
    await load;
    expect(s.session.connectionState).toMatchObject({ updateRequired: true, invalidApiKey: false });
  });

  it.each([
    ['an answer with an error', serverDown, 'Sync server returned 502'],
    ['an answer without ok or a message', { ...downloaded('a'), ok: false }, SNIPPETS_NOT_LOADED],
  ])('%s shows as the action error; the next good load clears it', async (_name, failed, message) => {
    const s = setup();
    await settled(s);
    const first = s.runtime.paletteOpened();
    await answer(s, 'getCachedSnippets', fromCache('old'));
    await answer(s, 'fetchSnippets', failed);
    await first;
    expect(s.runtime.getState().error).toBe(message);
    expect(s.palette).toEqual(['set old']);
    expect(s.session.connected).toBe(true);

    const second = s.runtime.windowShown();
    await answer(s, 'getCachedSnippets', fromCache('old'));
    expect(s.snippets.log().at(-1)).toBe('fetchSnippets false "abc123"');
    await answer(s, 'fetchSnippets', downloaded('a'));
    await answer(s, 'getSyncStatus', synced);
    await second;
    expect(s.runtime.getState().error).toBeNull();
  });

  it('settings "Sync" forces a download, shows a failure and passes it on', async () => {
    const s = setup();
    await settled(s);
    const failing = s.runtime.syncNow();
    await answer(s, 'fetchSnippets', serverDown);
    await expect(failing).rejects.toThrow('Sync server returned 502');
    expect(s.runtime.getState().error).toBe('Sync server returned 502');

    const passing = s.runtime.syncNow();
    expect(s.snippets.log().at(-1)).toBe('fetchSnippets true "abc123"');
    await answer(s, 'fetchSnippets', downloaded('b'));
    await answer(s, 'getSyncStatus', synced);
    await expect(passing).resolves.toEqual(synced);
    expect(s.runtime.getState().error).toBeNull();
    expect(s.palette).toEqual(['set b']);
  });
});

describe('the category switch', () => {
  it('switched off empties the palette and forgets the error', async () => {
    const s = setup();
    await settled(s);
    s.runtime.setActionError(new Error('boom'), null);
    s.flags.enabled = false;
    await s.runtime.categorySwitched(false);
    expect(s.palette).toEqual(['clear']);
    expect(s.runtime.getState().error).toBeNull();
    expect(s.snippets.calls).toEqual([]);
  });

  it('switched on while connected fills from the cache, then downloads with force', async () => {
    const s = setup({ enabled: false });
    await connect(s);
    await answer(s, 'getSyncStatus', synced);
    expect(s.snippets.pending('getCachedSnippets')).toBe(false);
    s.flags.enabled = true;
    const switched = s.runtime.categorySwitched(true);
    await answer(s, 'getCachedSnippets', fromCache('old'));
    await answer(s, 'fetchSnippets', downloaded('a'));
    await answer(s, 'getSyncStatus', synced);
    await switched;
    expect(s.snippets.log().slice(1)).toEqual([
      'getCachedSnippets "abc123"',
      'fetchSnippets true "abc123"',
      'getSyncStatus',
    ]);
    expect(s.palette).toEqual(['clear', 'set old', 'set a']);
  });

  it('switched on while offline fills from the cache and does not download', async () => {
    const s = setup();
    await settled(s);
    s.flags.enabled = false;
    await s.runtime.categorySwitched(false);
    s.net.set(false);
    await flush();
    expect(s.snippets.calls).toEqual([]);
    s.palette.length = 0;
    s.flags.enabled = true;
    const switched = s.runtime.categorySwitched(true);
    await answer(s, 'getCachedSnippets', fromCache('old'));
    await switched;
    expect(s.snippets.log()).toEqual(['getCachedSnippets "abc123"']);
    expect(s.palette).toEqual(['set old']);
  });
});

describe('the category state in settings', () => {
  it.each([
    ['unavailable, whatever happened', false, synced, 'boom', { phase: 'idle', error: null, lastSavedAt: null }],
    ['never synced', true, null, null, { phase: 'idle', error: null, lastSavedAt: null }],
    ['synced', true, synced, null, { phase: 'saved', error: null, lastSavedAt: synced.lastSyncedAt }],
    [
      'the last native failure',
      true,
      { ...synced, error: 'Sync server returned 502' },
      null,
      { phase: 'error', error: 'Sync server returned 502', lastSavedAt: synced.lastSyncedAt },
    ],
    [
      'an action error, which wins',
      true,
      { ...synced, error: 'Sync server returned 502' },
      'boom',
      { phase: 'error', error: 'boom', lastSavedAt: synced.lastSyncedAt },
    ],
  ])('%s', async (_name, available, status, actionError, expected) => {
    const s = setup({ available });
    await connect(s);
    if (status !== null) await answer(s, 'getSyncStatus', status);
    if (actionError !== null) s.runtime.setActionError(new Error(actionError), null);
    expect(s.runtime.categoryState()).toEqual(expected);
  });
});
