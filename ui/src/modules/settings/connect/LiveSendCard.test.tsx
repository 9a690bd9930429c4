import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { fakeLiveSendSettings } from '../../../test/fakeLiveSendSettings';
import { mountContainer } from '../../../test/mount';
import type { LiveSendSettings } from '../../liveSend/types';
import { appToasts, clearShortcutToasts } from '../../toast';
import { LiveSendCard, type LiveSendCardProps } from './LiveSendCard';

const container = mountContainer();

async function show(settings: LiveSendSettings, props: Partial<LiveSendCardProps> = {}) {
  await act(() => render(<LiveSendCard settings={settings} busy={false} restoring={false} {...props} />, container()));
}

const toggle = () => container().querySelector<HTMLButtonElement>('[role="switch"]')!;
const status = () => container().querySelector('.cloud-category-text')?.textContent ?? null;
const icon = () => container().querySelector('.cloud-status-icon')?.getAttribute('class') ?? null;

afterEach(() => clearShortcutToasts());

describe('the Live Send row', () => {
  it('names itself and its switch, and passes a press on', async () => {
    const fake = fakeLiveSendSettings({ enabled: false });
    await show(fake.settings);
    expect(container().querySelector('.settings-label')?.textContent).toBe('Live Send');
    expect(container().querySelector('.settings-description')?.textContent).toBe(
      'Enable Live Send realtime messaging on this device.',
    );
    expect(toggle().getAttribute('aria-label')).toBe('Enable Live Send');
    expect(toggle().getAttribute('aria-checked')).toBe('false');
    await act(() => toggle().click());
    expect(fake.calls).toEqual(['enabled:true']);

    await show({ ...fake.settings, enabled: true });
    expect(toggle().getAttribute('aria-label')).toBe('Disable Live Send');
  });

  it.each<[string, Partial<LiveSendCardProps>, Partial<LiveSendSettings>]>([
    ['while the account connects', { busy: true }, {}],
    ['while a restore runs', { restoring: true }, {}],
    ['without a key', {}, { configured: false }],
  ])('the switch is disabled %s', async (_name, props, changed) => {
    await show(fakeLiveSendSettings(changed).settings, props);
    expect(toggle().disabled).toBe(true);
  });

  it('shows its state with the cloud rows’ icons', async () => {
    const { settings } = fakeLiveSendSettings();
    await show(settings);
    expect([status(), icon()]).toEqual(['Live Send connected', 'line-icon cloud-status-icon cloud-status-saved']);
    await show({ ...settings, connected: false, connectionState: 'reconnecting' });
    expect([status(), icon()]).toEqual(['Reconnecting Live Send', 'line-icon cloud-status-icon cloud-status-saving']);
    await show({ ...settings, enabled: false });
    expect([status(), icon()]).toEqual([null, null]);
  });

  it('explains a failure in a toast when its icon is pressed', async () => {
    const { settings } = fakeLiveSendSettings({ connected: false, connectionState: 'revoked' });
    await show(settings);
    const button = container().querySelector<HTMLButtonElement>('.cloud-status-button')!;
    expect(button.title).toBe('Live Send access revoked — click for details');
    await act(() => button.click());
    expect(appToasts.getSnapshot().map((t) => [t.kind, t.surface, t.title, t.message])).toEqual([
      ['error', 'settings', 'Live Send access revoked', 'Live Send access was revoked.'],
    ]);
  });

  it('alone on the page, says that it only speaks for this device', async () => {
    await show(fakeLiveSendSettings().settings, { alone: true });
    expect(container().textContent).toContain(
      'This preference only controls this device; it does not change backend availability.',
    );
  });
});
