/*
 * Script settings: the snippet ids the user switched off and the shortcuts bound to scripts.
 * Stored natively under the app-state key "scriptSettings" as
 *
 *   { "disabledIds": ["id", ...], "bindings": [{ "id": "snippet id", "hotkey": "CmdOrCtrl+Alt+KeyU" | null }, ...] }
 *
 * with hotkeys in the UI canonical chord form; a binding without a hotkey exists but has no
 * shortcut yet.
 */
import { type ChordKeyEvent, canonicalizeChord, eventMatchesChord, serializeChord } from './chords';
import { FIXED_HOTKEYS, HOTKEY_SLOTS, type HotkeySlot } from './hotkeyManifest';
import { defaultHotkeyMap, type HotkeyMap, type HotkeyValidationIssue } from './hotkeyMap';

export interface ScriptShortcutBinding {
  id: string;
  hotkey: string | null;
}

export interface ScriptSettings {
  disabledIds: string[];
  bindings: ScriptShortcutBinding[];
}

export function emptyScriptSettings(): ScriptSettings {
  return { disabledIds: [], bindings: [] };
}

export interface ScriptSettingsIssue {
  kind: 'invalid' | 'conflict';
  scriptId: string;
  /** The chord as the input held it for an invalid one, in canonical form for a conflict. */
  hotkey: string | null;
  message: string;
  conflictingSlot?: HotkeySlot;
  conflictingFixedId?: string;
  conflictingScriptId?: string;
}

export interface ScriptSettingsValidation {
  ok: boolean;
  settings: ScriptSettings;
  issues: ScriptSettingsIssue[];
}

export const INVALID_SHORTCUT_SUFFIX = ' has an invalid shortcut';
export const CONFLICTS_WITH = ' conflicts with ';

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const present = (record: Record<string, unknown>, name: string) =>
  Object.prototype.hasOwnProperty.call(record, name) && record[name] !== undefined;

/** A chord written field by field, as older stores kept it. */
const isChordObject = (value: unknown): value is { cmdOrCtrl: boolean; shift: boolean; alt: boolean; code: string } =>
  isRecord(value) &&
  typeof value.cmdOrCtrl === 'boolean' &&
  typeof value.shift === 'boolean' &&
  typeof value.alt === 'boolean' &&
  typeof value.code === 'string';

type RawHotkey = { kind: 'none' } | { kind: 'invalid'; text: string | null } | { kind: 'chord'; canonical: string };

/** What a stored hotkey value says: nothing, something unreadable, or a chord. */
function readHotkey(raw: unknown): RawHotkey {
  if (raw === undefined || raw === null) return { kind: 'none' };
  let text: string;
  if (typeof raw === 'string') {
    if (raw.trim() === '') return { kind: 'none' };
    text = raw;
  } else if (isChordObject(raw)) {
    text = serializeChord(raw) ?? '';
  } else {
    return { kind: 'invalid', text: null };
  }
  try {
    const canonical = canonicalizeChord(text);
    return canonical === null ? { kind: 'none' } : { kind: 'chord', canonical };
  } catch {
    return { kind: 'invalid', text: typeof raw === 'string' ? raw : text };
  }
}

const hotkeyOrNull = (raw: unknown): string | null => {
  const read = readHotkey(raw);
  return read.kind === 'chord' ? read.canonical : null;
};

/** The bindings an input held, before ids are checked: each raw id with its raw hotkey. */
function rawBindings(value: unknown): { id: unknown; hotkey: unknown }[] {
  if (Array.isArray(value)) {
    return value.filter(isRecord).map((entry) => ({
      id: present(entry, 'id') ? entry.id : entry.scriptId,
      hotkey: present(entry, 'hotkey') ? entry.hotkey : entry.chord,
    }));
  }
  if (isRecord(value)) return Object.entries(value).map(([id, hotkey]) => ({ id, hotkey }));
  return [];
}

/** Never throws; what cannot be read is dropped entry by entry. */
export function normalizeScriptSettings(input: unknown): ScriptSettings {
  if (!isRecord(input)) return emptyScriptSettings();
  const disabledIds: string[] = [];
  if (Array.isArray(input.disabledIds)) {
    for (const entry of input.disabledIds) {
      if (typeof entry !== 'string') continue;
      const id = entry.trim();
      if (id !== '' && !disabledIds.includes(id)) disabledIds.push(id);
    }
  }
  const bindings: ScriptShortcutBinding[] = [];
  const seen = new Set<string>();
  for (const raw of rawBindings(input.bindings)) {
    if (typeof raw.id !== 'string') continue;
    const id = raw.id.trim();
    if (id === '' || seen.has(id)) continue;
    seen.add(id);
    bindings.push({ id, hotkey: hotkeyOrNull(raw.hotkey) });
  }
  return { disabledIds, bindings };
}

export function cloneScriptSettings(settings: ScriptSettings): ScriptSettings {
  return { disabledIds: [...settings.disabledIds], bindings: settings.bindings.map((b) => ({ ...b })) };
}

