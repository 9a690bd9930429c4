import { afterEach, describe, expect, it } from 'vitest';
import { createZestBridge } from '../../../platform/bridge';
import { deferred, FakeTransport, flush } from '../../../test/fakeTransport';
import { DEFAULT_APPEARANCE, defaultAppearance } from '../appearance/settings';
import { parseChord, serializeChord } from '../../../model/chords';
import { defaultHotkeyMap, serializeHotkeyMap } from '../../../model/hotkeyMap';
import { CURRENT_PREFERENCE_SCHEMA_VERSION, createPreferenceRuntime } from './runtime';

class MemoryStorage {
  items = new Map<string, string>();
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
}

const registration = (chord: string, suspended = false) => ({
  requested: chord,
  persisted: chord,
  registered: suspended ? null : chord,
  active: !suspended,
  triggerDescription: null,
  suspended,
  error: null,
});

const wireSnapshot = (overrides: Record<string, unknown> = {}, suspended = false) => ({
  hotkeys: { ...serializeHotkeyMap(defaultHotkeyMap()), palette: 'shift+control+KeyO' },
  defaults: serializeHotkeyMap(defaultHotkeyMap()),
  registrations: {
    toggle: registration('shift+control+KeyK', suspended),
    transparent: registration('shift+control+KeyP', suspended),
    pinned: registration('shift+control+KeyL', suspended),
  },
  issues: [],
  ...overrides,
});

function setup(stored: Record<string, string> = {}) {
  const transport = new FakeTransport();
  const bridge = createZestBridge(transport);
  const storage = new MemoryStorage();
  for (const [key, value] of Object.entries(stored)) storage.setItem(`corvane.zest.${key}`, value);
  const runtime = createPreferenceRuntime({ hotkeys: bridge.hotkeys, window: bridge.window, storage });
  const cmds = () => transport.invokes.map((i) => i.cmd);
  const alwaysOnTopCalls = () => transport.hostCalls.filter((c) => c.op === 'setAlwaysOnTop').map((c) => c.args?.value);
  return { transport, runtime, storage, cmds, alwaysOnTopCalls };
}

afterEach(() => {
  document.documentElement.removeAttribute('style');
  document.documentElement.removeAttribute('class');
  document.documentElement.removeAttribute('data-syntax-theme');
});

describe('start', () => {
  it('applies the stored appearance and tells the window before the snapshot arrives', async () => {
    const { transport, runtime, alwaysOnTopCalls } = setup({ transparent: '1', opacity: '50', alwaysOnTop: '1' });
    const snapshot = deferred<unknown>();
    transport.answers.set('get_hotkey_snapshot', () => snapshot.promise);

    const started = runtime.start();
    expect(document.documentElement.classList.contains('is-transparent')).toBe(true);
    expect(alwaysOnTopCalls()).toEqual([true]);
    expect(runtime.ready).toBe(false);
    expect(serializeChord(runtime.getHotkeys().palette)).toBe('CmdOrCtrl+KeyK');

    snapshot.resolve(wireSnapshot());
    await started;
    expect(runtime.ready).toBe(true);
    expect(serializeChord(runtime.getHotkeys().palette)).toBe('CmdOrCtrl+Shift+KeyO');
  });

  it('becomes ready with the defaults when the snapshot cannot be read', async () => {
    const { transport, runtime } = setup();
    transport.fail('get_hotkey_snapshot', 'no store');
    await runtime.start();
    expect(runtime.ready).toBe(true);
    expect(runtime.getHotkeys()).toEqual(defaultHotkeyMap());
  });

  it('ignores a window that refuses always-on-top', async () => {
    const { transport, runtime } = setup({ alwaysOnTop: '1' });
    transport.hostAnswer = async () => {
      throw new Error('no window');
    };
    transport.answer('get_hotkey_snapshot', wireSnapshot());
    await expect(runtime.start()).resolves.toBeUndefined();
  });

  it('gives suspended global hotkeys back to the system before becoming ready', async () => {
    const { transport, runtime, cmds } = setup();
    transport.answer('get_hotkey_snapshot', wireSnapshot({}, true));
    const resumed = deferred<unknown>();
    transport.answers.set('resume_global_hotkeys', () => resumed.promise);

    const started = runtime.start();
    await flush();
    expect(cmds()).toEqual(['get_hotkey_snapshot', 'resume_global_hotkeys']);
    expect(runtime.ready).toBe(false);
    resumed.resolve(wireSnapshot());
    await started;
    expect(runtime.ready).toBe(true);
  });

  it('stays ready when that resume fails', async () => {
    const { transport, runtime, cmds } = setup();
    transport.answer('get_hotkey_snapshot', wireSnapshot({}, true));
    transport.fail('resume_global_hotkeys', 'busy');
    await runtime.start();
    expect(cmds()).toEqual(['get_hotkey_snapshot', 'resume_global_hotkeys']);
    expect(runtime.ready).toBe(true);
    expect(serializeChord(runtime.getHotkeys().palette)).toBe('CmdOrCtrl+Shift+KeyO');
  });

  it('does not resume hotkeys that were never suspended', async () => {
    const { transport, runtime, cmds } = setup();
    transport.answer('get_hotkey_snapshot', wireSnapshot());
    await runtime.start();
    expect(cmds()).toEqual(['get_hotkey_snapshot']);
  });
});

