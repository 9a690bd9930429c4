import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DIRECTORY, fakeLiveSendSettings as fakeSettings, ZOE } from '../../../test/fakeLiveSendSettings';
import { flush } from '../../../test/fakeTransport';
import { mountContainer } from '../../../test/mount';
import { LIVE_SEND_SUPERSEDED, type LiveSendSettings } from '../../liveSend/types';
import { appToasts, clearShortcutToasts } from '../../toast';
import { LiveSendTab, type LiveSendTabProps } from './LiveSendTab';

const container = mountContainer();

async function show(settings: LiveSendSettings, props: Partial<LiveSendTabProps> = {}) {
  await act(() => render(<LiveSendTab settings={settings} {...props} />, container()));
}

const text = () => container().textContent;
const labelled = (label: string) => container().querySelector<HTMLButtonElement>(`[aria-label="${label}"]`);
const buttonNamed = (name: string) =>
  [...container().querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent === name);
const press = (target: HTMLElement | null | undefined) => act(() => target!.click());
const settle = () => act(flush);
const toasts = () => appToasts.getSnapshot().map((t) => [t.title, t.message, t.actions.map((a) => a.label).join()]);
const invokeToast = (title: string) =>
  act(() => {
    const toast = appToasts.getSnapshot().find((t) => t.title === title)!;
    appToasts.invoke(toast.id, 0);
  });
const actionButtons = () =>
  [...container().querySelectorAll<HTMLButtonElement>('.live-send-action')].map((b) => [
    b.getAttribute('aria-label'),
    b.disabled,
  ]);
const rows = () =>
  [...container().querySelectorAll('.live-send-person')].map(
    (row) =>
      (row.querySelector('.live-send-person-label')?.textContent ?? '') +
      (row.querySelector('.live-send-presence')?.getAttribute('aria-label') ?? ''),
  );
const filterBy = (id: string) => press(container().querySelector<HTMLButtonElement>(`[data-filter="${id}"]`));
const type = async (selector: string, value: string) => {
  const field = container().querySelector<HTMLInputElement>(selector)!;
  await act(() => {
    field.value = value;
    field.dispatchEvent(new Event('input', { bubbles: true }));
  });
};
const inviteError = () => container().querySelector('.live-send-invite-error')?.textContent ?? null;
const submitInvite = () =>
  act(() => {
    container()
      .querySelector('form.live-send-invite')!
      .dispatchEvent(new Event('submit', { bubbles: true, cancelable: true }));
  });

afterEach(() => {
  clearShortcutToasts();
  vi.useRealTimers();
});

describe('before Live Send runs', () => {
  it('introduces it, and its button opens the Connect tab', async () => {
    const openConnect = vi.fn();
    await show(fakeSettings({ runtimeEnabled: false }).settings, { onOpenConnect: openConnect });
    for (const line of [
      'From your pad to theirs.',
      'Send text straight to a friend in Zest.',
      "Connect once, then share whenever you're both online.",
      'Connect your account',
      'Turn on Live Send in Connect.',
      'Add a friend',
      'Exchange Zest IDs and accept the invite.',
      'Send a selection',
      'Select text in your pad and choose a contact.',
    ]) {
      expect(text()).toContain(line);
    }
    expect(container().querySelector('.live-send-identity')).toBeNull();
    await press(buttonNamed('Set up Live Send'));
    expect(openConnect).toHaveBeenCalledOnce();
  });

  it('says where to go when it cannot take the user there', async () => {
    await show(fakeSettings({ runtimeEnabled: false }).settings);
    expect(buttonNamed('Set up Live Send')).toBeUndefined();
    expect(text()).toContain('Enable Live Send in Connect to get started.');
  });
});

