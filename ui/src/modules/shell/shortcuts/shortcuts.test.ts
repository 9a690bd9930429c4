import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { eventMatchesChord, parseChord } from '../../../model/chords';
import { defaultHotkeyMap } from '../../../model/hotkeyMap';
import { type AppearanceSettings, defaultAppearance } from '../../settings/appearance/settings';
import { installShortcuts, isFromOverlay } from '.';
import type { ShortcutActions, ShortcutInputs } from './types';

interface Key {
  key: string;
  code: string;
  ctrl?: boolean;
  shift?: boolean;
  alt?: boolean;
  meta?: boolean;
}

// Keys as a US layout reports them; `key` is the character typed, `code` the physical key.
const k = (key: string, code: string, mods: Omit<Key, 'key' | 'code'> = {}): Key => ({ key, code, ...mods });
const ctrl = (key: string, code: string, mods: Omit<Key, 'key' | 'code' | 'ctrl'> = {}) =>
  k(key, code, { ctrl: true, ...mods });
const ESCAPE = k('Escape', 'Escape');

let inputs: ShortcutInputs;
let calls: unknown[][];
let bindings: { chord: string; id: string }[];
let runnable: Set<string>;
let uninstall: () => void;
let editor: HTMLElement;
/** Key presses that got past every capture listener to the element that has the focus. */
let reachedEditor: KeyboardEvent[];

const record =
  (name: string) =>
  (...args: unknown[]) => {
    calls.push([name, ...args]);
  };
const actions: ShortcutActions = {
  closeSettings: record('closeSettings'),
  closeLiveSendPicker: record('closeLiveSendPicker'),
  openLiveSendPicker: record('openLiveSendPicker'),
  saveActiveTab: record('saveActiveTab'),
  newTab: record('newTab'),
  closeTab: record('closeTab'),
  cycleTab: record('cycleTab'),
  openPalette: record('openPalette'),
  closePalette: record('closePalette'),
  showEditor: record('showEditor'),
  highlight: record('highlight'),
  updateAppearance: (settings: AppearanceSettings) => {
    calls.push([
      'updateAppearance',
      { fontSize: settings.fontSize, opacity: settings.opacity, transparent: settings.transparent },
    ]);
    inputs.appearance = settings;
  },
};

beforeEach(() => {
  inputs = {
    ready: true,
    appearance: { ...defaultAppearance(), transparent: false, opacity: 100 },
    hotkeys: defaultHotkeyMap(),
    settingsOpen: false,
    pickerOpen: false,
    liveSendPickerOpen: false,
    liveSendEnabled: false,
    hasWorkspace: true,
    activeTabId: 'a',
    editorPane: true,
  };
  calls = [];
  bindings = [];
  runnable = new Set();
  reachedEditor = [];
  editor = document.createElement('div');
  editor.addEventListener('keydown', (event) => reachedEditor.push(event));
  document.body.append(editor);
  uninstall = installShortcuts(window, {
    inputs: () => inputs,
    actions,
    scripts: {
      match: (event) => bindings.find((b) => eventMatchesChord(event, b.chord))?.id ?? null,
      canRun: (id) => runnable.has(id),
      run: (id) => {
        if (!runnable.has(id)) return false;
        calls.push(['runScript', id]);
        return true;
      },
    },
  });
});

afterEach(() => {
  uninstall();
  document.body.replaceChildren();
});

function press(key: Key, target: Element = editor): KeyboardEvent {
  const event = new KeyboardEvent('keydown', {
    key: key.key,
    code: key.code,
    ctrlKey: key.ctrl ?? false,
    shiftKey: key.shift ?? false,
    altKey: key.alt ?? false,
    metaKey: key.meta ?? false,
    bubbles: true,
    cancelable: true,
  });
  target.dispatchEvent(event);
  return event;
}

/** What became of a key press: stopped before the page saw it, cancelled, or left alone. */
function fate(event: KeyboardEvent): 'blocked' | 'cancelled' | 'passed' {
  if (!reachedEditor.includes(event) && !event.defaultPrevented) throw new Error('stopped but not cancelled');
  if (!reachedEditor.includes(event)) return 'blocked';
  return event.defaultPrevented ? 'cancelled' : 'passed';
}

