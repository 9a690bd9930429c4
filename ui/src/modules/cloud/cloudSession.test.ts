import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { classifyCloudError } from '../../model/cloudError';
import { FakeCloudBridge, FakeConnectivity, MemoryStorage, seededRandom } from '../../test/fakeCloudBridge';
import { flush } from '../../test/fakeTransport';
import { CLOUD_ACCOUNT_STORAGE_KEY, createCloudSessionRuntime } from './cloudSession';
import { cloudIdentityRetryDelay } from './cloudSessionPolicy';

const SEED = 7;

function setup(options: { online?: boolean; stored?: string } = {}) {
  const bridge = new FakeCloudBridge();
  const net = new FakeConnectivity();
  net.online = options.online ?? true;
  const storage = new MemoryStorage();
  if (options.stored) storage.setItem(CLOUD_ACCOUNT_STORAGE_KEY, options.stored);
  const runtime = createCloudSessionRuntime({ bridge, connectivity: net, storage, random: seededRandom(SEED) });
  const phases: string[] = [];
  runtime.subscribe(() => phases.push(runtime.phase));
  return { bridge, net, storage, runtime, phases };
}

/** Connects with a key the service accepts and whose owner is `id`. */
async function connected(s: ReturnType<typeof setup>, id = 'abc123') {
  const done = s.runtime.connect(' key ');
  await flush();
  s.bridge.next('setApiKey').resolve({ configured: true });
  await flush();
  s.bridge.next('getCloudIdentity').resolve(id);
  await done;
}

const authFailure = classifyCloudError(401, { message: 'The API key is invalid, expired, or revoked' });
const updateFailure = { status: 403, code: 'app_update_required', message: 'Install the update' };
const networkFailure = { status: null, code: 'retryable', message: 'The Zest request failed' };

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('connect', () => {
  it('goes through connecting to connected, stores the verified owner and hands out current tokens', async () => {
    const s = setup();
    expect(s.runtime.capture()).toBeNull();
    await connected(s, 'ABC123');
    expect(s.bridge.calls[0]!.args).toEqual(['key']);
    expect(s.phases).toEqual(['connecting', 'connecting', 'connected']);
    expect(s.runtime.connectionState).toEqual({
      configured: true,
      connected: true,
      phase: 'connected',
      error: null,
      invalidApiKey: false,
    });
    expect(s.runtime.accountId).toBe('abc123');
    expect(s.storage.getItem(CLOUD_ACCOUNT_STORAGE_KEY)).toBe('abc123');
    expect(s.runtime.getState().settled).toBe(true);
    const token = s.runtime.capture();
    expect(token).toEqual({ generation: s.runtime.generation, accountId: 'abc123' });
    expect(s.runtime.isCurrent(token)).toBe(true);
  });

  it('refuses a blank key without asking the core', async () => {
    const s = setup();
    await expect(s.runtime.connect('   ')).rejects.toThrow('Enter an API key to connect');
    expect(s.bridge.calls).toEqual([]);
    expect(s.phases).toEqual([]);
  });

  it.each([
    [
      'a rejected first key',
      false,
      authFailure,
      { configured: false, connected: false, phase: 'idle', error: null, invalidApiKey: false },
      null,
    ],
    [
      'a rejected key replacing a working one',
      true,
      authFailure,
      { configured: true, connected: true, phase: 'connected', error: authFailure.message, invalidApiKey: false },
      'abc123',
    ],
    [
      'a first key that cannot be checked',
      false,
      networkFailure,
      { configured: false, connected: false, phase: 'error', error: 'The Zest request failed', invalidApiKey: false },
      null,
    ],
    [
      'an old release',
      true,
      updateFailure,
      {
        configured: true,
        connected: false,
        phase: 'error',
        error: 'Install the update',
        invalidApiKey: false,
        updateRequired: true,
      },
      'abc123',
    ],
  ])(
    'after %s publishes what the user had, with the message, and rethrows',
    async (_name, before, failure, expected, account) => {
      const s = setup();
      if (before) await connected(s);
      const done = s.runtime.connect('other');
      await flush();
      s.bridge.next('setApiKey').reject(failure);
      await expect(done).rejects.toBe(failure);
      expect(s.runtime.connectionState).toEqual(expected);
      expect(s.runtime.accountId).toBe(account);
      expect(s.storage.getItem(CLOUD_ACCOUNT_STORAGE_KEY)).toBe(account);
    },
  );

  it('drops the late answers of a connect that a newer connect superseded', async () => {
    const s = setup();
    const first = s.runtime.connect('first');
    const second = s.runtime.connect('second');
    await flush();
    s.bridge.next('setApiKey').resolve({ configured: true });
    await first;
    s.bridge.next('setApiKey').resolve({ configured: true });
    await flush();
    expect(s.bridge.count('getCloudIdentity')).toBe(1);
    s.bridge.next('getCloudIdentity').resolve('bbbbbb');
    await second;
    expect(s.runtime.accountId).toBe('bbbbbb');

    // The credential calls reached the core in call order.
    expect(s.bridge.calls.filter((c) => c.name === 'setApiKey').map((c) => c.args[0])).toEqual(['first', 'second']);
  });

  it('ignores a verification answer that arrives after the user disconnected', async () => {
    const s = setup();
    const done = s.runtime.connect('key');
    await flush();
    s.bridge.next('setApiKey').resolve({ configured: true });
    await flush();
    const verification = s.bridge.next('getCloudIdentity');
    const leaving = s.runtime.disconnect();
    await flush();
    s.bridge.next('clearApiKey').resolve(undefined);
    await leaving;
    verification.resolve('abc123');
    await done;
    expect(s.runtime.connectionState.phase).toBe('idle');
    expect(s.runtime.accountId).toBeNull();
    expect(s.storage.items.size).toBe(0);
  });
});

