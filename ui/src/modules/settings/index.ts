import './appearance/fonts.css';
import './appearance/appearance.css';
import './appearance/themes.css';

export * from './hotkeys';
export { SettingsDialog, type SettingsDialogProps } from './dialog/SettingsDialog';
export {
  SettingsCard,
  SettingsRow,
  Switch,
  type SettingsRowProps,
  type SwitchProps,
} from './controls/SettingsControls';
export type { SettingsFeatures, SettingsTab } from './dialog/rules';
export {
  buildSettingsFeatures,
  LOCAL_FEATURES,
  SETTINGS_TABS,
  SETTINGS_TAB_TITLES,
  availableTabs,
  canChangeTab,
  isSidebarCollapsed,
  isTabAvailable,
  openingTab,
  panelWidth,
} from './dialog/rules';
export { AppearanceTab, type AppearancePreferences, type AppearanceTabProps } from './appearance/AppearanceTab';
export type { AppearanceSettings, AppearanceStorage, TitlebarActionId } from './appearance/settings';
export {
  APPEARANCE_STORAGE_KEYS,
  DEFAULT_APPEARANCE,
  DEFAULT_BACKGROUND_COLOR,
  DEFAULT_FONT_COLOR,
  DEFAULT_FONT_FAMILY,
  DEFAULT_FONT_SIZE,
  MAX_FONT_SIZE,
  MIN_FONT_SIZE,
  OPACITY_STEP,
  TITLEBAR_ACTION_IDS,
  clampCollapsedCount,
  clampFontSize,
  clampOpacity,
  cloneAppearance,
  defaultAppearance,
  isGoogleFontsUrl,
  loadAppearance,
  normalizeAppearance,
  normalizeGoogleFonts,
  normalizeHex,
  normalizeTitlebarActionOrder,
  saveAppearance,
  withAlwaysOnTop,
  withFontSizeReset,
  withFontSizeStep,
  withOpacityDecreased,
  withOpacityIncreased,
  withTransparentToggled,
} from './appearance/settings';
export {
  BACKGROUND_VARIABLE,
  EDITOR_FONT_FAMILY_VARIABLE,
  EDITOR_FONT_SIZE_VARIABLE,
  EDITOR_TEXT_VARIABLE,
  SYNTAX_THEME_ATTRIBUTE,
  TITLEBAR_BACKGROUND_VARIABLE,
  TRANSPARENT_CLASS,
  WEB_FONT_ATTRIBUTE,
  applyAppearance,
  isWindowTransparent,
  reconcileWebFonts,
  windowFill,
} from './appearance/apply';
export type { SyntaxThemeColors, SyntaxThemeId, ThemedTokenKind } from './appearance/themes';
export {
  DEFAULT_SYNTAX_THEME,
  SYNTAX_THEMES,
  SYNTAX_THEME_COLORS,
  SYNTAX_THEME_IDS,
  SYNTAX_THEME_LABELS,
  isSyntaxThemeId,
  normalizeSyntaxTheme,
} from './appearance/themes';
export type {
  PreferenceRuntime,
  PreferenceRuntimeOptions,
  PreferenceState,
  PreferenceWrite,
} from './preferences/runtime';
export {
  CLOUD_SHORTCUTS_FAILED,
  CURRENT_PREFERENCE_SCHEMA_VERSION,
  createPreferenceRuntime,
} from './preferences/runtime';
