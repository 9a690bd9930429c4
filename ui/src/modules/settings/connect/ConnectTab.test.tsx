import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it, vi } from 'vitest';
import type { AppCompatibility } from '../../../model/appCompatibility';
import { classifyCloudError } from '../../../model/cloudError';
import { FakeCloudBridge, FakeConnectivity, MemoryStorage } from '../../../test/fakeCloudBridge';
import { flush } from '../../../test/fakeTransport';
import { mountContainer } from '../../../test/mount';
import { createCloudSessionRuntime } from '../../cloud';
import type { AppToastInput } from '../../toast';
import { createAppCompatibilityRuntime } from '../../update';
import { createCloudSettingsActions } from './actions';
import { createCloudSettings } from './cloudSettings';
import { ConnectTab, type RestoreDefaultsRequest } from './ConnectTab';
import { fakeLiveSendSettings } from '../../../test/fakeLiveSendSettings';
import type { LiveSendSettings } from '../../liveSend/types';

const container = mountContainer();
const KEY = 'zestkey_ABCDEFGHIJKL_abcdefghijklmnopqrstuvwxyz0123456789-_ABCDE';

const required: AppCompatibility = {
  app: 'zest',
  appName: 'Zest',
  compatible: false,
  updateState: 'required',
  currentVersion: '1.4.0',
  minimumVersion: '2.0.0',
  latestVersion: '2.0.0',
  download: null,
};

async function setup(
  options: {
    compatibility?: AppCompatibility | null;
    restoring?: boolean;
    liveSend?: LiveSendSettings;
    restoreDefaults?: RestoreDefaultsRequest;
  } = {},
) {
  const bridge = new FakeCloudBridge();
  const net = new FakeConnectivity();
  const session = createCloudSessionRuntime({ bridge, connectivity: net, storage: new MemoryStorage() });
  const compatibility = createAppCompatibilityRuntime({
    check: () => Promise.resolve(options.compatibility ?? null),
    openUrl: () => Promise.resolve(),
    updatePageUrl: 'https://zest.example.com/download',
    notify: () => undefined,
    dismiss: () => undefined,
  });
  const toasts: AppToastInput[] = [];
  const settings = createCloudSettings({ session, compatibility, enabled: true });
  const actions = createCloudSettingsActions({
    cloud: settings,
    isRestoring: () => options.restoring ?? false,
    notify: (toast) => void toasts.push(toast),
  });
  await act(() =>
    render(
      <ConnectTab
        cloud={settings}
        actions={actions}
        keyPrefix="zestkey_"
        restoring={options.restoring ?? false}
        liveSend={options.liveSend}
        restoreDefaults={options.restoreDefaults}
      />,
      container(),
    ),
  );
  return { bridge, net, session, actions, toasts };
}

const badge = () => container().querySelector('.connect-badge')?.textContent;
const field = () => container().querySelector<HTMLInputElement>('.connect-key-field')!;
const button = () => container().querySelector<HTMLButtonElement>('.connect-key button')!;
const settle = () => act(flush);

async function type(text: string) {
  await act(() => {
    field().value = text;
    field().dispatchEvent(new Event('input', { bubbles: true }));
  });
}

/** Types the key and presses Connect; the bridge answers as each test says. */
async function pressConnect(s: Awaited<ReturnType<typeof setup>>, key = ` ${KEY} `) {
  await type(key);
  await act(() => button().click());
  await settle();
}

