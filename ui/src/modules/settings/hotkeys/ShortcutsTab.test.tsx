import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { HotkeyMap } from '../../../model/hotkeyMap';
import type { Snippet } from '../../../model/snippet';
import { FakeHotkeyService, testShortcutController } from '../../../test/fakeHotkeys';
import { mountContainer } from '../../../test/mount';
import { fakeScriptSettingsRuntime, fakeSnippetRuntime } from '../../../test/scriptSettingsRuntime';
import { appToasts, clearShortcutToasts } from '../../toast';
import type { ShortcutSettingsController } from './controller';
import { ShortcutsTab } from './ShortcutsTab';

const container = mountContainer();

const script = (id: string, name: string): Snippet => ({
  id,
  name,
  comment: `${name} comment`,
  snippetContent: 'return input;',
  isExecutable: true,
  isBookmarked: false,
  mode: 'native',
});

const SNIPPETS = [script('upper', 'Upcase'), script('lower', 'Downcase'), script('blank', '')];

let service: FakeHotkeyService;
let controller: ShortcutSettingsController;
let scripts: ReturnType<typeof fakeScriptSettingsRuntime>;
let adopted: HotkeyMap[];

interface SetupOptions {
  held?: string[];
  bindings?: { id: string; hotkey: string | null }[];
  loadFails?: boolean;
}

async function setup({ held = [], bindings = [], loadFails = false }: SetupOptions = {}) {
  service = new FakeHotkeyService();
  for (const chord of held) service.held.add(chord);
  service.start();
  if (loadFails) service.fail('get_hotkey_snapshot', new Error('boom'));
  scripts = fakeScriptSettingsRuntime({ settings: { disabledIds: [], bindings } });
  adopted = [];
  const snippets = fakeSnippetRuntime(SNIPPETS);
  controller = testShortcutController(service.slice(), {
    scripts: scripts.runtime,
    scriptSettings: () => scripts.runtime.getState().settings,
    scriptName: (id) => SNIPPETS.find((s) => s.id === id)?.name ?? null,
    onHotkeyMapChange: (map) => adopted.push(map),
  });
  controller.open();
  await act(() =>
    render(
      <ShortcutsTab controller={controller} scripts={scripts.runtime} snippets={snippets} liveSendAvailable={false} />,
      container(),
    ),
  );
  await settle();
}

const settle = async () => {
  await act(async () => {
    await controller.settled();
  });
};

const chordButton = (row: string) => container().querySelector<HTMLButtonElement>(`${row} .shortcut-chord`)!;
const slot = (name: string) => `[data-slot="${name}"]`;
const scriptRow = (id: string) => `[data-script-id="${id}"]`;
const chordText = (row: string) => chordButton(row).textContent;
const byLabel = (label: string) => container().querySelector<HTMLButtonElement>(`[aria-label="${label}"]`);
const buttonNamed = (text: string) =>
  [...container().querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent === text)!;
const toasts = () => appToasts.getSnapshot().map((t) => [t.title, t.message]);
const sectionTitles = () => [...container().querySelectorAll('.settings-section-title')].map((e) => e.textContent);

const KEY_OF: Record<string, { key: string; code: string }> = {
  ctrl: { key: 'Control', code: 'ControlLeft' },
  shift: { key: 'Shift', code: 'ShiftLeft' },
  alt: { key: 'Alt', code: 'AltLeft' },
  escape: { key: 'Escape', code: 'Escape' },
};

const keyOf = (name: string) =>
  KEY_OF[name] ??
  (/^\d$/.test(name) ? { key: name, code: `Digit${name}` } : { key: name, code: `Key${name.toUpperCase()}` });

