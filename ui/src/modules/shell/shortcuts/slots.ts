import { eventMatchesChord } from '../../../model/chords';
import type { HotkeySlot } from '../../../model/hotkeyManifest';
import type { ShortcutInputs } from './types';

/**
 * The slots the page handles itself. The global ones (show or hide, transparency, always on
 * top) are the operating system's: handling them here as well would act twice.
 */
export const IN_PAD_SLOTS = [
  'highlight',
  'palette',
  'liveSend',
  'fontIncrease',
  'fontDecrease',
  'opacityIncrease',
  'opacityDecrease',
  'saveTab',
  'newTab',
  'closeTab',
  'nextTab',
  'previousTab',
] as const satisfies readonly HotkeySlot[];

export type InPadSlot = (typeof IN_PAD_SLOTS)[number];

export const matchesSlot = (event: KeyboardEvent, inputs: ShortcutInputs, slot: InPadSlot) =>
  eventMatchesChord(event, inputs.hotkeys[slot]);

/** True when the event is the chord of an in-pad slot that is live now. */
export function matchesAnyInPadSlot(event: KeyboardEvent, inputs: ShortcutInputs): boolean {
  return IN_PAD_SLOTS.some(
    (slot) => (slot !== 'liveSend' || inputs.liveSendEnabled) && matchesSlot(event, inputs, slot),
  );
}

export const overlayOpen = (inputs: ShortcutInputs) =>
  inputs.settingsOpen || inputs.pickerOpen || inputs.liveSendPickerOpen;
