import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { CloudCategoryAvailability } from '../../../model/cloudCategories';
import { CLOUD_CATEGORIES_STORAGE_KEY } from '../../../model/cloudCategories';
import { MemoryStorage } from '../../../test/fakeCloudBridge';
import { mountContainer } from '../../../test/mount';
import { EMPTY_CLOUD_CONNECTION } from '../../cloud';
import type { AppToastInput } from '../../toast';
import { createCloudSettingsActions } from './actions';
import { createCloudSettings } from './cloudSettings';
import { ConnectTab } from './ConnectTab';
import { CONNECTED, FakePreferencePort, FakeSession, FakeSnippetPort } from '../../../test/fakeCloudSettings';

const container = mountContainer();

async function setup(options: { availability?: CloudCategoryAvailability; stored?: string } = {}) {
  const session = new FakeSession();
  session.set(CONNECTED);
  const preferences = new FakePreferencePort();
  const snippets = new FakeSnippetPort();
  const storage = new MemoryStorage();
  if (options.stored !== undefined) storage.setItem(CLOUD_CATEGORIES_STORAGE_KEY, options.stored);
  const settings = createCloudSettings({
    session,
    compatibility: { refresh: () => Promise.resolve(true) },
    availability: options.availability ?? { preferences: true, snippets: true },
    storage,
    preferences,
    snippets,
  });
  const toasts: AppToastInput[] = [];
  const actions = createCloudSettingsActions({
    cloud: settings,
    isRestoring: () => false,
    notify: (toast) => void toasts.push(toast),
  });
  await act(() =>
    render(<ConnectTab cloud={settings} actions={actions} keyPrefix="zestkey_" restoring={false} />, container()),
  );
  return { session, preferences, snippets, actions, toasts };
}

const query = (selector: string) => container().querySelector<HTMLElement>(selector);
const byLabel = (label: string) => container().querySelector<HTMLButtonElement>(`[aria-label="${label}"]`);
const saveAll = () => [...container().querySelectorAll('button')].find((b) => b.textContent === 'Save all')!;
const side = () => byLabel('More Cloud save options')!;
const menu = () => query('[role="menu"]');
const items = () => [...container().querySelectorAll<HTMLElement>('[role="menuitem"]')];
const focused = () => document.activeElement?.textContent;
const row = (category: string) => query(`.cloud-category[data-category="${category}"]`)!;
const status = (category: string) => row(category).querySelector('.cloud-category-status')?.textContent ?? null;
const settle = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));

async function key(name: string) {
  const event = new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true });
  await act(() => void document.activeElement!.dispatchEvent(event));
  return event;
}

describe('the Cloud save card', () => {
  it('lists what this build offers, in order, with its words and switch', async () => {
    await setup({ stored: '{"preferences":true,"snippets":false}' });
    const card = query('[aria-labelledby] .cloud-category')!.closest('section')!;
    expect(card.querySelector('.settings-label')?.textContent).toBe('Cloud save');
    expect(card.querySelector('.settings-description')?.textContent).toBe(
      'Choose what Zest keeps saved to your account.',
    );
    expect([...card.querySelectorAll('.cloud-category .settings-label')].map((l) => l.textContent)).toEqual([
      'Preferences',
      'Snippets',
    ]);
    expect(row('snippets').querySelector('.settings-description')?.textContent).toBe(
      'Read-only bookmarked executable snippets for offline use.',
    );
    expect(byLabel('Enable cloud save for preferences')?.getAttribute('aria-checked')).toBe('true');
    expect(byLabel('Enable cloud save for snippets')?.getAttribute('aria-checked')).toBe('false');
    expect(status('preferences')).toBe('Preferences not saved yet');
    expect(status('snippets')).toBeNull();
  });

  it('a category this build lacks has no row and no menu item', async () => {
    await setup({ availability: { preferences: false, snippets: true } });
    expect(container().querySelectorAll('.cloud-category')).toHaveLength(1);
    await act(() => side().click());
    expect(items().map((i) => i.textContent)).toEqual(['Sync snippets']);
  });

  it('"Save all" pressed twice starts one save of both, shown as saving until it is through', async () => {
    const s = await setup();
    s.preferences.set({ lastSavedAt: '2026-03-04T05:06:07Z' });
    await act(() => saveAll().click());
    await act(() => saveAll().click());
    await settle();
    expect([s.preferences.names(), s.snippets.names()]).toEqual([['reconcile'], ['syncNow']]);
    expect(saveAll().disabled).toBe(true);
    expect(row('preferences').querySelector('.cloud-category-text')?.textContent).toBe('Saving preferences');
    expect(row('preferences').querySelector('.cloud-category-meta')?.textContent).toBe(
      `Last saved ${new Date('2026-03-04T05:06:07Z').toLocaleString()}`,
    );
    expect(row('snippets').querySelector('.cloud-status')?.getAttribute('aria-label')).toBe('Syncing snippets');
    s.preferences.next('reconcile').resolve(undefined);
    s.snippets.next('syncNow').resolve(undefined);
    await settle();
    expect(saveAll().disabled).toBe(false);
  });

  it('a switch shows the press at once and takes no second press until the pad is through', async () => {
    const s = await setup();
    const toggle = () => byLabel('Enable cloud save for snippets')!;
    await act(() => toggle().click());
    expect(toggle().getAttribute('aria-checked')).toBe('false');
    expect(toggle().disabled).toBe(true);
    await settle();
    await s.actions.setCategoryEnabled('snippets', true);
    expect(s.snippets.names()).toEqual(['categorySwitched']);
    expect(toggle().disabled).toBe(true);
    await act(() => s.snippets.next('categorySwitched').resolve(undefined));
    await settle();
    expect(toggle().disabled).toBe(false);
    expect(toggle().getAttribute('aria-checked')).toBe('false');
    expect(status('snippets')).toBeNull();
  });

  it('an error icon names its status and shows the details as an error toast', async () => {
    const s = await setup();
    await act(() => s.snippets.set({ phase: 'error', error: '' }));
    await act(() => byLabel('Snippet sync failed — click for details')!.click());
    await act(() => s.preferences.set({ phase: 'error', error: 'Sync server returned 500' }));
    await act(() => byLabel('Preferences cloud save failed — click for details')!.click());
    expect(s.toasts).toEqual([
      {
        kind: 'error',
        surface: 'settings',
        title: 'Snippet sync failed',
        message: 'Cloud snippets could not be synced.',
      },
      {
        kind: 'error',
        surface: 'settings',
        title: 'Preferences cloud save failed',
        message: 'Sync server returned 500',
      },
    ]);
  });
});