describe('the connection card', () => {
  it('with nothing stored: an empty password field showing the prefix, Connect only once a key is typed', async () => {
    await setup();
    expect(badge()).toBe('Disconnected');
    expect(field().type).toBe('password');
    expect(field().placeholder).toBe('zestkey_…');
    expect(button().textContent).toBe('Connect');
    expect(button().disabled).toBe(true);
    await type('   ');
    expect(button().disabled).toBe(true);
    await type(KEY);
    expect(button().disabled).toBe(false);
  });

  it('connects the trimmed key: the key leaves the field and only its masked form shows', async () => {
    const s = await setup();
    await pressConnect(s);
    expect(badge()).toBe('Connecting…');
    expect(button().textContent).toBe('Connecting…');
    expect(field().disabled).toBe(true);
    s.bridge.next('setApiKey').resolve({ configured: true });
    await settle();
    expect(s.bridge.calls.find((c) => c.name === 'setApiKey')?.args).toEqual([KEY]);
    s.bridge.next('getCloudIdentity').resolve('abc123');
    await settle();
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));

    expect(badge()).toBe('Connected');
    expect(container().querySelector('.connect-account')?.textContent).toBe('Zest ID abc123');
    expect(field().type).toBe('text');
    expect(field().readOnly).toBe(true);
    expect(field().value).toBe('zestkey_…');
    expect(container().innerHTML).not.toContain(KEY);
    expect(s.actions.getState().apiKey).toBe('');
    expect(button().textContent).toBe('Disconnect');
    expect(s.toasts).toEqual([]);
  });

  it('a double press or Enter while connecting sends the key once', async () => {
    const s = await setup();
    await pressConnect(s);
    await act(() => button().click());
    await act(() => field().form!.requestSubmit());
    // The runtime refuses too, whatever the view shows.
    await act(() => s.actions.connect());
    await settle();
    expect(s.bridge.count('setApiKey')).toBe(1);
  });

  it('Enter in the field connects', async () => {
    const s = await setup();
    await type(KEY);
    await act(() => field().form!.requestSubmit());
    await settle();
    expect(s.bridge.count('setApiKey')).toBe(1);
  });

  it.each<[string, unknown, string, AppToastInput[], string | undefined]>([
    [
      'a rejected key',
      classifyCloudError(401, { message: 'The API key is invalid, expired, or revoked' }),
      'Disconnected',
      [
        {
          kind: 'error',
          title: 'Invalid API key',
          message: 'The API key was rejected. Check the key and try again.',
          surface: 'settings',
        },
      ],
      undefined,
    ],
    [
      'a service that cannot be reached',
      { status: null, code: 'retryable', message: 'The Zest request failed' },
      'Connection error',
      [],
      'The Zest request failed',
    ],
    [
      'a keyring that refuses the key',
      { status: null, code: 'credential', message: 'The system keyring could not store the key' },
      'Connection error',
      [],
      'The system keyring could not store the key',
    ],
  ])('%s: the badge says so and the typed key stays', async (_name, failure, shown, toasts, why) => {
    const s = await setup();
    await pressConnect(s);
    s.bridge.next('setApiKey').reject(failure);
    await settle();
    expect(badge()).toBe(shown);
    expect(container().querySelector('.connect-error')?.textContent).toBe(why);
    expect(s.toasts).toEqual(toasts);
    expect(field().value).toBe(` ${KEY} `);
    expect(button().textContent).toBe('Connect');
    expect(button().disabled).toBe(false);
  });

  it('a key the service rejects only at verification ends as an invalid key, still stored to disconnect', async () => {
    const s = await setup();
    await pressConnect(s);
    s.bridge.next('setApiKey').resolve({ configured: true });
    await settle();
    s.bridge.next('getCloudIdentity').reject(classifyCloudError(401, {}));
    await settle();
    expect(badge()).toBe('Invalid API key');
    expect(s.toasts.map((t) => t.title)).toEqual(['Invalid API key']);
    expect(button().textContent).toBe('Disconnect');
  });

  it('when this release must update, Connect says so and does not send the key', async () => {
    const s = await setup({ compatibility: required });
    await pressConnect(s);
    expect(s.bridge.count('setApiKey')).toBe(0);
    expect(s.toasts).toEqual([
      {
        kind: 'error',
        title: 'Update required',
        message: 'Install the current Zest release to connect cloud features.',
        surface: 'settings',
      },
    ]);
  });

  it('disconnects, and a failed disconnect keeps the key and says why', async () => {
    const s = await setup();
    void s.session.bootstrap.read().then((read) => s.session.bootstrap.publish(read));
    await settle();
    s.bridge.next('getCloudCredentialStatus').resolve({ configured: true, error: null });
    await settle();
    s.bridge.next('getCloudIdentity').resolve('abc123');
    await settle();
    expect(badge()).toBe('Connected');

    await act(() => button().click());
    expect(button().textContent).toBe('Disconnecting…');
    s.bridge.next('clearApiKey').reject('The system keyring could not be written');
    await settle();
    expect(s.toasts).toEqual([
      {
        kind: 'error',
        title: 'Disconnect failed',
        message: 'The system keyring could not be written',
        surface: 'settings',
      },
    ]);
    expect(button().textContent).toBe('Disconnect');

    await act(() => button().click());
    s.bridge.next('clearApiKey').resolve(undefined);
    await settle();
    expect(badge()).toBe('Disconnected');
    expect(field().type).toBe('password');
    expect(field().value).toBe('');
  });

  it('offline with a stored key: Offline, and Disconnect still works', async () => {
    const s = await setup();
    s.net.online = false;
    void s.session.bootstrap.read().then((read) => s.session.bootstrap.publish(read));
    await settle();
    s.bridge.next('getCloudCredentialStatus').resolve({ configured: true, error: null });
    await settle();
    expect(badge()).toBe('Offline');
    expect(button().disabled).toBe(false);
  });

  it('while a restore runs, nothing can be typed or pressed', async () => {
    const s = await setup({ restoring: true });
    expect(field().disabled).toBe(true);
    await s.actions.connect();
    expect(button().disabled).toBe(true);
    expect(s.bridge.count('setApiKey')).toBe(0);
  });
});

