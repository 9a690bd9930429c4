import { testShortcutController } from '../../../test/fakeHotkeys';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeAll, beforeEach, describe, expect, it, type MockInstance, vi } from 'vitest';
import { emptyScriptSettings } from '../../../model/scriptSettings';
import { createZestBridge } from '../../../platform/bridge';
import { FakeTransport } from '../../../test/fakeTransport';
import { tokenizeText } from '../../editor/hljsTokenize';
import { createSnippetRuntime } from '../../snippets/runtime';
import { appToasts, clearShortcutToasts } from '../../toast';
import { SettingsDialog } from '../dialog/SettingsDialog';
import { createPreferenceRuntime, type PreferenceRuntime } from '../preferences/runtime';
import type { ScriptSettingsRuntime, ScriptSettingsState } from '../scripts/types';
import { defaultAppearance } from './settings';
import { PREVIEW_SAMPLE, SyntaxPreview } from './SyntaxPreview';

// The script tabs have their own tests; here they only take their place in the dialog.
vi.mock('../scripts/ScriptsTab', () => ({ ScriptsTab: () => null }));
vi.mock('../scripts/ImportExportTab', () => ({ ImportExportTab: () => null }));

class MemoryStorage {
  items = new Map<string, string>();
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
}

let container: HTMLElement;
let preferences: PreferenceRuntime;
let update: MockInstance<PreferenceRuntime['updateAppearance']>;
let onClose: ReturnType<typeof vi.fn<() => void>>;
let restoring = false;

/** The script runtime as far as the frame reads it; the tabs that change it are mocked above. */
function scriptsRuntime(): ScriptSettingsRuntime {
  const state: ScriptSettingsState = {
    settings: emptyScriptSettings(),
    customScripts: [],
    busyIds: new Set(),
    settingsSaving: false,
    customScriptsBusy: false,
    importing: false,
    restoring,
    importMode: 'files',
    importRows: [],
    pasteDraft: { name: '', code: '' },
  };
  const runtime: Pick<ScriptSettingsRuntime, 'getState' | 'subscribe'> = {
    getState: () => state,
    subscribe: () => () => undefined,
  };
  return runtime as ScriptSettingsRuntime;
}

async function open() {
  const bridge = createZestBridge(new FakeTransport());
  preferences = createPreferenceRuntime({
    hotkeys: bridge.hotkeys,
    window: bridge.window,
    storage: new MemoryStorage(),
  });
  update = vi.spyOn(preferences, 'updateAppearance');
  const snippets = createSnippetRuntime({
    catalogue: [],
    runner: { run: () => Promise.resolve({ ok: false, error: 'no sandbox in this test' }) },
    report: () => undefined,
    target: { runRange: () => null, activeTab: () => null, replace: () => false },
  });
  await act(() =>
    render(
      <SettingsDialog
        preferences={preferences}
        snippets={snippets}
        scripts={scriptsRuntime()}
        shortcuts={testShortcutController(bridge.hotkeys)}
        onClose={onClose}
      />,
      container,
    ),
  );
}

const appearance = () => preferences.getState().appearance;
const byLabel = (label: string) => container.querySelector<HTMLElement>(`[aria-label="${label}"]`);
const field = (label: string) => container.querySelector<HTMLInputElement>(`input[aria-label="${label}"]`)!;

async function type(input: HTMLInputElement, text: string) {
  await act(() => {
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

/** Both events a real focus change fires: Preact's compat layer listens for the second. */
async function leave(input: HTMLInputElement) {
  await act(() => {
    input.dispatchEvent(new FocusEvent('blur'));
    input.dispatchEvent(new FocusEvent('focusout', { bubbles: true }));
  });
}

async function key(target: EventTarget, name: string) {
  const event = new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true });
  await act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

async function click(label: string) {
  const element = byLabel(label)!;
  await act(() => {
    element.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 }));
    element.click();
  });
}

beforeAll(() => {
  // Web-font links point at the network, which tests never reach; count them as loaded.
  const happy = (window as unknown as { happyDOM: { settings: { handleDisabledFileLoadingAsSuccess: boolean } } })
    .happyDOM;
  happy.settings.handleDisabledFileLoadingAsSuccess = true;
});

