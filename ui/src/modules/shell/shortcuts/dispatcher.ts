import { appearanceAfter, type AppearanceShortcut } from './appearanceKeys';
import { fontKeyAction } from './fontKeys';
import { isFromOverlay } from './fromOverlay';
import { matchesSlot } from './slots';
import type { ShortcutEnvironment } from './types';

const APPEARANCE_SLOTS = ['fontIncrease', 'fontDecrease', 'opacityIncrease', 'opacityDecrease'] as const;

/**
 * Decides what a key press that reached the document does, first match wins. Answers whether
 * it was handled; a handled key is cancelled, so neither the editor nor the browser acts on it.
 */
export function dispatchShortcut(event: KeyboardEvent, env: ShortcutEnvironment): boolean {
  const inputs = env.inputs();
  const { actions } = env;
  const handled = (): true => {
    event.preventDefault();
    return true;
  };
  const is = (slot: Parameters<typeof matchesSlot>[2]) => matchesSlot(event, inputs, slot);
  const escape = event.key === 'Escape';

  // The dialog owns the keyboard; only the save chord is kept from the browser's save dialog.
  if (inputs.settingsOpen) {
    if (is('saveTab')) return handled();
    if (escape && !event.defaultPrevented) {
      actions.closeSettings();
      return handled();
    }
    return false;
  }

  if (inputs.liveSendPickerOpen) {
    if (!escape) return false;
    actions.closeLiveSendPicker();
    return handled();
  }

  // Escape backs out of the palette or another pane first, before any other rule can claim it.
  const backOut = () => {
    if (inputs.pickerOpen) {
      actions.closePalette();
      return handled();
    }
    if (!inputs.editorPane) {
      actions.showEditor();
      return handled();
    }
    return false;
  };

  if (!inputs.ready) return escape ? backOut() : false;

  const paletteClosed = !inputs.pickerOpen;
  const tabsReady = paletteClosed && inputs.hasWorkspace;

  if (is('saveTab')) {
    if (tabsReady) actions.saveActiveTab();
    return handled();
  }

  if (inputs.liveSendEnabled && tabsReady && is('liveSend')) {
    actions.openLiveSendPicker();
    return handled();
  }

  if (tabsReady) {
    if (is('newTab')) {
      actions.newTab();
      return handled();
    }
    if (is('closeTab')) {
      if (inputs.activeTabId !== null) actions.closeTab(inputs.activeTabId);
      return handled();
    }
    if (is('nextTab') || is('previousTab')) {
      actions.cycleTab(is('nextTab') ? 1 : -1);
      return handled();
    }
  }

  if (escape) return backOut();

  if (is('palette')) {
    if (inputs.pickerOpen) actions.closePalette();
    else actions.openPalette();
    return handled();
  }

  if (paletteClosed) {
    if (is('highlight')) {
      actions.highlight();
      return handled();
    }
    const slot = APPEARANCE_SLOTS.find(is);
    if (slot) return changeAppearance(slot, env, handled);
  }

  if (tabsReady && !isFromOverlay(event)) {
    const id = env.scripts.match(event);
    if (id !== null && env.scripts.run(id)) return handled();
  }

  const fontKey = fontKeyAction(event);
  if (fontKey) return changeAppearance(fontKey, env, handled);
  return false;
}

function changeAppearance(shortcut: AppearanceShortcut, env: ShortcutEnvironment, handled: () => true): true {
  const next = appearanceAfter(shortcut, env.inputs().appearance);
  if (next) env.actions.updateAppearance(next);
  return handled();
}
