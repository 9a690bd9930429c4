import {
  type AppearanceSettings,
  withFontSizeReset,
  withFontSizeStep,
  withOpacityDecreased,
  withOpacityIncreased,
} from '../../settings/appearance/settings';
import type { FontKeyAction } from './fontKeys';

/** The shortcut slots and fixed keys that change how the pad looks. */
export type AppearanceShortcut =
  'fontIncrease' | 'fontDecrease' | 'opacityIncrease' | 'opacityDecrease' | FontKeyAction;

const changes: Record<AppearanceShortcut, (settings: AppearanceSettings) => AppearanceSettings> = {
  fontIncrease: (s) => withFontSizeStep(s, 1),
  fontDecrease: (s) => withFontSizeStep(s, -1),
  increase: (s) => withFontSizeStep(s, 1),
  decrease: (s) => withFontSizeStep(s, -1),
  reset: withFontSizeReset,
  // Raising the opacity of an opaque window changes nothing; lowering it makes the window
  // translucent one step below full.
  opacityIncrease: withOpacityIncreased,
  opacityDecrease: withOpacityDecreased,
};

/**
 * The appearance after the shortcut, or null when it changes nothing (already at a limit, or
 * more opacity for an opaque window), so that nothing is stored or synced for a no-op.
 */
export function appearanceAfter(shortcut: AppearanceShortcut, settings: AppearanceSettings): AppearanceSettings | null {
  const next = changes[shortcut](settings);
  const same =
    next.fontSize === settings.fontSize &&
    next.opacity === settings.opacity &&
    next.transparent === settings.transparent;
  return same ? null : next;
}