beforeEach(async () => {
  restoring = false;
  container = document.createElement('div');
  document.body.append(container);
  onClose = vi.fn<() => void>();
  await open();
});

afterEach(async () => {
  await act(() => render(null, container));
  container.remove();
  clearShortcutToasts();
  for (const attribute of ['style', 'class', 'data-syntax-theme']) document.documentElement.removeAttribute(attribute);
  for (const link of [...document.head.querySelectorAll('link[data-zest-font]')]) link.remove();
});

describe('colour fields', () => {
  it('ignore an incomplete colour and take a pasted one without its "#"', async () => {
    const hex = field('Background hex color');
    await type(hex, '#12');
    expect(update).not.toHaveBeenCalled();
    expect(appearance().backgroundColor).toBe('#121212');
    expect(hex.value).toBe('#12');

    await type(hex, '0A0A0A');
    expect(update).toHaveBeenCalledTimes(1);
    expect(update.mock.calls[0]![0]).toEqual({ ...defaultAppearance(), backgroundColor: '#0a0a0a' });
    expect(hex.value).toBe('#0a0a0a');
  });

  it('drop an unfinished edit when left, showing the colour in force again', async () => {
    const hex = field('Editor font hex color');
    await type(hex, 'abc');
    await leave(hex);
    expect(hex.value).toBe('#d4d4d4');
    expect(update).not.toHaveBeenCalled();
  });

  it('reset to the default colour', async () => {
    await type(field('Background hex color'), '#203040');
    await click('Reset background');
    expect(appearance().backgroundColor).toBe('#121212');
    expect(field('Background hex color').value).toBe('#121212');
  });
});