describe('the identity card', () => {
  it('copies the Zest ID and shows a check for 1,500 ms', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const fake = fakeSettings();
    await show(fake.settings);
    expect(labelled('Copy Zest ID')?.textContent).toContain('Me Myself#f00d42');
    await press(labelled('Copy Zest ID'));
    expect(fake.calls).toEqual(['copy']);
    fake.copies[0]!.resolve(undefined);
    await settle();
    expect(container().querySelector('.live-send-copied')).not.toBeNull();
    await act(() => void vi.advanceTimersByTime(1_499));
    expect(container().querySelector('.live-send-copied')).not.toBeNull();
    await act(() => void vi.advanceTimersByTime(1));
    expect(container().querySelector('.live-send-copied')).toBeNull();
  });

  it('reports a failed copy with a Retry that copies again', async () => {
    const fake = fakeSettings();
    await show(fake.settings);
    await press(labelled('Copy Zest ID'));
    fake.copies[0]!.reject(new Error('Zest ID could not be copied.'));
    await settle();
    expect(toasts()).toEqual([['Copy failed', 'Couldn’t copy your Zest ID.', 'Retry']]);
    expect(appToasts.getSnapshot()[0]?.surface).toBe('settings');
    await invokeToast('Copy failed');
    expect(fake.calls).toEqual(['copy', 'copy']);
  });

  it('refuses to copy while an action runs', async () => {
    const fake = fakeSettings();
    await show(fake.settings);
    await filterBy('requests');
    await press(labelled('Accept Ivy#a00001'));
    expect(labelled('Copy Zest ID')?.disabled).toBe(true);
    await press(labelled('Copy Zest ID'));
    expect(fake.calls).toEqual(['accept:a00001']);
  });

  it.each<[string, Partial<LiveSendSettings>, string, string]>([
    ['loading the profile', { loading: true, connected: false, profile: null }, 'Loading your profile…', 'Connecting'],
    [
      'reconnecting, with the profile known',
      { connected: false, connectionState: 'reconnecting' },
      'Loading your profile…',
      'Reconnecting',
    ],
    ['before the link is up', { connected: false, connectionState: 'idle' }, 'Waiting for connection', 'Disconnected'],
    [
      'after a failure',
      { connected: false, connectionState: 'disconnected', error: 'Ticket refused.', errorSource: 'connection' },
      'Connection failed',
      'Connection failed',
    ],
  ])('%s: a placeholder instead of the profile', async (_name, changed, placeholder, badge) => {
    await show(fakeSettings(changed).settings);
    expect(labelled('Copy Zest ID')).toBeNull();
    expect(container().querySelector('.live-send-own-placeholder')?.textContent).toBe(placeholder);
    expect(container().querySelector('.live-send-badge')?.textContent).toBe(badge);
  });

  it.each<[string, Partial<LiveSendSettings>, string, string]>([
    [
      'revoked',
      { connectionState: 'revoked', error: null },
      'Live Send access revoked',
      'Live Send access was revoked.',
    ],
    ['a profile failure', { error: 'No such user.', errorSource: 'profile' }, 'Profile unavailable', 'No such user.'],
    ['a blank failure', { error: '', errorSource: 'connection' }, 'Connection failed', 'Live Send could not connect.'],
  ])('%s: the error icon repeats the detail as a toast', async (_name, changed, label, message) => {
    await show(fakeSettings({ connected: false, connectionState: 'disconnected', ...changed }).settings);
    await press(labelled(label));
    expect(toasts()).toEqual([[label, message, '']]);
  });
});

describe('the directory', () => {
  it('says why there are no contacts, and refreshes them on request', async () => {
    const fake = fakeSettings({ directory: null, connected: false, connectionState: 'disconnected' });
    await show(fake.settings);
    expect(container().querySelector('.live-send-directory-status')?.textContent).toBe(
      'Contacts unavailable while disconnectedContact data is unavailable right now.',
    );
    await press(labelled('Refresh contacts'));
    expect(labelled('Refreshing contacts')?.disabled).toBe(true);
    await press(labelled('Refreshing contacts'));
    expect(fake.calls).toEqual(['refresh']);
    fake.refreshes[0]!.reject(new Error('Still down.'));
    await settle();
    expect(labelled('Refresh contacts')?.disabled).toBe(false);
  });

  it('warns that the contacts it has may be out of date', async () => {
    await show(fakeSettings({ directoryError: 'Timed out.' }).settings);
    expect(container().querySelector('.live-send-directory-status')?.textContent).toBe(
      'Contacts may be out of dateTimed out.',
    );
  });

  it('lists contacts with their presence, and requests under their own headings', async () => {
    const fake = fakeSettings();
    await show(fake.settings);
    expect(rows()).toEqual(['Bob#c00001Online', 'Zoe#c00002Offline']);
    await show({ ...fake.settings, connectionState: 'reconnecting' });
    expect(rows()).toEqual(['Bob#c00001Offline', 'Zoe#c00002Offline']);

    await filterBy('requests');
    expect([...container().querySelectorAll('.live-send-group-title')].map((h) => h.textContent)).toEqual([
      'Incoming requests',
      'Outgoing requests',
    ]);
    expect(actionButtons()).toEqual([
      ['Accept Ivy#a00001', false],
      ['Decline Ivy#a00001', false],
      ['Cancel Olga#b00001', false],
    ]);
  });

  it('filters by name or Zest ID, and says when nothing matches', async () => {
    await show(fakeSettings().settings);
    await type('.settings-search', ' ZO ');
    expect(rows()).toEqual(['Zoe#c00002Offline']);
    await type('.settings-search', 'c00001');
    expect(rows()).toEqual(['Bob#c00001Online']);
    await type('.settings-search', 'nobody');
    expect(text()).toContain('No people match this view.');
    await show(fakeSettings({ directory: { contacts: [], incomingRequests: [], outgoingRequests: [] } }).settings);
    await type('.settings-search', '');
    expect(text()).toContain('No contacts yet.');
    await filterBy('requests');
    expect(text()).toContain('No requests yet.');
  });

  it('switches to the requests, unfiltered, whenever the request counter changes', async () => {
    const { settings } = fakeSettings();
    await show(settings, { requestCounter: 1 });
    expect(rows()).toEqual(['Bob#c00001Online', 'Zoe#c00002Offline']);
    await type('.settings-search', 'bob');
    await show(settings, { requestCounter: 2 });
    expect(container().querySelector('[data-filter="requests"]')?.getAttribute('aria-pressed')).toBe('true');
    expect(container().querySelector<HTMLInputElement>('.settings-search')?.value).toBe('');
    expect(rows()).toEqual(['Ivy#a00001', 'Olga#b00001']);
  });

  it('opens on the requests when asked to', async () => {
    await show(fakeSettings().settings, { initialFilter: 'requests', requestCounter: 3 });
    expect(rows()).toEqual(['Ivy#a00001', 'Olga#b00001']);
  });
});