/** Presses the keys of "ctrl+alt+j" in order and lets them go in reverse, as fingers do. */
async function press(chord: string) {
  const names = chord.split('+');
  const mods = { ctrlKey: false, shiftKey: false, altKey: false };
  const send = (type: string, name: string) => {
    const { key, code } = keyOf(name);
    document.body.dispatchEvent(new KeyboardEvent(type, { key, code, bubbles: true, cancelable: true, ...mods }));
  };
  await act(() => {
    for (const name of names) {
      if (name === 'ctrl') mods.ctrlKey = true;
      if (name === 'shift') mods.shiftKey = true;
      if (name === 'alt') mods.altKey = true;
      send('keydown', name);
    }
  });
  await settle();
  await act(() => {
    for (const name of [...names].reverse()) {
      if (name === 'ctrl') mods.ctrlKey = false;
      if (name === 'shift') mods.shiftKey = false;
      if (name === 'alt') mods.altKey = false;
      send('keyup', name);
    }
  });
  await settle();
}

async function record(row: string) {
  await act(() => chordButton(row).click());
  await settle();
}

beforeEach(() => clearShortcutToasts());
afterEach(() => {
  controller.close();
  clearShortcutToasts();
});

describe('what the snapshot shows', () => {
  it.each([
    {
      name: 'every global chord registered',
      held: [],
      rows: { toggle: 'Ctrl+Shift+K', transparent: 'Ctrl+Shift+P', palette: 'Ctrl+K' },
      toast: null,
    },
    {
      name: 'another program holding Ctrl+Shift+P',
      held: ['CmdOrCtrl+Shift+KeyP'],
      rows: { toggle: 'Ctrl+Shift+K', transparent: 'Unassigned', palette: 'Ctrl+K' },
      toast: ['Global shortcut unavailable', 'Ctrl+Shift+P for Toggle transparency could not be registered.'],
    },
    {
      name: 'two held chords',
      held: ['CmdOrCtrl+Shift+KeyP', 'CmdOrCtrl+Shift+KeyK'],
      rows: { toggle: 'Unassigned', transparent: 'Unassigned', pinned: 'Ctrl+Shift+L' },
      toast: ['Global shortcuts unavailable', '2 configured global shortcuts could not be registered.'],
    },
  ])('$name', async ({ held, rows, toast }) => {
    await setup({ held });
    for (const [name, text] of Object.entries(rows)) expect(chordText(slot(name))).toBe(text);
    expect(toasts()).toEqual(toast ? [toast] : []);
    // The Live Send row waits for Live Send.
    expect(container().querySelector(slot('liveSend'))).toBeNull();
    expect(sectionTitles()).toEqual(['Default shortcuts']);
  });

  it('announces one set of failures once, and again only when it changes', async () => {
    await setup({ held: ['CmdOrCtrl+Shift+KeyP'] });
    clearShortcutToasts();
    await record(slot('palette'));
    // Withheld for the recording, the refused slot is still shown as refused.
    expect(chordText(slot('transparent'))).toBe('Unassigned');
    expect(controller.getState().registrationIssue?.title).toBe('Global shortcut unavailable');
    await press('escape');
    // Suspending and resuming found the same failure: nothing new to say.
    expect(toasts()).toEqual([]);
    controller.showRegistrationIssue();
    expect(toasts()).toEqual([
      ['Global shortcut unavailable', 'Ctrl+Shift+P for Toggle transparency could not be registered.'],
    ]);
  });

  it('says why nothing could be loaded', async () => {
    await setup({ loadFails: true });
    expect(toasts()).toEqual([['Shortcut update failed', 'Shortcuts could not be loaded: boom']]);
    expect(container().querySelector('.settings-empty')?.textContent).toBe('boom');
    expect(buttonNamed('Add shortcut').disabled).toBe(true);
    expect(buttonNamed('Restore to defaults').disabled).toBe(true);
  });

  it('searches labels, details and chords, and keeps the row being recorded', async () => {
    await setup({ bindings: [{ id: 'upper', hotkey: 'CmdOrCtrl+Alt+KeyU' }] });
    const search = container().querySelector<HTMLInputElement>('[aria-label="Search shortcuts"]')!;
    const type = async (text: string) => {
      await act(() => {
        search.value = text;
        search.dispatchEvent(new Event('input', { bubbles: true }));
      });
    };
    const shown = () =>
      [...container().querySelectorAll('.shortcut-row')].map(
        (row) => row.getAttribute('data-slot') ?? row.getAttribute('data-script-id'),
      );
    await type('  GLOBAL ');
    expect(shown()).toEqual(['toggle', 'transparent', 'pinned']);
    await type('ctrl+alt+u');
    expect(shown()).toEqual(['upper']);
    await type('upcase comment');
    expect(shown()).toEqual(['upper']);
    await type('KeyT');
    expect(shown()).toEqual(['newTab']);
    await type('');
    await record(slot('palette'));
    await type('nothing like it');
    expect(shown()).toEqual(['palette']);
    await press('escape');
    expect(container().querySelector('.settings-empty')?.textContent).toBe('No shortcuts found.');
  });
});