describe('number boxes', () => {
  it.each<[string, string, 'blur' | 'Enter', number, string]>([
    ['below the range, left', '7', 'blur', 9, '9'],
    ['above the range, on Enter', '40', 'Enter', 28, '28'],
    ['emptied', '', 'blur', 14, '14'],
  ])('Font size %s', async (_name, typed, commit, stored, shown) => {
    const box = field('Font size');
    await type(box, typed);
    if (commit === 'blur') await leave(box);
    else await key(box, 'Enter');
    expect(appearance().fontSize).toBe(stored);
    expect(box.value).toBe(shown);
    if (stored === 14) expect(update).not.toHaveBeenCalled();
  });

  it('Font size takes digits only', async () => {
    const box = field('Font size');
    await type(box, '1a2');
    expect(box.value).toBe('12');
  });

  it('the opacity box is usable only while transparent, rounds to the step and follows outside changes', async () => {
    const box = field('Opacity value');
    expect(box.disabled).toBe(true);
    expect(field('Window opacity').disabled).toBe(true);
    const toggle = container.querySelector<HTMLButtonElement>('[role="switch"]')!;
    await act(() => toggle.click());
    expect(appearance().transparent).toBe(true);
    expect(box.disabled).toBe(false);
    update.mockClear();

    await type(box, '42');
    await key(box, 'Enter');
    expect(update).not.toHaveBeenCalled();
    expect(box.value).toBe('40');

    await type(box, '43');
    await leave(box);
    expect(appearance().opacity).toBe(45);

    await act(() => {
      preferences.decreaseOpacity();
    });
    expect(box.value).toBe('40');
    expect(field('Window opacity').getAttribute('aria-valuetext')).toBe('40%');
  });

  it('the stepper moves the size by one and stops at the ends', async () => {
    await click('Increase font size');
    expect(appearance().fontSize).toBe(15);
    await type(field('Font size'), '9');
    await leave(field('Font size'));
    expect((byLabel('Decrease font size') as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('custom fonts', () => {
  const url = 'https://fonts.googleapis.com/css2?family=Fira+Code:wght@400;700&display=swap';

  it('refuses anything but a Google Fonts stylesheet with an error toast in the dialog', async () => {
    await type(field('Google Fonts CSS URL'), 'https://example.com/font.css');
    await act(() => container.querySelector<HTMLFormElement>('.appearance-add-font')!.requestSubmit());
    expect(update).not.toHaveBeenCalled();
    const toast = appToasts.getSnapshot().at(-1);
    expect(toast).toMatchObject({ title: 'Invalid Google Fonts URL', kind: 'error', surface: 'settings' });
    expect(container.querySelector('.toast-host-settings')?.textContent).toContain('Invalid Google Fonts URL');
    expect(field('Google Fonts CSS URL').value).toBe('https://example.com/font.css');
  });

  it('adds a stylesheet once, offers its family, and deletes it', async () => {
    const add = async () => {
      await type(field('Google Fonts CSS URL'), `  ${url} `);
      await act(() => container.querySelector<HTMLFormElement>('.appearance-add-font')!.requestSubmit());
    };
    await add();
    expect(appearance().googleFonts).toEqual([url]);
    expect(field('Google Fonts CSS URL').value).toBe('');
    expect(container.querySelector('.appearance-font-name')?.textContent).toBe('Fira Code');

    await add();
    expect(update).toHaveBeenCalledTimes(1);

    await click('Font family');
    const options = [...container.querySelectorAll('[role="option"]')].map((o) => o.textContent);
    expect(options.at(-1)).toBe('Fira Code');
    await act(() => [...container.querySelectorAll<HTMLElement>('[role="option"]')].at(-1)!.click());
    expect(appearance().fontFamily).toBe('"Fira Code", sans-serif');

    await click('Delete Fira Code');
    expect(appearance().googleFonts).toEqual([]);
  });
});

describe('titlebar actions', () => {
  const tokens = () => [...container.querySelectorAll('.titlebar-token')].map((t) => t.getAttribute('aria-label'));

  it('shows the actions without Live Send, the pin labelled by its state', async () => {
    expect(tokens()).toEqual([
      'Move Settings',
      'Move Library',
      'Move collapsed action boundary',
      'Move Keep on top',
      'Move Highlight selection',
      'Move Recycle bin',
    ]);
    await act(() => {
      preferences.setAlwaysOnTop(true);
    });
    expect(tokens()).toContain('Move Unpin from top');
  });

  it('drops a dragged token by the half of the token under the pointer', async () => {
    // Tokens laid out in a row, 28 px wide with 2 px gaps; happy-dom does no layout.
    const rect = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (
      this: HTMLElement,
    ) {
      const index = [...container.querySelectorAll('.titlebar-token')].indexOf(this);
      return new DOMRect(index * 30, 0, 28, 28);
    });
    const pointer = async (type: string, target: Element, clientX: number) => {
      await act(() => {
        target.dispatchEvent(new PointerEvent(type, { bubbles: true, pointerId: 1, button: 0, clientX }));
      });
    };
    const boundary = container.querySelector('.titlebar-token-boundary')!;
    await pointer('pointerdown', boundary, 75);
    await pointer('pointermove', boundary, 50);
    // Over the right half of Library, just before the boundary: nothing moves, and the mark says so.
    expect(container.querySelector('.titlebar-token-drop-after')?.getAttribute('data-token')).toBe('library');
    // Over the boundary itself the mark goes on the action beside the same gap.
    await pointer('pointermove', boundary, 84);
    expect(container.querySelector('.titlebar-token-drop-before')?.getAttribute('data-token')).toBe('pin');
    await pointer('pointermove', boundary, 5);
    expect(container.querySelector('.titlebar-token-drop-before')?.getAttribute('data-token')).toBe('settings');
    await pointer('pointerup', boundary, 5);
    expect(appearance().titlebarCollapsedCount).toBe(0);
    expect(container.querySelector('.titlebar-token-drop-before, .titlebar-token-dragging')).toBeNull();
    rect.mockRestore();
  });

  it('moves a token with the arrow keys and stores order and count as one change', async () => {
    await key(byLabel('Move Keep on top')!, 'ArrowLeft');
    expect(update).toHaveBeenCalledTimes(1);
    expect(appearance().titlebarActionOrder).toEqual([
      'settings',
      'library',
      'live-send',
      'pin',
      'highlight',
      'recycle',
    ]);
    // Three shown actions now stand left of the boundary; the hidden Live Send is not counted.
    expect(appearance().titlebarCollapsedCount).toBe(3);
    await key(byLabel('Move Settings')!, 'ArrowLeft');
    expect(update).toHaveBeenCalledTimes(1);
  });
});

describe('pickers and choices', () => {
  const picker = () => container.querySelector('.appearance-picker');

  it('one picker at a time; Escape closes it without closing the dialog', async () => {
    await click('Background color');
    expect(picker()).not.toBeNull();
    expect(byLabel('Background color')!.getAttribute('aria-expanded')).toBe('true');
    await click('Editor font color');
    expect(container.querySelectorAll('.appearance-picker')).toHaveLength(1);
    expect(byLabel('Editor font color')!.getAttribute('aria-expanded')).toBe('true');

    const escape = await key(document.body, 'Escape');
    expect(picker()).toBeNull();
    expect(escape.defaultPrevented).toBe(true);
    expect(onClose).not.toHaveBeenCalled();
    await key(document.body, 'Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('a second Escape right after the one that closed the picker reaches the dialog', async () => {
    await click('Background color');
    const escape = () =>
      document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    // Outside act: the page renders between the two keys, but its effects may still be pending.
    escape();
    for (let i = 0; i < 3; i += 1) await Promise.resolve();
    expect(picker()).toBeNull();
    escape();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('applies the colour as the picker moves, and shows the field a new colour', async () => {
    await click('Editor font color');
    const element = container.querySelector('.appearance-picker hex-color-picker')!;
    await act(() => {
      element.dispatchEvent(new CustomEvent('color-changed', { detail: { value: '#112233' } }));
    });
    expect(appearance().fontColor).toBe('#112233');
    expect(field('Editor font hex color').value).toBe('#112233');
    expect((element as HTMLElement & { color: string }).color).toBe('#112233');
  });

  it('a press outside the picker and its swatch closes it', async () => {
    await click('Background color');
    await act(() => {
      picker()!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    });
    expect(picker()).not.toBeNull();
    await act(() => {
      container.querySelector('.settings-title')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    });
    expect(picker()).toBeNull();
  });

  it('one choice list at a time, and a pick stores the theme', async () => {
    await click('Font family');
    expect(container.querySelectorAll('[role="listbox"]')).toHaveLength(1);
    await click('Syntax theme');
    const lists = container.querySelectorAll('[role="listbox"]');
    expect(lists).toHaveLength(1);
    expect(lists[0]!.getAttribute('aria-label')).toBe('Syntax theme');
    const dracula = [...lists[0]!.querySelectorAll<HTMLElement>('[role="option"]')].find(
      (o) => o.textContent === 'Dracula',
    )!;
    await act(() => dracula.click());
    expect(appearance().syntaxTheme).toBe('dracula');
    expect(container.querySelector('[role="listbox"]')).toBeNull();
  });
});

describe('while a restore runs', () => {
  it('changes nothing', async () => {
    await act(() => render(null, container));
    restoring = true;
    await open();
    await type(field('Background hex color'), '0A0A0A');
    await click('Increase font size');
    expect(update).not.toHaveBeenCalled();
  });
});

describe('SyntaxPreview', () => {
  it('colours the sample with the chosen theme, in the editor font, size and colour', async () => {
    const tokenizer = (text: string) => Promise.resolve(tokenizeText(text));
    const settings = { ...defaultAppearance(), fontSize: 17, fontColor: '#abcdef' };
    await act(() => render(<SyntaxPreview settings={settings} tokenizer={tokenizer} />, container));
    const keyword = () => container.querySelector<HTMLElement>('.cm-hljs-keyword');
    await vi.waitFor(() => expect(keyword()).not.toBeNull());
    const pre = container.querySelector<HTMLElement>('.appearance-preview')!;
    expect(pre.textContent).toBe(PREVIEW_SAMPLE);
    expect(PREVIEW_SAMPLE.split('\n')).toHaveLength(5);
    expect(pre.style.fontSize).toBe('17px');
    expect(keyword()!.textContent).toBe('function');
    expect(keyword()!.style.color).toBe('#f92672');
    expect(container.querySelector<HTMLElement>('.cm-hljs-comment')!.style.fontStyle).toBe('italic');

    await act(() =>
      render(<SyntaxPreview settings={{ ...settings, syntaxTheme: 'dracula' }} tokenizer={tokenizer} />, container),
    );
    expect(keyword()!.style.color).toBe('#ff79c6');
  });
});
