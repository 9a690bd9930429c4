import { describe, expect, it } from 'vitest';
import { parseChord } from '../model/chords';
import { GLOBAL_HOTKEY_SLOTS } from '../model/hotkeyManifest';
import { defaultHotkeyMap, serializeHotkeyMap } from '../model/hotkeyMap';
import { FakeTransport } from '../test/fakeTransport';
import { createZestBridge } from './bridge';
import { normalizeHotkeySnapshot } from './hotkeysSlice';

const nativeDefaults = {
  toggle: 'shift+control+KeyK',
  transparent: 'shift+control+KeyP',
  pinned: 'shift+control+KeyL',
  highlight: 'shift+control+KeyH',
  palette: 'control+KeyK',
  liveSend: 'shift+control+KeyS',
  fontIncrease: 'shift+control+Equal',
  fontDecrease: 'shift+control+Minus',
  opacityIncrease: 'shift+control+BracketRight',
  opacityDecrease: 'shift+control+BracketLeft',
  saveTab: 'control+KeyS',
  newTab: 'control+KeyT',
  closeTab: 'control+KeyW',
  nextTab: 'control+Tab',
  previousTab: 'shift+control+Tab',
};

const record = (chord: string, extra: Record<string, unknown> = {}) => ({
  requested: chord,
  persisted: chord,
  registered: chord,
  active: true,
  triggerDescription: null,
  suspended: false,
  error: null,
  ...extra,
});

const wireSnapshot = (extra: Record<string, unknown> = {}) => ({
  hotkeys: nativeDefaults,
  defaults: serializeHotkeyMap(defaultHotkeyMap()),
  registrations: {
    toggle: record('shift+control+KeyK'),
    transparent: record('shift+control+KeyP'),
    pinned: record('shift+control+KeyL'),
  },
  issues: [],
  ...extra,
});

function setup() {
  const transport = new FakeTransport();
  return { transport, hotkeys: createZestBridge(transport).hotkeys };
}

describe('snapshot reading', () => {
  it('reads native chords into the page form', async () => {
    const { transport, hotkeys } = setup();
    transport.answer('get_hotkey_snapshot', wireSnapshot());
    const snapshot = await hotkeys.getHotkeySnapshot();
    expect(transport.invokes).toEqual([{ cmd: 'get_hotkey_snapshot', args: undefined }]);
    expect(snapshot.hotkeys).toEqual(defaultHotkeyMap());
    expect(snapshot.defaults).toEqual(defaultHotkeyMap());
    expect(snapshot.registrations.toggle).toEqual({
      requested: parseChord('CmdOrCtrl+Shift+KeyK'),
      persisted: parseChord('CmdOrCtrl+Shift+KeyK'),
      registered: parseChord('CmdOrCtrl+Shift+KeyK'),
      active: true,
      triggerDescription: null,
      suspended: false,
      error: null,
    });
    expect(snapshot.issues).toEqual([]);
    expect('ok' in snapshot).toBe(false);
  });

  it('puts the issues of reading the map first and normalizes wire issues', () => {
    const snapshot = normalizeHotkeySnapshot(
      wireSnapshot({
        hotkeys: { ...nativeDefaults, palette: 'control+F13' },
        issues: [
          { kind: 'registration', slot: 'toggle', message: 'BadAccess' },
          {
            kind: 'conflict',
            slot: 'toggle',
            hotkey: 'shift+control+KeyQ',
            conflictingFixedId: 'quit',
            message: 'Shortcut conflicts with Quit',
          },
          { kind: 'conflict', slot: 'nope', conflictingSlot: 'alsoNope', hotkey: 5, conflictingScriptId: 'script-1' },
          'not an issue',
          null,
        ],
      }),
    );
    expect(snapshot.hotkeys.palette).toEqual(parseChord('CmdOrCtrl+KeyK'));
    expect(snapshot.issues).toEqual([
      { kind: 'invalid', slot: 'palette', hotkey: 'control+F13', message: 'Unsupported key: F13' },
      { kind: 'invalid', slot: 'toggle', message: 'BadAccess' },
      {
        kind: 'conflict',
        slot: 'toggle',
        hotkey: 'shift+control+KeyQ',
        conflictingFixedId: 'quit',
        message: 'Shortcut conflicts with Quit',
      },
      { kind: 'conflict', conflictingScriptId: 'script-1', message: 'Invalid shortcut' },
    ]);
  });

  it('reads odd registration records', () => {
    const snapshot = normalizeHotkeySnapshot(
      wireSnapshot({
        registrations: {
          toggle: 'shift+control+KeyK',
          transparent: {
            requested: 'bogus+',
            persisted: 'shift+control+KeyP',
            registered: null,
            suspended: 'yes',
            error: 7,
          },
          pinned: { registered: 'shift+control+KeyL', triggerDescription: 'Ctrl+Shift+L (X11)' },
          palette: record('control+KeyK'),
        },
      }),
    );
    expect(snapshot.registrations.toggle).toEqual({
      requested: null,
      persisted: null,
      registered: parseChord('CmdOrCtrl+Shift+KeyK'),
      active: true,
      triggerDescription: null,
      suspended: false,
      error: null,
    });
    expect(snapshot.registrations.transparent).toEqual({
      requested: null,
      persisted: parseChord('CmdOrCtrl+Shift+KeyP'),
      registered: null,
      active: false,
      triggerDescription: null,
      suspended: false,
      error: null,
    });
    expect(snapshot.registrations.pinned).toMatchObject({ active: true, triggerDescription: 'Ctrl+Shift+L (X11)' });
    expect(Object.keys(snapshot.registrations)).toEqual([...GLOBAL_HOTKEY_SLOTS]);
  });

  it('reads a malformed answer as the defaults', () => {
    expect(normalizeHotkeySnapshot(null)).toEqual({
      hotkeys: defaultHotkeyMap(),
      defaults: defaultHotkeyMap(),
      registrations: {},
      issues: [],
    });
  });

  it.each([
    ['suspendGlobalHotkeys', 'suspend_global_hotkeys'],
    ['resumeGlobalHotkeys', 'resume_global_hotkeys'],
  ] as const)('%s calls %s and reads its snapshot', async (method, cmd) => {
    const { transport, hotkeys } = setup();
    transport.answer(
      cmd,
      wireSnapshot({ registrations: { toggle: record('shift+control+KeyK', { suspended: true }) } }),
    );
    const snapshot = await hotkeys[method]();
    expect(transport.invokes).toEqual([{ cmd, args: undefined }]);
    expect(snapshot.registrations.toggle?.suspended).toBe(true);
  });

  it('passes a rejection on unchanged', async () => {
    const { transport, hotkeys } = setup();
    transport.fail('get_hotkey_snapshot', 'store is locked');
    await expect(hotkeys.getHotkeySnapshot()).rejects.toBe('store is locked');
  });
});