describe('identity retries', () => {
  it('back off about 1, 2, 4, 8, 16, 30, 30 seconds while the service fails, and stop on success', async () => {
    const s = setup();
    const done = s.runtime.connect('key');
    await flush();
    s.bridge.next('setApiKey').resolve({ configured: true });
    await flush();
    s.bridge.next('getCloudIdentity').reject(networkFailure);
    await expect(done).rejects.toBe(networkFailure);
    expect(s.runtime.connectionState).toMatchObject({
      phase: 'error',
      error: 'The Zest request failed',
      configured: true,
    });

    const random = seededRandom(SEED);
    for (let attempt = 0; attempt < 7; attempt += 1) {
      const delay = cloudIdentityRetryDelay(attempt, random);
      const nominal = Math.min(30000, 1000 * 2 ** attempt);
      expect(delay).toBeGreaterThanOrEqual(Math.round(nominal * 0.8));
      expect(delay).toBeLessThanOrEqual(Math.min(30000, Math.round(nominal * 1.2)));
      const calls = s.bridge.count('getCloudIdentity');
      await vi.advanceTimersByTimeAsync(delay - 1);
      expect(s.bridge.count('getCloudIdentity')).toBe(calls);
      await vi.advanceTimersByTimeAsync(1);
      expect(s.bridge.count('getCloudIdentity')).toBe(calls + 1);
      expect(s.runtime.phase).toBe('connecting');
      s.bridge.next('getCloudIdentity').reject(networkFailure);
      await flush();
    }

    await vi.advanceTimersByTimeAsync(30000);
    s.bridge.next('getCloudIdentity').resolve('abc123');
    await flush();
    expect(s.runtime.phase).toBe('connected');
    const calls = s.bridge.count('getCloudIdentity');
    await vi.advanceTimersByTimeAsync(120000);
    expect(s.bridge.count('getCloudIdentity')).toBe(calls);
  });

  it('a service out of reach at start keeps the last verified account as the owner of local work', async () => {
    const s = setup({ stored: 'abc123' });
    const read = s.runtime.bootstrap.read();
    s.bridge.next('getCloudCredentialStatus').resolve({ configured: true, error: null });
    s.runtime.bootstrap.publish(await read);
    await flush();
    s.bridge.next('getCloudIdentity').reject(networkFailure);
    await flush();
    expect(s.runtime.phase).toBe('error');
    expect(s.runtime.capture()).toEqual({ generation: s.runtime.generation, accountId: 'abc123' });
    // What the service then says decides: another owner replaces the account.
    await vi.advanceTimersByTimeAsync(30000);
    s.bridge.next('getCloudIdentity').resolve('def456');
    await flush();
    expect(s.runtime.capture()?.accountId).toBe('def456');
  });

  it('going offline stops the pending retry but keeps the attempt count', async () => {
    const s = setup();
    const done = s.runtime.connect('key');
    await flush();
    s.bridge.next('setApiKey').resolve({ configured: true });
    await flush();
    s.bridge.next('getCloudIdentity').reject(networkFailure);
    await expect(done).rejects.toBe(networkFailure);
    const random = seededRandom(SEED);
    await vi.advanceTimersByTimeAsync(cloudIdentityRetryDelay(0, random));
    s.bridge.next('getCloudIdentity').reject(networkFailure);
    await flush();

    s.net.set(false);
    await vi.advanceTimersByTimeAsync(60000);
    expect(s.bridge.count('getCloudIdentity')).toBe(2);
    s.net.set(true);
    expect(s.bridge.count('getCloudIdentity')).toBe(3);
    s.bridge.next('getCloudIdentity').reject(networkFailure);
    await flush();

    // The third retry waits about four seconds, not one: the count survived the offline spell.
    cloudIdentityRetryDelay(1, random);
    const delay = cloudIdentityRetryDelay(2, random);
    await vi.advanceTimersByTimeAsync(delay - 1);
    expect(s.bridge.count('getCloudIdentity')).toBe(3);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.bridge.count('getCloudIdentity')).toBe(4);
  });

  it('an authentication failure of a retry marks the key invalid for good and forgets the account', async () => {
    const s = setup({ stored: 'abc123' });
    await connected(s);
    s.net.set(false);
    s.net.set(true);
    await flush();
    s.bridge.next('getCloudIdentity').reject(authFailure);
    await flush();
    expect(s.runtime.connectionState).toEqual({
      configured: true,
      connected: false,
      phase: 'error',
      error: authFailure.message,
      invalidApiKey: true,
    });
    expect(s.storage.items.size).toBe(0);
    s.net.set(false);
    s.net.set(true);
    await vi.advanceTimersByTimeAsync(60000);
    expect(s.runtime.connectionState).toMatchObject({ phase: 'error', error: null, invalidApiKey: true });
    expect(s.bridge.count('getCloudIdentity')).toBe(2);
  });
});

