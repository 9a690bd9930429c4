/*
 * The keybinding manifest, shared with the native core as common/keybindings.json so that both
 * halves agree on the slots, their defaults and the reserved chords. The page reads it once, at
 * module load; a manifest that does not have the expected shape is a build defect and fails loudly
 * here rather than producing a page with silently missing shortcuts.
 */
import manifestJson from '../../../common/keybindings.json';

export interface FixedHotkey {
  id: string;
  label: string;
  hotkey: string;
}

export interface KeybindingManifest {
  defaults: Record<string, string>;
  globalSlots: string[];
  fixed: FixedHotkey[];
  labels: Record<string, string>;
  details: Record<string, string>;
}

const isRecordOfStrings = (value: unknown): value is Record<string, string> =>
  typeof value === 'object' &&
  value !== null &&
  !Array.isArray(value) &&
  Object.values(value).every((v) => typeof v === 'string');

function readManifest(raw: unknown): KeybindingManifest {
  const fail = (): never => {
    throw new Error('valid keybinding manifest');
  };
  if (typeof raw !== 'object' || raw === null) return fail();
  const { defaults, globalSlots, fixed, labels, details } = raw as Record<string, unknown>;
  if (!isRecordOfStrings(defaults)) return fail();
  if (!Array.isArray(globalSlots) || !globalSlots.every((s) => typeof s === 'string' && s in defaults)) return fail();
  if (
    !Array.isArray(fixed) ||
    !fixed.every(
      (f: unknown) =>
        typeof f === 'object' &&
        f !== null &&
        'id' in f &&
        typeof f.id === 'string' &&
        'label' in f &&
        typeof f.label === 'string' &&
        'hotkey' in f &&
        typeof f.hotkey === 'string',
    )
  ) {
    return fail();
  }
  return {
    defaults: { ...defaults },
    globalSlots: [...(globalSlots as string[])],
    fixed: (fixed as FixedHotkey[]).map(({ id, label, hotkey }) => ({ id, label, hotkey })),
    // Labels and detail lines are presentation only; a slot without one shows its name.
    labels: isRecordOfStrings(labels) ? { ...labels } : {},
    details: isRecordOfStrings(details) ? { ...details } : {},
  };
}

const manifest = readManifest(manifestJson);

/** The slot names exactly as the manifest spells them, as a literal union for callers. */
export type HotkeySlot = keyof (typeof manifestJson)['defaults'];

/** A list in the manifest has no literal type, so the global slots are named again here. */
export type GlobalHotkeySlot = Extract<HotkeySlot, 'toggle' | 'transparent' | 'pinned'>;

export const HOTKEY_SLOTS: readonly HotkeySlot[] = Object.freeze(Object.keys(manifest.defaults) as HotkeySlot[]);
export const GLOBAL_HOTKEY_SLOTS: readonly GlobalHotkeySlot[] = Object.freeze(
  manifest.globalSlots as GlobalHotkeySlot[],
);
export const FIXED_HOTKEYS: readonly FixedHotkey[] = Object.freeze(manifest.fixed.map((f) => Object.freeze({ ...f })));
export const DEFAULT_HOTKEYS: Readonly<Record<HotkeySlot, string>> = Object.freeze({
  ...(manifest.defaults as Record<HotkeySlot, string>),
});

/** What the settings show for a slot: its title and the line under it. */
export function hotkeySlotLabel(slot: HotkeySlot): string {
  return manifest.labels[slot] ?? slot;
}

export function hotkeySlotDetail(slot: HotkeySlot): string {
  return manifest.details[slot] ?? '';
}

const slotSet = new Set<string>(HOTKEY_SLOTS);
const globalSet = new Set<string>(GLOBAL_HOTKEY_SLOTS);

export const isHotkeySlot = (value: unknown): value is HotkeySlot => typeof value === 'string' && slotSet.has(value);
export const isGlobalHotkeySlot = (value: unknown): value is GlobalHotkeySlot =>
  typeof value === 'string' && globalSet.has(value);
