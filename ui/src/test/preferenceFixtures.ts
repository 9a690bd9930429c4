import { DEFAULT_HOTKEYS } from '../model/hotkeyManifest';
import { type CloudPreferenceRecord, type CloudPreferenceWrite, clonePreferenceWrite } from '../model/preferenceShape';

/** A valid current-schema write; `appearance` members given replace the defaults here. */
export function preferenceWrite(
  appearance: Record<string, unknown> = {},
  hotkeys: Record<string, string | null> = { palette: 'CmdOrCtrl+KeyP' },
): CloudPreferenceWrite {
  return {
    kind: 'preferences',
    schemaVersion: 2,
    appearance: {
      backgroundColor: '#101010',
      transparent: false,
      opacity: 90,
      fontFamily: 'Roboto',
      fontSize: 14,
      fontColor: '#eeeeee',
      googleFonts: ['Roboto'],
      syntaxTheme: 'github',
      autoCloseBrackets: true,
      alwaysOnTop: false,
      titlebarActionOrder: ['settings', 'library', 'live-send', 'pin', 'highlight', 'recycle'],
      titlebarCollapsedCount: 2,
      ...appearance,
    },
    hotkeys,
  };
}

/** A valid write with every hotkey slot bound as a fresh pad binds it. */
export const everySlotPreferenceWrite = (): CloudPreferenceWrite => preferenceWrite({}, { ...DEFAULT_HOTKEYS });

/**
 * A copy of `write` with the `appearance` members and hotkey slots given replaced; a slot given
 * as undefined is left out. The copy shares no array or map with `write`.
 */
export function editWrite(
  write: CloudPreferenceWrite,
  appearance: Record<string, unknown> = {},
  hotkeys: Record<string, string | null | undefined> = {},
): CloudPreferenceWrite {
  const next = clonePreferenceWrite(write);
  Object.assign(next.appearance, appearance);
  for (const [slot, chord] of Object.entries(hotkeys)) {
    if (chord === undefined) next.hotkeys = without(next.hotkeys, slot) as CloudPreferenceWrite['hotkeys'];
    else next.hotkeys[slot] = chord;
  }
  return next;
}

export function preferenceRecord(
  revision = 'r1',
  write: CloudPreferenceWrite = preferenceWrite(),
  updatedAt = '2026-12-01T10:00:00Z',
): CloudPreferenceRecord {
  return { ...write, revision, updatedAt };
}

/** The same value written by a release before version 2: no schema version, no autoCloseBrackets. */
export function versionOneValue(value: CloudPreferenceWrite | CloudPreferenceRecord): Record<string, unknown> {
  return { ...without(value, 'schemaVersion'), appearance: without(value.appearance, 'autoCloseBrackets') };
}

/** A shallow copy of `value` lacking the named members. */
export function without(value: object, ...names: string[]): Record<string, unknown> {
  return Object.fromEntries(Object.entries(value).filter(([name]) => !names.includes(name)));
}