describe('connectivity', () => {
  it('offline keeps the account without retrying; online verifies again', async () => {
    const s = setup();
    await connected(s);
    const token = s.runtime.capture();
    s.net.set(false);
    expect(s.runtime.connectionState).toMatchObject({ connected: false, phase: 'offline', error: null });
    expect(s.runtime.accountId).toBe('abc123');
    expect(s.runtime.isCurrent(token)).toBe(false);
    expect(s.runtime.capture()).not.toBeNull();
    await vi.advanceTimersByTimeAsync(60000);
    expect(s.bridge.count('getCloudIdentity')).toBe(1);

    s.net.set(true);
    expect(s.runtime.phase).toBe('connecting');
    s.bridge.next('getCloudIdentity').resolve('abc123');
    await flush();
    expect(s.runtime.phase).toBe('connected');
  });

  it('a verification that fails while the network is gone shows offline without a message or retry', async () => {
    const s = setup();
    await connected(s);
    s.net.set(false);
    s.net.set(true);
    s.net.online = false;
    s.bridge.next('getCloudIdentity').reject(networkFailure);
    await flush();
    expect(s.runtime.connectionState).toMatchObject({ phase: 'offline', error: null });
    await vi.advanceTimersByTimeAsync(60000);
    expect(s.bridge.count('getCloudIdentity')).toBe(2);
  });
});

