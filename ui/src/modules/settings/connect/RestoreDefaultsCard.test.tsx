import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it, vi } from 'vitest';
import { deferred, flush } from '../../../test/fakeTransport';
import { mountContainer } from '../../../test/mount';
import type { AppToastInput } from '../../toast';
import { RestoreDefaultsCard } from './RestoreDefaultsCard';
import {
  isRestoreBlocked,
  RESET_NOT_COMPLETED,
  type RestoreBlockers,
  restoreAppDefaults,
  restoreDefaultsFailedMessage,
} from './restoreDefaults';

const container = mountContainer();

const row = () => container().querySelector<HTMLElement>('.settings-card')!;
const rowButton = () => row().querySelector<HTMLButtonElement>('button')!;
const confirmation = () => container().querySelector<HTMLElement>('[role="dialog"]');
const byName = (name: string) => confirmation()?.querySelector<HTMLButtonElement>(`button[aria-label="${name}"]`);
const restoreButton = () =>
  [...(confirmation()?.querySelectorAll<HTMLButtonElement>('button') ?? [])].find((b) => b.textContent === 'Restore');
const press = (key: string) =>
  act(() => {
    (document.activeElement ?? document.body).dispatchEvent(
      new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }),
    );
  });

async function mount(props: { restoring?: boolean; blocked?: boolean; onRestore?: () => Promise<void> } = {}) {
  const onRestore = vi.fn(props.onRestore ?? (() => Promise.resolve()));
  await act(() =>
    render(
      <RestoreDefaultsCard
        restoring={props.restoring ?? false}
        blocked={props.blocked ?? false}
        onRestore={onRestore}
      />,
      container(),
    ),
  );
  return onRestore;
}

describe('the Restore app defaults row', () => {
  it('names itself and says what it clears', async () => {
    await mount();
    expect(row().querySelector('.settings-label')?.textContent).toBe('Restore app defaults');
    expect(row().querySelector('.settings-description')?.textContent).toBe(
      'Clear this device’s workspace, Library, shortcuts, appearance, and Cloud save state.',
    );
  });

  it.each([
    { state: 'idle', restoring: false, blocked: false, text: 'Restore app defaults', disabled: false },
    { state: 'blocked', restoring: false, blocked: true, text: 'Restore app defaults', disabled: true },
    { state: 'restoring', restoring: true, blocked: false, text: 'Restoring…', disabled: true },
    { state: 'restoring and blocked', restoring: true, blocked: true, text: 'Restoring…', disabled: true },
  ])('$state: the button reads "$text", disabled $disabled', async ({ restoring, blocked, text, disabled }) => {
    await mount({ restoring, blocked });
    expect(rowButton().textContent).toBe(text);
    expect(rowButton().disabled).toBe(disabled);
    rowButton().click();
    await act(flush);
    expect(confirmation() !== null).toBe(!disabled);
  });
});