describe('updateAppearance', () => {
  it('saves, applies, publishes and answers the preference write', async () => {
    const { runtime, storage, alwaysOnTopCalls } = setup();
    await runtime.start();
    const seen: unknown[] = [];
    runtime.subscribe((state) => seen.push(state.appearance.fontColor));

    const write = runtime.updateAppearance({ ...runtime.appearance, fontColor: 'ABCDEF' });
    expect(storage.getItem('corvane.zest.fontColor')).toBe('#abcdef');
    expect(document.documentElement.style.getPropertyValue('--editor-text')).toBe('#abcdef');
    expect(runtime.appearance.fontColor).toBe('#abcdef');
    expect(seen).toEqual(['#abcdef']);
    expect(write).toEqual({
      kind: 'preferences',
      schemaVersion: CURRENT_PREFERENCE_SCHEMA_VERSION,
      appearance: { ...DEFAULT_APPEARANCE, fontColor: '#abcdef' },
      hotkeys: serializeHotkeyMap(defaultHotkeyMap()),
    });
    // Only the start told the window; a colour change leaves its stacking alone.
    expect(alwaysOnTopCalls()).toEqual([false]);
  });

  it('tells the window when always-on-top changes, and only then', async () => {
    const { runtime, alwaysOnTopCalls } = setup();
    await runtime.start();
    runtime.setAlwaysOnTop(true);
    runtime.setAlwaysOnTop(true);
    runtime.toggleAlwaysOnTop();
    expect(alwaysOnTopCalls()).toEqual([false, true, false]);
    expect(runtime.appearance.alwaysOnTop).toBe(false);
  });

  it('offers the shortcut adjustments', async () => {
    const { runtime } = setup();
    await runtime.start();
    runtime.increaseFontSize();
    expect(runtime.appearance.fontSize).toBe(15);
    runtime.resetFontSize();
    expect(runtime.appearance.fontSize).toBe(14);
    runtime.increaseOpacity();
    expect(runtime.appearance).toMatchObject({ transparent: false, opacity: 40 });
    runtime.decreaseOpacity();
    expect(runtime.appearance).toMatchObject({ transparent: true, opacity: 95 });
    expect(document.documentElement.classList.contains('is-transparent')).toBe(true);
    runtime.toggleTransparent();
    expect(document.documentElement.classList.contains('is-transparent')).toBe(false);
  });
});

describe('hotkeys', () => {
  it('updateHotkeys makes the map current and snapshot overrides it on request', async () => {
    const { runtime } = setup();
    const map = defaultHotkeyMap();
    map.liveSend = null;
    const write = runtime.updateHotkeys(map);
    expect(write.hotkeys.liveSend).toBeNull();
    map.palette = null;
    expect(runtime.getHotkeys().palette).not.toBeNull();
    const other = { ...defaultAppearance(), fontSize: 20 };
    expect(runtime.snapshot({ appearance: other }).appearance.fontSize).toBe(20);
    expect(runtime.snapshot().appearance.fontSize).toBe(14);
  });

  it('applyHotkeys counts and asks the service', async () => {
    const { transport, runtime } = setup();
    transport.answer('apply_hotkey_map', wireSnapshot({ ok: true }));
    const result = await runtime.applyHotkeys(defaultHotkeyMap());
    expect(result.ok).toBe(true);
    expect(runtime.hotkeyApplications).toBe(1);
    expect(transport.invokes.map((i) => i.cmd)).toEqual(['apply_hotkey_map']);
  });
});