export function sameScriptSettings(a: ScriptSettings, b: ScriptSettings): boolean {
  return (
    a.disabledIds.length === b.disabledIds.length &&
    a.disabledIds.every((id, i) => id === b.disabledIds[i]) &&
    a.bindings.length === b.bindings.length &&
    a.bindings.every((binding, i) => binding.id === b.bindings[i]?.id && binding.hotkey === b.bindings[i].hotkey)
  );
}

type Owner = { kind: 'slot'; slot: HotkeySlot } | { kind: 'fixed'; id: string; label: string };

/** Who holds each chord before any script: the slots in slot order, then the fixed hotkeys. */
function hotkeyOwners(map: HotkeyMap): Map<string, Owner> {
  const owners = new Map<string, Owner>();
  for (const slot of HOTKEY_SLOTS) {
    const chord = serializeChord(map[slot]);
    if (chord !== null && !owners.has(chord)) owners.set(chord, { kind: 'slot', slot });
  }
  for (const fixed of FIXED_HOTKEYS) {
    let chord: string | null;
    try {
      chord = canonicalizeChord(fixed.hotkey);
    } catch {
      continue;
    }
    if (chord !== null && !owners.has(chord)) owners.set(chord, { kind: 'fixed', id: fixed.id, label: fixed.label });
  }
  return owners;
}

/**
 * Checks every binding's chord against the hotkey map, the fixed hotkeys and the bindings
 * before it. The raw value is checked, not the normalized one, so that a chord normalization
 * would have quietly dropped is reported instead of saved as "no shortcut".
 */
export function validateScriptSettings(input: unknown, map: HotkeyMap = defaultHotkeyMap()): ScriptSettingsValidation {
  const settings = normalizeScriptSettings(input);
  const rawList = isRecord(input) && Array.isArray(input.bindings) ? rawBindings(input.bindings) : null;
  const rawHotkeyOf = (id: string): unknown => {
    if (rawList === null) return settings.bindings.find((b) => b.id === id)?.hotkey ?? null;
    return rawList.find((raw) => typeof raw.id === 'string' && raw.id.trim() === id)?.hotkey;
  };

  const owners = hotkeyOwners(map);
  const scriptOwners = new Map<string, string>();
  const issues: ScriptSettingsIssue[] = [];
  for (const { id } of settings.bindings) {
    const raw = readHotkey(rawHotkeyOf(id));
    if (raw.kind === 'none') continue;
    if (raw.kind === 'invalid') {
      issues.push({ kind: 'invalid', scriptId: id, hotkey: raw.text, message: `${id}${INVALID_SHORTCUT_SUFFIX}` });
      continue;
    }
    const hotkey = raw.canonical;
    const owner = owners.get(hotkey);
    const otherScript = scriptOwners.get(hotkey);
    if (owner?.kind === 'slot') {
      issues.push({
        kind: 'conflict',
        scriptId: id,
        hotkey,
        conflictingSlot: owner.slot,
        message: `${id}${CONFLICTS_WITH}${owner.slot}`,
      });
    } else if (owner?.kind === 'fixed') {
      issues.push({
        kind: 'conflict',
        scriptId: id,
        hotkey,
        conflictingFixedId: owner.id,
        message: `${id}${CONFLICTS_WITH}${owner.label}`,
      });
    } else if (otherScript !== undefined) {
      issues.push({
        kind: 'conflict',
        scriptId: id,
        hotkey,
        conflictingScriptId: otherScript,
        message: `${id}${CONFLICTS_WITH}${otherScript}`,
      });
    } else {
      scriptOwners.set(hotkey, id);
    }
  }
  return { ok: issues.length === 0, settings, issues };
}

/**
 * The same issues as hotkey-map issues, for refusing a hotkey map that would take a chord a
 * script is bound to.
 */
export function scriptSettingsHotkeyIssues(
  input: unknown,
  map: HotkeyMap = defaultHotkeyMap(),
): HotkeyValidationIssue[] {
  return validateScriptSettings(input, map).issues.map((issue) => {
    const out: HotkeyValidationIssue = { kind: issue.kind, hotkey: issue.hotkey, message: issue.message };
    if (issue.conflictingSlot !== undefined) {
      out.slot = issue.conflictingSlot;
      out.conflictingSlot = issue.conflictingSlot;
    }
    if (issue.conflictingFixedId !== undefined) out.conflictingFixedId = issue.conflictingFixedId;
    if (issue.kind === 'conflict') out.conflictingScriptId = issue.conflictingScriptId ?? issue.scriptId;
    return out;
  });
}

/** The first binding, in order, whose shortcut is the pressed chord. */
export function matchScriptBinding(
  bindings: readonly ScriptShortcutBinding[],
  event: ChordKeyEvent,
): ScriptShortcutBinding | null {
  return bindings.find((binding) => binding.hotkey !== null && eventMatchesChord(event, binding.hotkey)) ?? null;
}
