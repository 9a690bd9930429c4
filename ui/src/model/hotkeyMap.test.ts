import { describe, expect, it } from 'vitest';
import { ctrlModifierLabel, parseChord, serializeChord } from './chords';
import { defaultHotkeyMap, parseHotkeyMap, serializeHotkeyMap, validateHotkeyMap } from './hotkeyMap';
import {
  DEFAULT_HOTKEYS,
  FIXED_HOTKEYS,
  GLOBAL_HOTKEY_SLOTS,
  HOTKEY_SLOTS,
  hotkeySlotDetail,
  hotkeySlotLabel,
} from './hotkeyManifest';
import manifestJson from '../../../common/keybindings.json';

describe('the manifest', () => {
  it('reads every slot in file order, each with its settings row', () => {
    expect(HOTKEY_SLOTS).toEqual(Object.keys(manifestJson.defaults));
    expect(HOTKEY_SLOTS.map(hotkeySlotLabel)).toEqual(HOTKEY_SLOTS.map((slot) => manifestJson.labels[slot]));
    expect(HOTKEY_SLOTS.map(hotkeySlotDetail)).toEqual(HOTKEY_SLOTS.map((slot) => manifestJson.details[slot]));
    expect(GLOBAL_HOTKEY_SLOTS).toEqual(manifestJson.globalSlots);
    expect(FIXED_HOTKEYS).toEqual(manifestJson.fixed);
  });

  it('has only chords the page can read', () => {
    for (const hotkey of [...Object.values(DEFAULT_HOTKEYS), ...FIXED_HOTKEYS.map((f) => f.hotkey)]) {
      expect(parseChord(hotkey), hotkey).not.toBeNull();
    }
  });

  it('has defaults that do not collide with each other or the fixed chords', () => {
    expect(validateHotkeyMap(defaultHotkeyMap())).toMatchObject({ ok: true, errors: [] });
  });
});

describe('ctrlModifierLabel', () => {
  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15', '⌘'],
    ['Mozilla/5.0 (iPad; CPU OS 17 like Mac OS X)', '⌘'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'Ctrl'],
  ])('%s', (agent, label) => {
    expect(ctrlModifierLabel(agent)).toBe(label);
  });
});

describe('parseHotkeyMap', () => {
  it('reads a non-object as an empty map', () => {
    for (const input of [null, undefined, 'x', 3, ['a']]) {
      expect(parseHotkeyMap(input)).toEqual({ hotkeys: defaultHotkeyMap(), issues: [] });
    }
  });

  it('falls back for a member that is not a string', () => {
    const { hotkeys, issues } = parseHotkeyMap({ palette: 5 });
    expect(serializeChord(hotkeys.palette)).toBe('CmdOrCtrl+KeyK');
    expect(issues).toEqual([{ kind: 'invalid', slot: 'palette', hotkey: null, message: 'Invalid shortcut' }]);
  });
});

describe('validateHotkeyMap shape', () => {
  it('refuses a value that is not a plain object', () => {
    for (const value of [null, [], 'map', new Map()]) {
      const result = validateHotkeyMap(value);
      expect(result.ok).toBe(false);
      expect(result.errors).toStrictEqual([{ kind: 'invalid', message: 'A complete shortcut map is required' }]);
      expect(Object.values(result.hotkeys).every((v) => v === null)).toBe(true);
    }
  });

  it('reports missing and unknown slots and invalid chords', () => {
    const map: Record<string, unknown> = { ...defaultHotkeyMap(), extra: null };
    delete map.liveSend;
    map.palette = { cmdOrCtrl: false, shift: false, alt: false, code: 'KeyK' };
    map.newTab = { cmdOrCtrl: true, shift: false, alt: false, code: 'F13' };
    const result = validateHotkeyMap(map);
    expect(result.ok).toBe(false);
    expect(result.errors.map((e) => e.message)).toEqual([
      'Missing shortcut slot: liveSend',
      'Unknown shortcut slot: extra',
      'Invalid structured shortcut',
      'Invalid structured shortcut',
    ]);
    expect(result.errors[2]).toEqual({
      kind: 'invalid',
      slot: 'palette',
      hotkey: null,
      message: 'Invalid structured shortcut',
    });
    expect(result.hotkeys.liveSend).toBeNull();
  });

  it('compares chords by their canonical form', () => {
    const map = defaultHotkeyMap();
    map.newTab = parseChord('Ctrl+K');
    const result = validateHotkeyMap(map);
    expect(result.errors).toEqual([
      {
        kind: 'conflict',
        slot: 'newTab',
        hotkey: 'CmdOrCtrl+KeyK',
        conflictingSlot: 'palette',
        message: 'newTab conflicts with palette',
      },
    ]);
  });
});

describe('serializeHotkeyMap', () => {
  it('writes every slot in slot order in the UI form', () => {
    const map = defaultHotkeyMap();
    map.liveSend = null;
    const out = serializeHotkeyMap(map);
    expect(Object.keys(out)).toEqual([...HOTKEY_SLOTS]);
    expect(out.toggle).toBe('CmdOrCtrl+Shift+KeyK');
    expect(out.liveSend).toBeNull();
  });

  it('throws with every shape problem joined', () => {
    const map: Record<string, unknown> = { ...defaultHotkeyMap(), bogus: null };
    delete map.toggle;
    expect(() => serializeHotkeyMap(map as never)).toThrow(
      new Error('Missing shortcut slot: toggle; Unknown shortcut slot: bogus'),
    );
    expect(() => serializeHotkeyMap(null as never)).toThrow(new Error('A complete shortcut map is required'));
  });
});