describe('the actions runtime', () => {
  it('forgets the typed key when the dialog opens or closes', async () => {
    const s = await setup();
    await type(KEY);
    s.actions.reset();
    await settle();
    expect(field().value).toBe('');
    const listener = vi.fn();
    s.actions.subscribe(listener);
    s.actions.reset();
    expect(listener).not.toHaveBeenCalled();
  });
});

describe('the Live Send row', () => {
  const liveSendSwitch = () => container().querySelector<HTMLButtonElement>('[role="switch"][aria-label$="Live Send"]');

  it('is there only when the settings offer Live Send, and waits for a connect to end', async () => {
    await setup();
    expect(liveSendSwitch()).toBeNull();

    const s = await setup({ liveSend: fakeLiveSendSettings().settings });
    expect(liveSendSwitch()?.disabled).toBe(false);
    await pressConnect(s);
    expect(liveSendSwitch()?.disabled).toBe(true);
  });
});

describe('the Restore app defaults row', () => {
  const restoreButton = () =>
    [...container().querySelectorAll<HTMLButtonElement>('button')].find(
      (b) => b.textContent === 'Restore app defaults',
    );
  const request = (blocked = false): RestoreDefaultsRequest => ({ blocked, onRestore: () => Promise.resolve() });

  it('is there only when the page offers the reset', async () => {
    await setup();
    expect(restoreButton()).toBeUndefined();
    await setup({ restoreDefaults: request() });
    expect(restoreButton()?.disabled).toBe(false);
  });

  it.each([
    { state: 'blocked elsewhere in the dialog', options: { restoreDefaults: request(true) } },
    { state: 'restoring', options: { restoreDefaults: request(), restoring: true } },
  ])('is disabled while $state', async ({ options }) => {
    await setup(options);
    const button =
      restoreButton() ?? [...container().querySelectorAll('button')].find((b) => b.textContent === 'Restoring…');
    expect(button?.disabled).toBe(true);
  });

  it('waits for a connect to end', async () => {
    const s = await setup({ restoreDefaults: request() });
    await pressConnect(s);
    expect(restoreButton()?.disabled).toBe(true);
    s.bridge.next('setApiKey').reject(new Error('refused'));
    await settle();
    expect(restoreButton()?.disabled).toBe(false);
  });
});