describe('browser shortcuts', () => {
  it.each<[string, Key, 'blocked' | 'cancelled' | 'passed']>([
    ['F5 (reload)', k('F5', 'F5'), 'blocked'],
    ['F1', k('F1', 'F1'), 'blocked'],
    ['F12 (developer tools)', k('F12', 'F12'), 'blocked'],
    ['Shift+F3', k('F3', 'F3', { shift: true }), 'blocked'],
    ['F2, which the browser leaves alone', k('F2', 'F2'), 'passed'],
    ['the browser refresh key', k('BrowserRefresh', 'BrowserRefresh'), 'blocked'],
    ['the browser back key', k('BrowserBack', 'BrowserBack'), 'blocked'],
    ['Ctrl+R', ctrl('r', 'KeyR'), 'blocked'],
    ['Ctrl+Shift+R', ctrl('R', 'KeyR', { shift: true }), 'blocked'],
    ['Ctrl+Shift+I', ctrl('I', 'KeyI', { shift: true }), 'blocked'],
    ['Meta+Alt+I', k('i', 'KeyI', { meta: true, alt: true }), 'blocked'],
    ['Ctrl+Shift+C', ctrl('C', 'KeyC', { shift: true }), 'blocked'],
    ['Ctrl+Shift+Delete', ctrl('Delete', 'Delete', { shift: true }), 'blocked'],
    ['Ctrl+F', ctrl('f', 'KeyF'), 'blocked'],
    ['Ctrl+P', ctrl('p', 'KeyP'), 'blocked'],
    ['Ctrl+comma', ctrl(',', 'Comma'), 'blocked'],
    ['Meta+R', k('r', 'KeyR', { meta: true }), 'blocked'],
    ['Meta+W (close tab, Cmd on a Mac)', k('w', 'KeyW', { meta: true }), 'cancelled'],
    ['Ctrl+PageDown', ctrl('PageDown', 'PageDown'), 'blocked'],
    ['Ctrl+1', ctrl('1', 'Digit1'), 'blocked'],
    ['Ctrl+9 on a layout where the key types another character', ctrl('ç', 'Digit9'), 'blocked'],
    ['Alt+Left outside the tab strip', k('ArrowLeft', 'ArrowLeft', { alt: true }), 'blocked'],
    ['Alt+Home', k('Home', 'Home', { alt: true }), 'blocked'],
    ['Alt+D', k('d', 'KeyD', { alt: true }), 'blocked'],
    ['Meta+[', k('[', 'BracketLeft', { meta: true }), 'blocked'],
    // Letters go by what the key types: on AZERTY the KeyQ key types "a".
    ['Ctrl+A on AZERTY (physical KeyQ)', ctrl('a', 'KeyQ'), 'passed'],
    ['Ctrl+Q on AZERTY (physical KeyA)', ctrl('q', 'KeyA'), 'blocked'],
    ['Ctrl+C (copy)', ctrl('c', 'KeyC'), 'passed'],
    ['Ctrl+Z (undo)', ctrl('z', 'KeyZ'), 'passed'],
    ['plain typing', k('r', 'KeyR'), 'passed'],
    // The pad's own chords get through, to be handled below.
    ['Ctrl+Shift+H (highlight)', ctrl('H', 'KeyH', { shift: true }), 'cancelled'],
    ['Ctrl+K (palette)', ctrl('k', 'KeyK'), 'cancelled'],
    ['Ctrl+T (new tab)', ctrl('t', 'KeyT'), 'cancelled'],
    ['Ctrl+Tab (next tab)', ctrl('Tab', 'Tab'), 'cancelled'],
    ['Ctrl+0 (font reset)', ctrl('0', 'Digit0'), 'cancelled'],
    // The global toggle belongs to the system; the page lets the browser have none of it.
    ['Ctrl+Shift+K', ctrl('K', 'KeyK', { shift: true }), 'blocked'],
    // Live Send is not running, so its chord is just the browser's Ctrl+Shift+S.
    ['Ctrl+Shift+S without Live Send', ctrl('S', 'KeyS', { shift: true }), 'blocked'],
  ])('%s', (_name, key, expected) => {
    expect(fate(press(key))).toBe(expected);
  });

  it('Ctrl+Shift+H passes even after the highlight slot moved elsewhere', () => {
    inputs.hotkeys = { ...inputs.hotkeys, highlight: parseChord('CmdOrCtrl+Alt+KeyH') };
    expect(fate(press(ctrl('H', 'KeyH', { shift: true })))).toBe('passed');
    expect(calls).toEqual([]);
  });

  it('a chord moved to another slot is the pad own wherever it goes', () => {
    inputs.hotkeys = { ...inputs.hotkeys, newTab: parseChord('CmdOrCtrl+KeyP') };
    expect(fate(press(ctrl('p', 'KeyP')))).toBe('cancelled');
    expect(calls).toEqual([['newTab']]);
    expect(fate(press(ctrl('t', 'KeyT')))).toBe('blocked');
  });

  it('before the preferences are loaded the pad claims no chord, so Ctrl+K stays blocked', () => {
    inputs.ready = false;
    expect(fate(press(ctrl('k', 'KeyK')))).toBe('blocked');
    expect(calls).toEqual([]);
  });

  it('Alt+Left on a tab is cancelled but reaches the tab, which moves it', () => {
    const tab = document.createElement('div');
    tab.setAttribute('role', 'tab');
    const inner = document.createElement('span');
    tab.append(inner);
    document.body.append(tab);
    const seen: KeyboardEvent[] = [];
    tab.addEventListener('keydown', (event) => seen.push(event));
    const event = press(k('ArrowLeft', 'ArrowLeft', { alt: true }), inner);
    expect(event.defaultPrevented).toBe(true);
    expect(seen).toEqual([event]);
  });

  it.each<[string, (target: HTMLElement) => void, 'blocked' | 'cancelled']>([
    ['in the editor', () => undefined, 'cancelled'],
    ['inside a dialog', (target) => target.setAttribute('role', 'dialog'), 'blocked'],
    ['inside a shortcut recorder', (target) => target.setAttribute('data-shortcut-capture', ''), 'blocked'],
  ])('a script bound to Ctrl+Shift+F runs and is not blocked %s', (_where, mark, expected) => {
    bindings = [{ chord: 'CmdOrCtrl+Shift+KeyF', id: 'format-json' }];
    runnable.add('format-json');
    mark(editor);
    expect(fate(press(ctrl('F', 'KeyF', { shift: true })))).toBe(expected);
    expect(calls).toEqual(expected === 'cancelled' ? [['runScript', 'format-json']] : []);
  });

  it('a script chord is the browser again while an overlay is open or the script cannot run', () => {
    bindings = [{ chord: 'CmdOrCtrl+Shift+KeyF', id: 'format-json' }];
    inputs.pickerOpen = true;
    runnable.add('format-json');
    expect(fate(press(ctrl('F', 'KeyF', { shift: true })))).toBe('blocked');
    inputs.pickerOpen = false;
    runnable.clear();
    expect(fate(press(ctrl('F', 'KeyF', { shift: true })))).toBe('blocked');
    expect(calls).toEqual([]);
  });
});

