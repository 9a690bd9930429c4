import { describe, expect, it } from 'vitest';
import { parseChord } from './chords';
import { defaultHotkeyMap } from './hotkeyMap';
import {
  matchScriptBinding,
  normalizeScriptSettings,
  scriptSettingsHotkeyIssues,
  type ScriptSettings,
  type ScriptSettingsIssue,
  validateScriptSettings,
} from './scriptSettings';

const empty: ScriptSettings = { disabledIds: [], bindings: [] };

describe('normalizeScriptSettings', () => {
  it.each<[string, unknown, ScriptSettings]>([
    ['null', null, empty],
    ['a list', [{ id: 'a' }], empty],
    ['a string', 'x', empty],
    [
      'disabled ids trimmed, blanks, repeats and non-strings dropped',
      { disabledIds: [' a ', 'b', '', '  ', 'a', 7, null, 'b '] },
      { disabledIds: ['a', 'b'], bindings: [] },
    ],
    ['disabled ids that are not a list', { disabledIds: 'a' }, empty],
    [
      'a list of bindings, ids trimmed, the first of a repeated id kept',
      {
        bindings: [
          { id: ' a ', hotkey: 'ctrl+alt+u' },
          { id: 'a', hotkey: 'CmdOrCtrl+KeyB' },
          { id: '', hotkey: 'CmdOrCtrl+KeyC' },
          { id: 3, hotkey: 'CmdOrCtrl+KeyD' },
          'b',
          null,
        ],
      },
      { disabledIds: [], bindings: [{ id: 'a', hotkey: 'CmdOrCtrl+Alt+KeyU' }] },
    ],
    [
      'scriptId when id is absent, chord when hotkey is absent',
      {
        bindings: [
          { scriptId: 'a', chord: 'shift+control+KeyJ' },
          { id: 'b', scriptId: 'ignored', hotkey: null, chord: 'CmdOrCtrl+KeyJ' },
        ],
      },
      {
        disabledIds: [],
        bindings: [
          { id: 'a', hotkey: 'CmdOrCtrl+Shift+KeyJ' },
          { id: 'b', hotkey: null },
        ],
      },
    ],
    [
      'hotkeys that are blank, unparsable, structured or of another type',
      {
        bindings: [
          { id: 'blank', hotkey: '  ' },
          { id: 'bad', hotkey: 'CmdOrCtrl+Nope' },
          { id: 'noModifier', hotkey: 'KeyA' },
          { id: 'object', hotkey: { cmdOrCtrl: true, shift: false, alt: true, code: 'KeyU' } },
          { id: 'halfObject', hotkey: { cmdOrCtrl: true, code: 'KeyU' } },
          { id: 'number', hotkey: 5 },
          { id: 'absent' },
        ],
      },
      {
        disabledIds: [],
        bindings: [
          { id: 'blank', hotkey: null },
          { id: 'bad', hotkey: null },
          { id: 'noModifier', hotkey: null },
          { id: 'object', hotkey: 'CmdOrCtrl+Alt+KeyU' },
          { id: 'halfObject', hotkey: null },
          { id: 'number', hotkey: null },
          { id: 'absent', hotkey: null },
        ],
      },
    ],
    [
      'a map of id to chord, in key order',
      { bindings: { zeta: 'CmdOrCtrl+Alt+KeyZ', alpha: 'alt+shift+KeyA', ' mid ': null, '': 'CmdOrCtrl+KeyQ' } },
      {
        disabledIds: [],
        bindings: [
          { id: 'zeta', hotkey: 'CmdOrCtrl+Alt+KeyZ' },
          { id: 'alpha', hotkey: 'Shift+Alt+KeyA' },
          { id: 'mid', hotkey: null },
        ],
      },
    ],
  ])('reads %s', (_name, input, expected) => {
    expect(normalizeScriptSettings(input)).toEqual(expected);
  });
});

type IssueRow = Pick<ScriptSettingsIssue, 'kind' | 'scriptId' | 'message'> & Partial<ScriptSettingsIssue>;