describe('actions', () => {
  it('runs one at a time: while Accept runs every other action button is disabled', async () => {
    const fake = fakeSettings();
    await show(fake.settings);
    await filterBy('requests');
    await press(labelled('Accept Ivy#a00001'));
    expect(actionButtons()).toEqual([
      ['Accept Ivy#a00001', true],
      ['Decline Ivy#a00001', true],
      ['Cancel Olga#b00001', true],
    ]);
    await press(labelled('Cancel Olga#b00001'));
    expect(fake.calls).toEqual(['accept:a00001']);

    fake.answers[0]!.resolve({ superseded: false });
    await settle();
    expect(actionButtons().every(([, disabled]) => disabled === false)).toBe(true);
    expect(toasts()).toEqual([]);
  });

  it('starts none while the runtime is busy', async () => {
    const fake = fakeSettings({ busy: true });
    await show(fake.settings);
    await filterBy('requests');
    expect(actionButtons().every(([, disabled]) => disabled === true)).toBe(true);
  });

  it('reports a failure with a Retry that runs the same action again', async () => {
    const fake = fakeSettings();
    await show(fake.settings);
    await filterBy('requests');
    await press(labelled('Decline Ivy#a00001'));
    fake.answers[0]!.reject(new Error('Request no longer exists.'));
    await settle();
    expect(toasts()).toEqual([['Contact update failed', 'Request no longer exists.', 'Retry']]);
    await invokeToast('Contact update failed');
    expect(fake.calls).toEqual(['decline:a00001', 'decline:a00001']);
    fake.answers[1]!.reject(new Error(''));
    await settle();
    expect(toasts()).toEqual([['Contact update failed', 'Couldn’t update contact. Refresh and try again.', 'Retry']]);
  });

  it('ignores a superseded outcome', async () => {
    const fake = fakeSettings();
    await show(fake.settings);
    await filterBy('requests');
    await press(labelled('Accept Ivy#a00001'));
    fake.answers[0]!.resolve(LIVE_SEND_SUPERSEDED);
    await settle();
    expect(toasts()).toEqual([]);
    expect(labelled('Accept Ivy#a00001')?.disabled).toBe(false);
  });

  it('forgets everything begun in another epoch', async () => {
    const fake = fakeSettings();
    await show(fake.settings);
    await filterBy('add-friend');
    await type('.live-send-invite-field', 'abc12');
    await filterBy('requests');
    await press(labelled('Accept Ivy#a00001'));
    await show({ ...fake.settings, runtimeEpoch: 2 });
    expect(labelled('Accept Ivy#a00001')?.disabled).toBe(false);
    fake.answers[0]!.reject(new Error('Too late.'));
    await settle();
    expect(toasts()).toEqual([]);
    await filterBy('add-friend');
    expect(container().querySelector<HTMLInputElement>('.live-send-invite-field')?.value).toBe('');
  });
});