describe('the Cloud save options menu', () => {
  // The settings dialog closes on an Escape nobody took.
  let dialogEscapes = 0;
  const onDocumentKey = (event: KeyboardEvent) => {
    if (event.key === 'Escape' && !event.defaultPrevented) dialogEscapes += 1;
  };
  beforeEach(() => {
    dialogEscapes = 0;
    document.addEventListener('keydown', onDocumentKey);
  });
  afterEach(() => document.removeEventListener('keydown', onDocumentKey));

  it('opens on its first item; arrows cycle, Home and End jump; Escape closes it back onto its button', async () => {
    await setup();
    expect(side().getAttribute('aria-expanded')).toBe('false');
    await act(() => side().click());
    expect(menu()?.getAttribute('aria-label')).toBe('Cloud save options');
    expect(side().getAttribute('aria-expanded')).toBe('true');
    expect(items().map((i) => i.textContent)).toEqual(['Save preferences', 'Sync snippets']);
    expect(focused()).toBe('Save preferences');

    const walk: [string, string][] = [
      ['ArrowDown', 'Sync snippets'],
      ['ArrowDown', 'Save preferences'],
      ['ArrowUp', 'Sync snippets'],
      ['ArrowUp', 'Save preferences'],
      ['End', 'Sync snippets'],
      ['Home', 'Save preferences'],
    ];
    for (const [name, expected] of walk) {
      await key(name);
      expect([name, focused()]).toEqual([name, expected]);
    }

    await key('Escape');
    expect(menu()).toBeNull();
    expect(document.activeElement).toBe(side());
    expect(dialogEscapes).toBe(0);
  });

  it('an item saves only its category', async () => {
    const s = await setup();
    await act(() => side().click());
    await act(() => items()[1]!.click());
    await settle();
    expect(menu()).toBeNull();
    expect([s.preferences.names(), s.snippets.names()]).toEqual([[], ['syncNow']]);
  });

  it('closes on Tab and on a press outside', async () => {
    await setup();
    await act(() => side().click());
    const tab = await key('Tab');
    expect(menu()).toBeNull();
    expect(tab.defaultPrevented).toBe(false);

    await act(() => side().click());
    await act(() => void items()[0]!.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true })));
    expect(menu()).not.toBeNull();
    await act(() => void document.body.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true })));
    expect(menu()).toBeNull();
  });

  it('closes by itself when the session disconnects, and stays closed when it comes back', async () => {
    const s = await setup();
    await act(() => side().click());
    await act(() => s.session.set(EMPTY_CLOUD_CONNECTION));
    expect(menu()).toBeNull();
    expect(side().disabled).toBe(true);
    await act(() => s.session.set(CONNECTED));
    expect(menu()).toBeNull();
  });

  it('closes by itself when the last category is switched off', async () => {
    const s = await setup({ stored: '{"preferences":true,"snippets":false}' });
    await act(() => side().click());
    await act(() => byLabel('Enable cloud save for preferences')!.click());
    expect(menu()).toBeNull();
    s.preferences.next('setEnabled').resolve(undefined);
    await settle();
    expect(saveAll().disabled).toBe(true);
  });
});