describe('recording a slot', () => {
  it('takes the global hotkeys away while listening and saves the first whole chord', async () => {
    await setup();
    await record(slot('palette'));
    expect(service.calls).toEqual(['get_hotkey_snapshot', 'suspend_global_hotkeys']);
    expect(chordText(slot('palette'))).toBe('Listening…');
    expect(container().querySelector('.shortcut-hint')?.textContent).toBe(
      'Modifier key is requiredHold Ctrl/Command, Shift, or Alt, then press a key. The shortcut saves immediately.',
    );
    expect(buttonNamed('Add shortcut').disabled).toBe(true);

    await act(() => {
      document.body.dispatchEvent(
        new KeyboardEvent('keydown', { key: 'Shift', code: 'ShiftLeft', shiftKey: true, bubbles: true }),
      );
    });
    expect(chordText(slot('palette'))).toBe('Shift');
    expect(container().querySelector('.shortcut-hint')).toBeNull();
    await press('j'); // no modifier: nothing to save
    expect(service.applied).toEqual([]);

    await press('ctrl+alt+j');
    expect(service.calls.slice(2)).toEqual(['resume_global_hotkeys', 'apply_hotkey_map']);
    expect(service.applied[0]?.palette).toBe('CmdOrCtrl+Alt+KeyJ');
    expect(chordText(slot('palette'))).toBe('Ctrl+Alt+J');
    expect(adopted.map((map) => map.palette)).toEqual([{ cmdOrCtrl: true, shift: false, alt: true, code: 'KeyJ' }]);
    expect(toasts()).toEqual([]);
  });

  it.each([
    {
      name: 'another slot',
      row: 'palette',
      chord: 'ctrl+shift+k',
      message: 'Ctrl+Shift+K is already assigned to Show or hide Zest.',
    },
    // The clash is found on the later slot; the message still speaks of the one being recorded.
    { name: 'a later slot', row: 'toggle', chord: 'ctrl+k', message: 'Ctrl+K is already assigned to Command palette.' },
    {
      name: 'a fixed hotkey',
      row: 'highlight',
      chord: 'ctrl+shift+q',
      message: 'Ctrl+Shift+Q is already assigned to Quit.',
    },
    {
      name: 'a script',
      row: 'highlight',
      chord: 'ctrl+alt+u',
      message: 'Ctrl+Alt+U is already assigned to Upcase.',
    },
  ])('a chord taken by $name raises a conflict and keeps listening', async ({ row, chord, message }) => {
    await setup({ bindings: [{ id: 'upper', hotkey: 'CmdOrCtrl+Alt+KeyU' }] });
    await record(slot(row));
    await press(chord);
    expect(toasts()).toEqual([['Shortcut already in use', message]]);
    expect(chordText(slot(row))).toBe('Listening…');
    expect(service.applied).toEqual([]);
    // A second try on the same chord replaces the toast instead of stacking another.
    await press(chord);
    expect(toasts()).toHaveLength(1);
    await press('escape');
    expect(service.count('resume_global_hotkeys')).toBe(1);
    expect(service.applied).toEqual([]);
  });

  it('Escape and a second click end the recording without a change; a lost focus forgets held keys', async () => {
    await setup();
    await record(slot('palette'));
    await act(() => {
      document.body.dispatchEvent(
        new KeyboardEvent('keydown', { key: 'Control', code: 'ControlLeft', ctrlKey: true, bubbles: true }),
      );
    });
    expect(chordText(slot('palette'))).toBe('Ctrl');
    await act(() => {
      window.dispatchEvent(new FocusEvent('blur'));
    });
    expect(chordText(slot('palette'))).toBe('Listening…');
    await press('escape');
    expect(chordText(slot('palette'))).toBe('Ctrl+K');
    await record(slot('palette'));
    await record(slot('palette'));
    expect(chordText(slot('palette'))).toBe('Ctrl+K');
    expect(service.calls.filter((c) => c !== 'get_hotkey_snapshot')).toEqual([
      'suspend_global_hotkeys',
      'resume_global_hotkeys',
      'suspend_global_hotkeys',
      'resume_global_hotkeys',
    ]);
  });

  it('changes an in-pad chord while another program holds the toggle chord', async () => {
    await setup({ held: ['CmdOrCtrl+Shift+KeyK'] });
    await record(slot('palette'));
    await press('ctrl+alt+j');
    await record(slot('palette'));
    await press('ctrl+alt+m');
    expect(service.map.palette).toBe('CmdOrCtrl+Alt+KeyM');
    expect(chordText(slot('palette'))).toBe('Ctrl+Alt+M');
    expect(chordText(slot('toggle'))).toBe('Unassigned');
    expect(toasts().map(([title]) => title)).toEqual(['Global shortcut unavailable']);
  });

  it('a new global chord the system refuses changes nothing and says why', async () => {
    await setup();
    service.held.add('CmdOrCtrl+Alt+KeyY');
    await record(slot('toggle'));
    await press('ctrl+alt+y');
    expect(service.map.toggle).toBe('CmdOrCtrl+Shift+KeyK');
    expect(adopted).toEqual([]);
    expect(toasts()).toContainEqual([
      'Shortcut update failed',
      'Registration failed: the chord is held by another program',
    ]);
  });

  it('a clash the native side finds with a script names the script', async () => {
    await setup();
    service.refuseNextApply = [
      {
        kind: 'conflict',
        slot: 'palette',
        hotkey: 'CmdOrCtrl+Alt+KeyJ',
        message: 'palette conflicts with lower',
        conflictingSlot: 'palette',
        conflictingScriptId: 'lower',
      },
    ];
    await record(slot('palette'));
    await press('ctrl+alt+j');
    expect(toasts()).toEqual([['Shortcut already in use', 'Ctrl+Alt+J is already assigned to Downcase.']]);
    expect(chordText(slot('palette'))).toBe('Ctrl+K');
  });

  it('a suspend that reports an error stops the recording and gives the hotkeys back', async () => {
    await setup();
    const suspend = service.invoke.bind(service);
    vi.spyOn(service, 'invoke').mockImplementation(async (cmd, args) => {
      const answer = (await suspend(cmd, args)) as { registrations: Record<string, { error: string | null }> };
      if (cmd === 'suspend_global_hotkeys') answer.registrations.toggle!.error = 'Unregister failed: busy';
      return answer;
    });
    await record(slot('palette'));
    expect(service.calls.slice(-2)).toEqual(['suspend_global_hotkeys', 'resume_global_hotkeys']);
    expect(chordText(slot('palette'))).toBe('Ctrl+K');
  });

  it.each([
    ['suspend_global_hotkeys', 'Shortcuts could not be suspended: gone'],
    ['resume_global_hotkeys', 'Shortcuts could not be resumed: gone'],
  ])('a failed %s says so, and the next recording tries to give the hotkeys back first', async (cmd, message) => {
    await setup();
    service.fail(cmd, new Error('gone'));
    await record(slot('palette'));
    await press('escape');
    expect(toasts()).toContainEqual(['Shortcut update failed', message]);
    const before = service.count('resume_global_hotkeys');
    await record(slot('palette'));
    expect(chordText(slot('palette'))).toBe('Listening…');
    await press('escape');
    expect(service.count('resume_global_hotkeys')).toBeGreaterThan(before);
    expect(service.records.get('toggle')?.active).toBe(true);
  });
});