describe('applyRemote', () => {
  const remote = (overrides: Record<string, unknown> = {}) => ({
    appearance: { ...defaultAppearance(), fontSize: 22, alwaysOnTop: true },
    hotkeys: { palette: 'CmdOrCtrl+Shift+KeyO', liveSend: 'Ctrl+F13' },
    ...overrides,
  });

  it('answers false at once when the record is no longer current', async () => {
    const { runtime, cmds } = setup();
    await expect(runtime.applyRemote(remote(), () => false)).resolves.toBe(false);
    expect(cmds()).toEqual([]);
  });

  it('applies hotkeys first, then the appearance, and adopts the service map', async () => {
    const { transport, runtime, alwaysOnTopCalls } = setup();
    transport.answer('apply_hotkey_map', wireSnapshot({ ok: true }));
    await expect(runtime.applyRemote(remote(), () => true)).resolves.toBe(true);
    const sent = transport.invokes[0]!.args!.hotkeys as Record<string, string>;
    expect(sent.palette).toBe('CmdOrCtrl+Shift+KeyO');
    expect(sent.liveSend).toBe('CmdOrCtrl+Shift+KeyS');
    expect(runtime.appearance.fontSize).toBe(22);
    expect(alwaysOnTopCalls()).toEqual([true]);
    expect(runtime.getHotkeys().palette).toEqual(parseChord('CmdOrCtrl+Shift+KeyO'));
  });

  it('fails with the first issue, or the generic message', async () => {
    const { transport, runtime } = setup();
    transport.answer(
      'apply_hotkey_map',
      wireSnapshot({ ok: false, issues: [{ kind: 'registration', slot: 'toggle', message: 'BadAccess' }] }),
    );
    await expect(runtime.applyRemote(remote(), () => true)).rejects.toThrow('BadAccess');
    transport.answer('apply_hotkey_map', wireSnapshot({ ok: false }));
    await expect(runtime.applyRemote(remote(), () => true)).rejects.toThrow('Cloud shortcuts could not be applied');
    expect(runtime.appearance.fontSize).toBe(14);
  });

  it('puts the current map back when the record stops being current meanwhile', async () => {
    const { transport, runtime } = setup();
    let current = true;
    const answer = deferred<unknown>();
    transport.answers.set('apply_hotkey_map', () => answer.promise);
    const applying = runtime.applyRemote(remote(), () => current);
    current = false;
    transport.answer('apply_hotkey_map', wireSnapshot({ ok: true }));
    answer.resolve(wireSnapshot({ ok: true }));
    await expect(applying).resolves.toBe(false);
    expect(transport.invokes.map((i) => i.cmd)).toEqual(['apply_hotkey_map', 'apply_hotkey_map']);
    expect(transport.invokes[1]!.args!.hotkeys).toEqual(serializeHotkeyMap(defaultHotkeyMap()));
    expect(runtime.appearance.fontSize).toBe(14);
  });

  it('passes remote strings through the local normalizers before anything reaches the page', async () => {
    const { transport, runtime, storage } = setup();
    transport.answer('apply_hotkey_map', wireSnapshot({ ok: true }));
    const hostile = {
      ...defaultAppearance(),
      backgroundColor: 'red; background-image: url(https://tracker.example/x.png)',
      fontColor: 'expression(alert(1))',
      googleFonts: ['https://fonts.googleapis.com/css2?family=Inter', 'https://evil.example/font.css'],
      syntaxTheme: 'no-such-theme',
    };
    await expect(runtime.applyRemote(remote({ appearance: hostile }), () => true)).resolves.toBe(true);
    expect(runtime.appearance).toMatchObject({
      backgroundColor: DEFAULT_APPEARANCE.backgroundColor,
      fontColor: DEFAULT_APPEARANCE.fontColor,
      googleFonts: ['https://fonts.googleapis.com/css2?family=Inter'],
      syntaxTheme: DEFAULT_APPEARANCE.syntaxTheme,
    });
    expect(document.documentElement.getAttribute('style')).not.toMatch(/tracker|expression/);
    expect([...document.head.querySelectorAll('link')].map((l) => l.getAttribute('href'))).not.toContain(
      'https://evil.example/font.css',
    );
    expect(storage.getItem('corvane.zest.backgroundColor') ?? '').not.toMatch(/tracker/);
  });

  it('does not announce what it applies as a local change', async () => {
    const { transport, runtime } = setup();
    const announced: unknown[] = [];
    runtime.onLocalChange((write) => announced.push(write));
    transport.answer('apply_hotkey_map', wireSnapshot({ ok: true }));
    await runtime.applyRemote(remote(), () => true);
    expect(announced).toEqual([]);
    runtime.increaseFontSize();
    runtime.updateHotkeys(defaultHotkeyMap());
    expect(announced).toMatchObject([{ appearance: { fontSize: 23 } }, runtime.snapshot()]);
  });

  it('leaves a newer application alone', async () => {
    const { transport, runtime } = setup();
    let current = true;
    const answer = deferred<unknown>();
    transport.answers.set('apply_hotkey_map', () => answer.promise);
    const applying = runtime.applyRemote(remote(), () => current);
    transport.answer('apply_hotkey_map', wireSnapshot({ ok: true }));
    void runtime.applyHotkeys(defaultHotkeyMap());
    current = false;
    answer.resolve(wireSnapshot({ ok: true }));
    await expect(applying).resolves.toBe(false);
    expect(transport.invokes).toHaveLength(2);
  });
});