describe('applyHotkeyMap', () => {
  it('sends the map in the UI form and answers ok with the snapshot issues', async () => {
    const { transport, hotkeys } = setup();
    const map = defaultHotkeyMap();
    map.liveSend = null;
    transport.answer('apply_hotkey_map', wireSnapshot({ hotkeys: { ...nativeDefaults, liveSend: null }, ok: true }));
    const result = await hotkeys.applyHotkeyMap(map);
    expect(transport.invokes).toEqual([{ cmd: 'apply_hotkey_map', args: { hotkeys: serializeHotkeyMap(map) } }]);
    expect(transport.invokes[0]!.args!.hotkeys).toMatchObject({ toggle: 'CmdOrCtrl+Shift+KeyK', liveSend: null });
    expect(result.ok).toBe(true);
    expect(result.snapshot.hotkeys.liveSend).toBeNull();
    expect(result.snapshot.ok).toBe(true);
    expect(result.issues).toEqual([]);
  });

  it('answers the native refusal with all its issues', async () => {
    const { transport, hotkeys } = setup();
    transport.answer(
      'apply_hotkey_map',
      wireSnapshot({
        ok: false,
        issues: [{ kind: 'registration', slot: 'toggle', hotkey: 'shift+control+KeyK', message: 'BadAccess' }],
      }),
    );
    const result = await hotkeys.applyHotkeyMap(defaultHotkeyMap());
    expect(result.ok).toBe(false);
    expect(result.issues).toEqual([
      { kind: 'invalid', slot: 'toggle', hotkey: 'shift+control+KeyK', message: 'BadAccess' },
    ]);
  });

  it('counts an answer without ok as success', async () => {
    const { transport, hotkeys } = setup();
    transport.answer('apply_hotkey_map', wireSnapshot());
    expect((await hotkeys.applyHotkeyMap(defaultHotkeyMap())).ok).toBe(true);
  });

  it('never sends a map that fails validation', async () => {
    const { transport, hotkeys } = setup();
    const map = defaultHotkeyMap();
    map.palette = parseChord('CmdOrCtrl+Shift+KeyK');
    const result = await hotkeys.applyHotkeyMap(map);
    expect(transport.invokes).toEqual([]);
    expect(result.ok).toBe(false);
    expect(result.issues).toEqual([
      {
        kind: 'conflict',
        slot: 'palette',
        hotkey: 'CmdOrCtrl+Shift+KeyK',
        conflictingSlot: 'toggle',
        message: 'palette conflicts with toggle',
      },
    ]);
    expect(result.snapshot.hotkeys).toEqual(defaultHotkeyMap());
  });
});