describe('reset and restore', () => {
  it('resets one slot to its default', async () => {
    await setup();
    await record(slot('palette'));
    await press('ctrl+alt+j');
    await act(() => byLabel('Reset Command palette to default')!.click());
    await settle();
    expect(service.map.palette).toBe('CmdOrCtrl+KeyK');
    expect(chordText(slot('palette'))).toBe('Ctrl+K');
  });

  it('restores every default and brings the map back with Undo', async () => {
    await setup();
    await record(slot('palette'));
    await press('ctrl+alt+j');
    await record(slot('highlight'));
    await press('ctrl+alt+h');
    await act(() => buttonNamed('Restore to defaults').click());
    await settle();
    expect([service.map.palette, service.map.highlight]).toEqual(['CmdOrCtrl+KeyK', 'CmdOrCtrl+Shift+KeyH']);
    const undo = appToasts.getSnapshot().find((t) => t.title === 'Shortcuts restored')!;
    expect(undo.message).toBe('All shortcuts were restored to their defaults.');
    expect(undo.actions.map((a) => a.label)).toEqual(['Undo']);
    await act(() => appToasts.invoke(undo.id, 0));
    await settle();
    expect([service.map.palette, service.map.highlight]).toEqual(['CmdOrCtrl+Alt+KeyJ', 'CmdOrCtrl+Alt+KeyH']);
    expect(chordText(slot('highlight'))).toBe('Ctrl+Alt+H');
  });
});