describe('removing a contact', () => {
  const heading = () => container().querySelector('[role="alertdialog"] h3')?.textContent ?? null;

  it('asks first, and removes on the destructive answer', async () => {
    const fake = fakeSettings();
    await show(fake.settings);
    await press(labelled('Remove Bob#c00001'));
    expect(heading()).toBe('Remove Bob?');
    expect(container().querySelector('[role="alertdialog"] p')?.textContent).toBe(
      'This removes Bob from your Live Send contacts.',
    );
    await press(buttonNamed('Cancel'));
    expect(heading()).toBeNull();
    expect(fake.calls).toEqual([]);

    await press(labelled('Remove Bob#c00001'));
    await press(container().querySelector<HTMLButtonElement>('.settings-button-destructive'));
    expect(fake.calls).toEqual(['remove:c00001']);
    fake.answers[0]!.resolve({ superseded: false });
    await settle();
    expect(heading()).toBeNull();
  });

  it('closes by itself once the contact is gone', async () => {
    const fake = fakeSettings();
    await show(fake.settings);
    await press(labelled('Remove Bob#c00001'));
    await show({ ...fake.settings, directory: { ...DIRECTORY, contacts: [ZOE] } });
    expect(heading()).toBeNull();
    // Coming back does not bring the question back.
    await show(fake.settings);
    expect(heading()).toBeNull();
  });

  it('answers Escape itself, so the settings stay open', async () => {
    await show(fakeSettings().settings);
    await press(labelled('Remove Bob#c00001'));
    const escape = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    await act(() => void document.activeElement!.dispatchEvent(escape));
    expect(escape.defaultPrevented).toBe(true);
    expect(heading()).toBeNull();
  });

  it('takes a press beside it as Cancel', async () => {
    const fake = fakeSettings();
    await show(fake.settings);
    await press(labelled('Remove Bob#c00001'));
    const inside = new MouseEvent('mousedown', { bubbles: true, button: 0 });
    await act(() => void container().querySelector('[role="alertdialog"]')!.dispatchEvent(inside));
    expect(heading()).toBe('Remove Bob?');
    const beside = new MouseEvent('mousedown', { bubbles: true, button: 0 });
    await act(() => void container().querySelector('.live-send-confirm-backdrop')!.dispatchEvent(beside));
    expect(heading()).toBeNull();
    expect(fake.calls).toEqual([]);
  });
});

describe('adding a friend', () => {
  it('complains only once a whole ID is typed', async () => {
    await show(fakeSettings().settings);
    await filterBy('add-friend');
    await type('.live-send-invite-field', 'abcdg');
    expect(inviteError()).toBeNull();
    await type('.live-send-invite-field', 'abcdeg');
    expect(inviteError()).toBe('Enter a valid Zest ID.');
    expect(container().querySelector('.live-send-invite-field')?.getAttribute('aria-invalid')).toBe('true');
  });

  it('refuses an invalid ID with a toast and keeps complaining', async () => {
    const fake = fakeSettings();
    await show(fake.settings);
    await filterBy('add-friend');
    await type('.live-send-invite-field', 'abc');
    await submitInvite();
    expect(fake.calls).toEqual([]);
    expect(toasts()).toEqual([['Friend invite failed', 'Enter a valid Zest ID.', '']]);
    expect(inviteError()).toBe('Enter a valid Zest ID.');
  });

  it('sends the trimmed lower-case ID and clears the field', async () => {
    const fake = fakeSettings();
    await show(fake.settings);
    await filterBy('add-friend');
    await type('.live-send-invite-field', '  ABC123 ');
    await submitInvite();
    expect(fake.calls).toEqual(['request:abc123']);
    fake.answers[0]!.resolve({ superseded: false });
    await settle();
    expect(toasts()).toEqual([['Friend invite sent', 'Invite sent to #abc123.', '']]);
    expect(container().querySelector<HTMLInputElement>('.live-send-invite-field')?.value).toBe('');
  });

  it('reports a failed invite with a Retry', async () => {
    const fake = fakeSettings();
    await show(fake.settings);
    await filterBy('add-friend');
    await type('.live-send-invite-field', 'abc123');
    await submitInvite();
    fake.answers[0]!.reject(new Error('No user with that Zest ID.'));
    await settle();
    expect(toasts()).toEqual([['Friend invite failed', 'No user with that Zest ID.', 'Retry']]);
    expect(container().querySelector<HTMLInputElement>('.live-send-invite-field')?.value).toBe('abc123');
    await invokeToast('Friend invite failed');
    expect(fake.calls).toEqual(['request:abc123', 'request:abc123']);
  });
});