describe('the Tab key', () => {
  it.each<[string, Key, unknown[][]]>([
    ['Tab', k('Tab', 'Tab'), []],
    ['Shift+Tab', k('Tab', 'Tab', { shift: true }), []],
    ['Ctrl+Tab', ctrl('Tab', 'Tab'), [['cycleTab', 1]]],
    ['Ctrl+Shift+Tab', ctrl('Tab', 'Tab', { shift: true }), [['cycleTab', -1]]],
  ])('%s never moves the focus or types a tab', (_name, key, expected) => {
    const event = press(key);
    expect(event.defaultPrevented).toBe(true);
    expect(calls).toEqual(expected);
  });

  it('a script bound to a Tab chord still runs: the guard cancelling Tab is not an overlay', () => {
    bindings = [{ chord: 'CmdOrCtrl+Alt+Tab', id: 'indent' }];
    runnable.add('indent');
    press(ctrl('Tab', 'Tab', { alt: true }));
    expect(calls).toEqual([['runScript', 'indent']]);
  });
});

describe('the dispatcher', () => {
  type Case = [string, Partial<ShortcutInputs>, Key, unknown[][], boolean];
  const SAVE = ctrl('s', 'KeyS');
  const PALETTE = ctrl('k', 'KeyK');
  const NEW_TAB = ctrl('t', 'KeyT');

  it.each<Case>([
    // 1. The settings dialog owns the keyboard.
    ['settings open: Ctrl+S does nothing and is cancelled', { settingsOpen: true }, SAVE, [], true],
    ['settings open: Escape closes them', { settingsOpen: true }, ESCAPE, [['closeSettings']], true],
    ['settings open: Ctrl+K is left to the dialog', { settingsOpen: true }, PALETTE, [], false],
    ['settings open: Ctrl+T is left to the dialog', { settingsOpen: true }, NEW_TAB, [], false],
    [
      'settings open wins over the Live Send picker',
      { settingsOpen: true, liveSendPickerOpen: true },
      ESCAPE,
      [['closeSettings']],
      true,
    ],
    // 2. The Live Send picker takes every key but Escape.
    ['Live Send picker: Escape closes it', { liveSendPickerOpen: true }, ESCAPE, [['closeLiveSendPicker']], true],
    ['Live Send picker: Ctrl+S is left to it', { liveSendPickerOpen: true }, SAVE, [], false],
    [
      'Live Send picker wins over unloaded preferences',
      { liveSendPickerOpen: true, ready: false, pickerOpen: true },
      ESCAPE,
      [['closeLiveSendPicker']],
      true,
    ],
    // 3. Before the preferences load only Escape acts.
    ['not ready: Escape closes the palette', { ready: false, pickerOpen: true }, ESCAPE, [['closePalette']], true],
    ['not ready: Escape leaves the library', { ready: false, editorPane: false }, ESCAPE, [['showEditor']], true],
    ['not ready: Ctrl+T does nothing', { ready: false }, NEW_TAB, [], true /* the browser's, blocked */],
    // 4. Save.
    ['Ctrl+S saves the active tab', {}, SAVE, [['saveActiveTab']], true],
    ['Ctrl+S with the palette open is only cancelled', { pickerOpen: true }, SAVE, [], true],
    ['Ctrl+S before the workspace loaded is only cancelled', { hasWorkspace: false }, SAVE, [], true],
    // 5. Live Send.
    [
      'Ctrl+Shift+S with Live Send on opens its picker',
      { liveSendEnabled: true },
      ctrl('S', 'KeyS', { shift: true }),
      [['openLiveSendPicker']],
      true,
    ],
    // 6. Tabs.
    ['Ctrl+T opens a tab', {}, NEW_TAB, [['newTab']], true],
    ['Ctrl+W closes the active tab', {}, ctrl('w', 'KeyW'), [['closeTab', 'a']], true],
    ['Ctrl+T with the palette open is not a new tab', { pickerOpen: true }, NEW_TAB, [], false],
    ['Ctrl+T before the workspace loaded does nothing', { hasWorkspace: false }, NEW_TAB, [], false],
    // 7. Escape.
    ['Escape closes the palette', { pickerOpen: true }, ESCAPE, [['closePalette']], true],
    ['Escape returns from the library to the editor', { editorPane: false }, ESCAPE, [['showEditor']], true],
    ['Escape in the editor is the editor own', {}, ESCAPE, [], false],
    // 8. The palette toggles.
    ['Ctrl+K opens the palette', {}, PALETTE, [['openPalette']], true],
    ['Ctrl+K again closes it', { pickerOpen: true }, PALETTE, [['closePalette']], true],
    [
      'Ctrl+Shift+K (the global toggle) is not handled here',
      {},
      ctrl('K', 'KeyK', { shift: true }),
      [],
      true /* blocked */,
    ],
    // 9. Highlight and appearance, with the palette closed.
    ['Ctrl+Shift+H highlights', {}, ctrl('H', 'KeyH', { shift: true }), [['highlight']], true],
    [
      'Ctrl+Shift+H with the palette open does nothing',
      { pickerOpen: true },
      ctrl('H', 'KeyH', { shift: true }),
      [],
      false,
    ],
    [
      'Ctrl+Shift+= makes the font bigger',
      {},
      ctrl('+', 'Equal', { shift: true }),
      [['updateAppearance', { fontSize: 15, opacity: 100, transparent: false }]],
      true,
    ],
    [
      'opacity down while opaque turns translucency on at 95',
      {},
      ctrl('{', 'BracketLeft', { shift: true }),
      [['updateAppearance', { fontSize: 14, opacity: 95, transparent: true }]],
      true,
    ],
    ['opacity up while opaque does nothing', {}, ctrl('}', 'BracketRight', { shift: true }), [], true],
    // 11. The fixed font keys.
    [
      'Ctrl+= makes the font bigger',
      {},
      ctrl('=', 'Equal'),
      [['updateAppearance', { fontSize: 15, opacity: 100, transparent: false }]],
      true,
    ],
    [
      'Ctrl+numpad plus makes the font bigger',
      {},
      ctrl('+', 'NumpadAdd'),
      [['updateAppearance', { fontSize: 15, opacity: 100, transparent: false }]],
      true,
    ],
    [
      'Ctrl+- makes the font smaller',
      {},
      ctrl('-', 'Minus'),
      [['updateAppearance', { fontSize: 13, opacity: 100, transparent: false }]],
      true,
    ],
    [
      'Ctrl+numpad minus makes the font smaller',
      {},
      ctrl('-', 'NumpadSubtract'),
      [['updateAppearance', { fontSize: 13, opacity: 100, transparent: false }]],
      true,
    ],
    ['Ctrl+Alt+= is not a font key', {}, ctrl('=', 'Equal', { alt: true }), [], false],
  ])('%s', (_name, overrides, key, expected, cancelled) => {
    Object.assign(inputs, overrides);
    const event = press(key);
    expect(calls).toEqual(expected);
    expect(event.defaultPrevented).toBe(cancelled);
  });

  it.each<[string, Key, number]>([
    ['Ctrl+0', ctrl('0', 'Digit0'), 14],
    ['Ctrl+numpad 0', ctrl('0', 'Numpad0'), 14],
    ['Ctrl+Shift+0', ctrl(')', 'Digit0', { shift: true }), 20],
    ['Ctrl+Alt+0', ctrl('0', 'Digit0', { alt: true }), 20],
  ])('%s from 20 px gives %s px', (_name, key, size) => {
    inputs.appearance = { ...inputs.appearance, fontSize: 20 };
    press(key);
    expect(inputs.appearance.fontSize).toBe(size);
  });

  it('opacity steps follow translucency and stop at the limits', () => {
    inputs.appearance = { ...inputs.appearance, transparent: true, opacity: 95 };
    const up = ctrl('}', 'BracketRight', { shift: true });
    const down = ctrl('{', 'BracketLeft', { shift: true });
    press(up);
    press(up);
    expect(inputs.appearance.opacity).toBe(100);
    inputs.appearance = { ...inputs.appearance, opacity: 5 };
    press(down);
    press(down);
    expect(inputs.appearance.opacity).toBe(0);
    expect(calls).toHaveLength(2);
  });

  it('the font size stops at its limits without storing anything more', () => {
    inputs.appearance = { ...inputs.appearance, fontSize: 28 };
    press(ctrl('=', 'Equal'));
    inputs.appearance = { ...inputs.appearance, fontSize: 9 };
    press(ctrl('-', 'Minus'));
    expect(calls).toEqual([]);
  });

  describe('script shortcuts', () => {
    const FORMAT = k('b', 'KeyB', { ctrl: true, alt: true });
    beforeEach(() => {
      bindings = [{ chord: 'CmdOrCtrl+Alt+KeyB', id: 'format-json' }];
    });

    it('a bound script runs and its key is consumed', () => {
      runnable.add('format-json');
      const event = press(FORMAT);
      expect(calls).toEqual([['runScript', 'format-json']]);
      expect(event.defaultPrevented).toBe(true);
    });

    it('a bound script that is switched off is not consumed', () => {
      const event = press(FORMAT);
      expect(calls).toEqual([]);
      expect(event.defaultPrevented).toBe(false);
      expect(reachedEditor).toEqual([event]);
    });

    it.each<[string, Partial<ShortcutInputs>]>([
      ['the palette is open', { pickerOpen: true }],
      ['no workspace is loaded', { hasWorkspace: false }],
      ['the preferences are not loaded', { ready: false }],
    ])('nothing runs while %s', (_name, overrides) => {
      runnable.add('format-json');
      Object.assign(inputs, overrides);
      press(FORMAT);
      expect(calls).toEqual([]);
    });

    it('a slot wins over a script bound to the same chord', () => {
      bindings = [{ chord: 'CmdOrCtrl+KeyK', id: 'format-json' }];
      runnable.add('format-json');
      press(PALETTE);
      expect(calls).toEqual([['openPalette']]);
    });
  });
});

