import { describe, expect, it } from 'vitest';
import { FakeTransport } from '../test/fakeTransport';
import { createScriptsSlice } from './scriptsSlice';

const script = {
  id: 'custom-1',
  name: 'Mine',
  comment: 'Custom script',
  snippetContent: 'return input;',
  isExecutable: true,
  isBookmarked: false,
  mode: 'native' as const,
};

function setup() {
  const transport = new FakeTransport();
  return { transport, slice: createScriptsSlice(transport) };
}

describe('scripts slice', () => {
  it.each([
    [
      'a stored list, its "zest" entry dropped',
      { ok: true, scripts: [script, { ...script, id: 'z', mode: 'zest' }] },
      [script],
    ],
    ['no list', { ok: true }, []],
    ['an object for a list', { ok: true, scripts: { a: script } }, []],
    ['a null answer', null, []],
  ])('reads custom scripts from %s', async (_name, answer, expected) => {
    const { transport, slice } = setup();
    transport.answer('get_custom_scripts', answer);
    await expect(slice.getCustomScripts()).resolves.toEqual(expected);
  });

  it.each([
    [
      'stored settings',
      { ok: true, settings: { disabledIds: [' a '], bindings: [{ id: 'b', hotkey: 'ctrl+alt+u' }] } },
      {
        disabledIds: ['a'],
        bindings: [{ id: 'b', hotkey: 'CmdOrCtrl+Alt+KeyU' }],
      },
    ],
    [
      'a map of bindings',
      { ok: true, settings: { bindings: { b: null } } },
      { disabledIds: [], bindings: [{ id: 'b', hotkey: null }] },
    ],
    ['nothing stored', { ok: true, settings: null }, { disabledIds: [], bindings: [] }],
  ])('reads script settings from %s', async (_name, answer, expected) => {
    const { transport, slice } = setup();
    transport.answer('get_script_settings', answer);
    await expect(slice.getScriptSettings()).resolves.toEqual(expected);
  });

  it('passes a read failure on', async () => {
    const { transport, slice } = setup();
    transport.fail('get_custom_scripts', 'database is locked').fail('get_script_settings', 'database is locked');
    await expect(slice.getCustomScripts()).rejects.toBe('database is locked');
    await expect(slice.getScriptSettings()).rejects.toBe('database is locked');
  });

  it.each([
    ['ok true', { ok: true }, true],
    ['ok false', { ok: false, error: 'a conflicts with palette' }, false],
    ['a null answer', null, false],
  ])('writes both, normalized, and answers %s as %s', async (_name, answer, expected) => {
    const { transport, slice } = setup();
    transport.answer('set_custom_scripts', answer).answer('set_script_settings', answer);
    await expect(slice.setCustomScripts([{ ...script, name: ' Mine ', isBookmarked: true }])).resolves.toBe(expected);
    await expect(
      slice.setScriptSettings({ disabledIds: ['a', 'a'], bindings: [{ id: 'b', hotkey: 'alt+ctrl+u' }] }),
    ).resolves.toBe(expected);
    expect(transport.invokes).toEqual([
      { cmd: 'set_custom_scripts', args: { scripts: [script] } },
      {
        cmd: 'set_script_settings',
        args: { settings: { disabledIds: ['a'], bindings: [{ id: 'b', hotkey: 'CmdOrCtrl+Alt+KeyU' }] } },
      },
    ]);
  });
});