describe('the restore confirmation', () => {
  it('opens on the button with its texts, and takes the focus at once', async () => {
    await mount();
    await act(() => rowButton().click());
    const dialog = confirmation()!;
    expect(dialog.getAttribute('aria-label')).toBe('Restore app defaults');
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(dialog.querySelector('.confirm-dialog-label')?.textContent).toBe('Restore app defaults');
    expect(dialog.querySelector('h2')?.textContent).toBe('Factory reset');
    expect(dialog.querySelector('p')?.textContent).toBe(
      'This clears your local workspace, Library, shortcuts, appearance, and Cloud save state. Your account stays untouched.',
    );
    expect(byName('Close restore confirmation')).toBeTruthy();
    expect(restoreButton()?.disabled).toBe(false);
    expect(document.activeElement).toBe(byName('Close restore confirmation'));
  });

  it('has the focus and hears Escape in the commit that shows it, before the first paint', async () => {
    await mount();
    // No act: the render runs on its own, and effects that wait for a paint have not run yet.
    rowButton().click();
    await flush();
    expect(confirmation()).not.toBeNull();
    expect(document.activeElement).toBe(byName('Close restore confirmation'));
    (document.activeElement as HTMLElement).dispatchEvent(
      new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }),
    );
    await flush();
    expect(confirmation()).toBeNull();
  });

  it.each([
    { how: 'Escape', close: () => press('Escape') },
    { how: 'the close button', close: () => act(() => byName('Close restore confirmation')!.click()) },
  ])('$how closes it without restoring', async ({ close }) => {
    const onRestore = await mount();
    await act(() => rowButton().click());
    await close();
    expect(confirmation()).toBeNull();
    expect(onRestore).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(rowButton());
  });

  it('Escape closes only the confirmation, not what holds it', async () => {
    await mount();
    const outer = vi.fn();
    document.addEventListener('keydown', outer);
    try {
      await act(() => rowButton().click());
      await press('Escape');
    } finally {
      document.removeEventListener('keydown', outer);
    }
    expect(confirmation()).toBeNull();
    expect(outer).not.toHaveBeenCalled();
  });

  it('Restore closes it and starts the reset once; the row reads Restoring… until it settles', async () => {
    const done = deferred<undefined>();
    const onRestore = await mount({ onRestore: () => done.promise });
    await act(() => rowButton().click());
    const restore = restoreButton()!;
    await act(() => {
      restore.click();
      restore.click();
    });
    expect(confirmation()).toBeNull();
    expect(onRestore).toHaveBeenCalledTimes(1);
    expect(rowButton().textContent).toBe('Restoring…');
    expect(rowButton().disabled).toBe(true);

    await act(async () => {
      done.resolve(undefined);
      await flush();
    });
    expect(rowButton().textContent).toBe('Restore app defaults');
    expect(rowButton().disabled).toBe(false);
  });

  it.each([
    { state: 'a reset started elsewhere', change: { restoring: true } },
    { state: 'something that blocks restoring', change: { blocked: true } },
  ])('Restore does nothing when $state came while it was open', async ({ change }) => {
    const onRestore = vi.fn(() => Promise.resolve());
    await act(() =>
      render(<RestoreDefaultsCard restoring={false} blocked={false} onRestore={onRestore} />, container()),
    );
    await act(() => rowButton().click());
    await act(() =>
      render(<RestoreDefaultsCard restoring={false} blocked={false} {...change} onRestore={onRestore} />, container()),
    );
    if (restoreButton()?.disabled === false) await act(() => restoreButton()!.click());
    expect(onRestore).not.toHaveBeenCalled();
  });
});

describe('restoreAppDefaults', () => {
  it.each([
    { outcome: 'a reset that reloads', run: () => Promise.resolve(true), message: null },
    {
      outcome: 'a reset that changed nothing',
      run: () => Promise.resolve(false),
      message: restoreDefaultsFailedMessage(RESET_NOT_COMPLETED),
    },
    {
      outcome: 'a refused native reset',
      run: () => Promise.reject(new Error('Cloud snippet sync is in progress; try again when it finishes')),
      message: 'Couldn’t restore app defaults: Cloud snippet sync is in progress; try again when it finishes',
    },
  ])('$outcome: toast $message', async ({ run, message }) => {
    const toasts: AppToastInput[] = [];
    await restoreAppDefaults(run, (toast) => void toasts.push(toast));
    expect(toasts).toEqual(message === null ? [] : [{ kind: 'error', title: 'Restore failed', message }]);
  });

  it('says the false answer in those words', () => {
    expect(restoreDefaultsFailedMessage(RESET_NOT_COMPLETED)).toBe(
      'Couldn’t restore app defaults: The local reset could not be completed',
    );
  });
});

describe('isRestoreBlocked', () => {
  const none: RestoreBlockers = {
    cloudBusy: false,
    shortcutsBusy: false,
    capturing: false,
    scriptSettingsSaving: false,
    importing: false,
    restoring: false,
  };

  it('is clear when nothing runs', () => {
    expect(isRestoreBlocked(none)).toBe(false);
  });

  it.each(Object.keys(none) as (keyof RestoreBlockers)[])('%s blocks it', (blocker) => {
    expect(isRestoreBlocked({ ...none, [blocker]: true })).toBe(true);
  });
});