describe('key presses from overlays', () => {
  const make = (setup: (el: HTMLElement) => void) => {
    const outer = document.createElement('div');
    setup(outer);
    const inner = document.createElement('input');
    outer.append(inner);
    document.body.append(outer);
    return inner;
  };

  it.each<[string, (el: HTMLElement) => void, boolean]>([
    ['the editor', () => undefined, false],
    ['a dialog role', (el) => el.setAttribute('role', 'dialog'), true],
    ['an overlay mark', (el) => el.setAttribute('data-overlay', ''), true],
    ['a picker', (el) => el.setAttribute('data-picker', ''), true],
    ['a shortcut recorder', (el) => el.setAttribute('data-shortcut-capture', ''), true],
  ])('inside %s', (_name, setup, expected) => {
    const target = make(setup);
    let seen: boolean | null = null;
    target.addEventListener('keydown', (event) => {
      seen = isFromOverlay(event);
    });
    target.dispatchEvent(new KeyboardEvent('keydown', { key: 'x', bubbles: true, cancelable: true }));
    expect(seen).toBe(expected);
  });

  it.each<[string, KeyboardEventInit, boolean]>([
    ['already cancelled', { key: 'x' }, true],
    ['composing', { key: 'x', isComposing: true }, true],
  ])('a key press %s comes from an overlay', (_name, init, cancel) => {
    const event = new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true });
    if (cancel && !init.isComposing) event.preventDefault();
    expect(isFromOverlay(event)).toBe(true);
  });
});