describe('script shortcuts', () => {
  it('adds a script from the picker and records its chord at once', async () => {
    await setup();
    await act(() => buttonNamed('Add shortcut').click());
    const picker = container().querySelector('[aria-label="Scripts to add"]')!;
    const option = [...picker.querySelectorAll<HTMLElement>('[role="option"]')].find((o) =>
      o.textContent.includes('Downcase'),
    )!;
    await act(() => option.click());
    await settle();
    expect(scripts.fake.addBinding).toHaveBeenCalledWith('lower');
    expect(sectionTitles()).toEqual(['Added shortcuts', 'Default shortcuts']);
    expect(chordText(scriptRow('lower'))).toBe('Listening…');
    // Slots wait while a script records.
    expect(chordButton(slot('palette')).disabled).toBe(true);
    await press('ctrl+shift+k');
    expect(toasts()).toEqual([['Shortcut already in use', 'Ctrl+Shift+K is already assigned to Show or hide Zest.']]);
    await press('ctrl+alt+d');
    expect(scripts.runtime.getState().settings.bindings).toEqual([{ id: 'lower', hotkey: 'CmdOrCtrl+Alt+KeyD' }]);
    expect(chordText(scriptRow('lower'))).toBe('Ctrl+Alt+D');
    expect(service.count('resume_global_hotkeys')).toBe(1);
  });

  it('a chord another script has is refused with its title', async () => {
    await setup({
      bindings: [
        { id: 'upper', hotkey: null },
        { id: 'lower', hotkey: 'CmdOrCtrl+Alt+KeyD' },
      ],
    });
    await record(scriptRow('upper'));
    expect(chordButton(scriptRow('lower')).disabled).toBe(true);
    await press('ctrl+alt+d');
    expect(toasts()).toEqual([['Shortcut already in use', 'Ctrl+Alt+D is already assigned to Downcase.']]);
    expect(chordText(scriptRow('upper'))).toBe('Listening…');
  });

  it('resets a script to unassigned and deletes it after asking', async () => {
    await setup({ bindings: [{ id: 'blank', hotkey: 'CmdOrCtrl+Alt+KeyB' }] });
    expect(chordText(scriptRow('blank'))).toBe('Ctrl+Alt+B');
    await act(() => byLabel('Reset (untitled) to unassigned')!.click());
    expect(chordText(scriptRow('blank'))).toBe('Not set');
    await act(() => byLabel('Delete (untitled)')!.click());
    const dialog = container().querySelector('[role="dialog"][aria-label="Delete shortcut"]')!;
    expect(dialog.querySelector('h2')?.textContent).toBe('Delete "(untitled)"?');
    expect(dialog.querySelector('p')?.textContent).toBe(
      'This removes the custom shortcut. The script remains available.',
    );
    await act(() => buttonNamed('Delete').click());
    expect(scripts.fake.deleteBinding).toHaveBeenCalledWith('blank');
    expect(container().querySelector(scriptRow('blank'))).toBeNull();
  });
});