describe('validateScriptSettings', () => {
  const bindings = (...pairs: [string, unknown][]) => ({
    disabledIds: [],
    bindings: pairs.map(([id, hotkey]) => ({ id, hotkey })),
  });

  it.each<[string, unknown, IssueRow[]]>([
    ['no bindings', empty, []],
    ['bindings without shortcuts', bindings(['a', null], ['b', ' ']), []],
    [
      "the palette's chord, naming the slot",
      bindings(['zest-upcase', 'CmdOrCtrl+KeyK']),
      [
        {
          kind: 'conflict',
          scriptId: 'zest-upcase',
          hotkey: 'CmdOrCtrl+KeyK',
          conflictingSlot: 'palette',
          message: 'zest-upcase conflicts with palette',
        },
      ],
    ],
    [
      'two scripts on one chord, the second naming the first',
      bindings(['first', 'CmdOrCtrl+Alt+KeyU'], ['second', 'alt+ctrl+u']),
      [
        {
          kind: 'conflict',
          scriptId: 'second',
          hotkey: 'CmdOrCtrl+Alt+KeyU',
          conflictingScriptId: 'first',
          message: 'second conflicts with first',
        },
      ],
    ],
    [
      "a fixed hotkey's chord, naming its label",
      bindings(['a', 'CmdOrCtrl+Shift+KeyQ']),
      [
        {
          kind: 'conflict',
          scriptId: 'a',
          hotkey: 'CmdOrCtrl+Shift+KeyQ',
          conflictingFixedId: 'quit',
          message: 'a conflicts with Quit',
        },
      ],
    ],
    [
      'an unparsable chord, which normalization alone would drop',
      bindings(['a', 'CmdOrCtrl+Nope']),
      [{ kind: 'invalid', scriptId: 'a', hotkey: 'CmdOrCtrl+Nope', message: 'a has an invalid shortcut' }],
    ],
    [
      'a repeated id, checked with its first entry only',
      bindings(['a', 'CmdOrCtrl+Alt+KeyU'], ['a', 'CmdOrCtrl+KeyK']),
      [],
    ],
    [
      'a chord taken by a slot and an earlier script, which names the slot',
      bindings(['a', 'CmdOrCtrl+KeyK'], ['b', 'CmdOrCtrl+KeyK']),
      [
        { kind: 'conflict', scriptId: 'a', conflictingSlot: 'palette', message: 'a conflicts with palette' },
        { kind: 'conflict', scriptId: 'b', conflictingSlot: 'palette', message: 'b conflicts with palette' },
      ],
    ],
    [
      'a map whose unparsable chord was read as no shortcut',
      { bindings: { a: 'CmdOrCtrl+Nope', b: 'CmdOrCtrl+KeyT' } },
      [{ kind: 'conflict', scriptId: 'b', conflictingSlot: 'newTab', message: 'b conflicts with newTab' }],
    ],
  ])('%s', (_name, input, expected) => {
    const result = validateScriptSettings(input);
    expect(result.issues).toEqual(expected.map((issue) => expect.objectContaining(issue) as unknown));
    expect(result.ok).toBe(expected.length === 0);
    expect(result.settings).toEqual(normalizeScriptSettings(input));
  });

  it('checks against the map it is given, not the defaults', () => {
    const map = defaultHotkeyMap();
    map.palette = parseChord('CmdOrCtrl+KeyP');
    map.newTab = null;
    const input = bindings(['a', 'CmdOrCtrl+KeyK'], ['b', 'CmdOrCtrl+KeyP'], ['c', 'CmdOrCtrl+KeyT']);
    expect(validateScriptSettings(input, map).issues.map((i) => i.message)).toEqual(['b conflicts with palette']);
  });

  it('gives the same issues in hotkey-issue form, naming the script itself when no other is named', () => {
    const input = bindings(['a', 'CmdOrCtrl+KeyK'], ['q', 'CmdOrCtrl+Shift+KeyQ'], ['bad', 'Nope']);
    expect(scriptSettingsHotkeyIssues(input)).toEqual([
      {
        kind: 'conflict',
        slot: 'palette',
        hotkey: 'CmdOrCtrl+KeyK',
        conflictingSlot: 'palette',
        conflictingScriptId: 'a',
        message: 'a conflicts with palette',
      },
      {
        kind: 'conflict',
        hotkey: 'CmdOrCtrl+Shift+KeyQ',
        conflictingFixedId: 'quit',
        conflictingScriptId: 'q',
        message: 'q conflicts with Quit',
      },
      { kind: 'invalid', hotkey: 'Nope', message: 'bad has an invalid shortcut' },
    ]);
  });
});

describe('matchScriptBinding', () => {
  const key = (code: string, mods: Partial<Record<'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey', boolean>> = {}) => ({
    code,
    ctrlKey: false,
    metaKey: false,
    shiftKey: false,
    altKey: false,
    ...mods,
  });
  const list = [
    { id: 'unbound', hotkey: null },
    { id: 'first', hotkey: 'CmdOrCtrl+Alt+KeyU' },
    { id: 'second', hotkey: 'CmdOrCtrl+Alt+KeyU' },
    { id: 'shifted', hotkey: 'CmdOrCtrl+Shift+Alt+KeyU' },
  ];

  it.each([
    ['ctrl+alt+U', key('KeyU', { ctrlKey: true, altKey: true }), 'first'],
    ['meta+alt+U', key('KeyU', { metaKey: true, altKey: true }), 'first'],
    ['ctrl+shift+alt+U', key('KeyU', { ctrlKey: true, shiftKey: true, altKey: true }), 'shifted'],
    ['alt+U alone', key('KeyU', { altKey: true }), null],
    ['another key', key('KeyI', { ctrlKey: true, altKey: true }), null],
  ])('%s matches %s', (_name, event, expected) => {
    expect(matchScriptBinding(list, event)?.id ?? null).toBe(expected);
  });
});