describe('bootstrap', () => {
  it.each([
    ['a stored key, online', true, { configured: true, error: null }, 'connecting', null],
    ['a stored key, offline', false, { configured: true, error: null }, 'offline', 'abc123'],
    ['no key', true, { configured: false, error: null }, 'idle', null],
    ['an unreadable key', true, { configured: false, error: 'keyring locked' }, 'error', 'abc123'],
  ])('publishes %s', async (_name, online, status, phase, stored) => {
    const s = setup({ online, stored: 'abc123' });
    const read = s.runtime.bootstrap.read();
    s.bridge.next('getCloudCredentialStatus').resolve(status);
    s.runtime.bootstrap.publish(await read);
    expect(s.runtime.phase).toBe(phase);
    expect(s.storage.getItem(CLOUD_ACCOUNT_STORAGE_KEY)).toBe(stored ?? (phase === 'connecting' ? 'abc123' : null));
    expect(s.runtime.accountId).toBe(phase === 'offline' ? 'abc123' : null);
    if (status.error) expect(s.runtime.error).toBe('keyring locked');
  });

  it('a snapshot read before the user started a connect is not applied after it', async () => {
    const s = setup();
    const read = s.runtime.bootstrap.read();
    s.bridge.next('getCloudCredentialStatus').resolve({ configured: false, error: null });
    const snapshot = await read;
    const connecting = s.runtime.connect('key');
    s.runtime.bootstrap.publish(snapshot);
    expect(s.runtime.phase).toBe('connecting');
    await flush();
    s.bridge.next('setApiKey').resolve({ configured: true });
    await flush();
    s.bridge.next('getCloudIdentity').resolve('abc123');
    await connecting;
    expect(s.runtime.phase).toBe('connected');
  });
});

describe('reportAuthFailure', () => {
  it('ends the session once for a current token and ignores everything else', async () => {
    const s = setup();
    await connected(s);
    const token = s.runtime.capture()!;
    expect(s.runtime.reportAuthFailure(networkFailure, token)).toBe(false);
    expect(s.runtime.reportAuthFailure(authFailure, { ...token, generation: token.generation - 1 })).toBe(false);
    expect(s.runtime.isCurrent(token)).toBe(true);

    expect(s.runtime.reportAuthFailure({ status: 401, code: 'validation', message: 'x' }, token)).toBe(true);
    expect(s.runtime.connectionState).toEqual({
      configured: true,
      connected: false,
      phase: 'error',
      error: null,
      invalidApiKey: true,
    });
    expect(s.runtime.accountId).toBeNull();
    expect(s.storage.getItem(CLOUD_ACCOUNT_STORAGE_KEY)).toBe('abc123');
    expect(s.runtime.reportAuthFailure(authFailure, token)).toBe(false);
    expect(s.runtime.capture()).toBeNull();
  });

  it('an update-required failure stops cloud work without marking the key invalid', async () => {
    const s = setup();
    await connected(s);
    expect(s.runtime.reportAuthFailure(updateFailure, s.runtime.capture())).toBe(true);
    expect(s.runtime.connectionState).toMatchObject({ invalidApiKey: false, updateRequired: true, phase: 'error' });
    s.net.set(false);
    expect(s.runtime.phase).toBe('error');
  });
});

describe('disconnect', () => {
  it('clears the key and the account; a refusal restores the connection with the message', async () => {
    const s = setup();
    await connected(s);
    const refused = s.runtime.disconnect();
    expect(s.runtime.phase).toBe('connecting');
    await flush();
    s.bridge.next('clearApiKey').reject('A Cloud credential operation is already in progress; try again');
    await expect(refused).rejects.toBe('A Cloud credential operation is already in progress; try again');
    expect(s.runtime.connectionState).toMatchObject({
      phase: 'connected',
      error: 'A Cloud credential operation is already in progress; try again',
    });

    const done = s.runtime.disconnect();
    await flush();
    s.bridge.next('clearApiKey').resolve(undefined);
    await done;
    expect(s.runtime.connectionState).toEqual({
      configured: false,
      connected: false,
      phase: 'idle',
      error: null,
      invalidApiKey: false,
    });
    expect(s.runtime.accountId).toBeNull();
    expect(s.storage.items.size).toBe(0);
  });
});
