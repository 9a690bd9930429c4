/*
 * The settings dialog's rules, free of any framework: which tabs exist in this build, which one an
 * opening starts on, when a change of tab is refused, and how wide the panel must be to keep the
 * sidebar's labels.
 */
import type { BuildFeatures } from '../../../model/buildSettings';
import { cloudCategoryAvailability, hasCloudCategories } from '../../../model/cloudCategories';

export const SETTINGS_TABS = [
  'connect',
  'live-send',
  'appearance',
  'shortcuts',
  'scripts',
  'import-export',
  'debug',
] as const;
export type SettingsTab = (typeof SETTINGS_TABS)[number];

export const SETTINGS_TAB_TITLES: Readonly<Record<SettingsTab, string>> = {
  connect: 'Connect',
  'live-send': 'Live Send',
  appearance: 'Appearance',
  shortcuts: 'Shortcuts',
  scripts: 'Scripts',
  'import-export': 'Import / Export',
  debug: 'Debug',
};

/** What the build and the running page offer; each optional tab depends on some of it. */
export interface SettingsFeatures {
  /** A cloud category (preferences or snippets) can be synced in this build. */
  cloudCategories: boolean;
  /** The Live Send on/off switch exists. */
  liveSendSwitch: boolean;
  /** The Live Send contacts settings exist. */
  liveSendSettings: boolean;
  /** The Live Send runtime is running and its switch is on. */
  liveSendEnabled: boolean;
  /** The debug build feature is on. */
  debug: boolean;
  /** The network debug store answers. */
  debugStore: boolean;
}

/** A pad with nothing online: the tabs every build has. */
export const LOCAL_FEATURES: Readonly<SettingsFeatures> = Object.freeze({
  cloudCategories: false,
  liveSendSwitch: false,
  liveSendSettings: false,
  liveSendEnabled: false,
  debug: false,
  debugStore: false,
});

/** What the Live Send runtime says about itself right now. */
export interface LiveSendState {
  /** It offers its settings: not blocked by a required update. */
  settings: boolean;
  /** It runs: switched on and connected to the account. */
  running: boolean;
}

export type LiveSendFeatures = Pick<SettingsFeatures, 'liveSendSwitch' | 'liveSendSettings' | 'liveSendEnabled'>;

/** Live Send's part of the features: nothing without it in the build or without its runtime. */
export function liveSendFeatures(inBuild: boolean, state: LiveSendState | null): LiveSendFeatures {
  const offered = inBuild && state?.settings === true;
  return { liveSendSwitch: offered, liveSendSettings: offered, liveSendEnabled: offered && state.running };
}

/** What the build flags offer, and the Live Send runtime when there is one; the dialog adds the debug log, whose store it is handed. */
export function buildSettingsFeatures(flags: BuildFeatures, liveSend: LiveSendState | null = null): SettingsFeatures {
  return {
    ...LOCAL_FEATURES,
    cloudCategories: hasCloudCategories(cloudCategoryAvailability(flags)),
    ...liveSendFeatures(flags.liveSend, liveSend),
  };
}

export function isTabAvailable(tab: SettingsTab, features: SettingsFeatures): boolean {
  switch (tab) {
    case 'connect':
      return features.cloudCategories || features.liveSendSwitch;
    case 'live-send':
      return features.liveSendSettings;
    case 'debug':
      return features.debug;
    case 'appearance':
    case 'shortcuts':
    case 'scripts':
    case 'import-export':
      return true;
  }
}

export function availableTabs(features: SettingsFeatures): SettingsTab[] {
  return SETTINGS_TABS.filter((tab) => isTabAvailable(tab, features));
}

/** Every opening starts here, whatever tab was shown when the dialog last closed. */
export function openingTab(features: SettingsFeatures): SettingsTab {
  return isTabAvailable('connect', features) ? 'connect' : 'appearance';
}

/** A restore of defaults rewrites what every tab shows, so the view stays put until it ends. */
export function canChangeTab(target: SettingsTab, features: SettingsFeatures, restoring: boolean): boolean {
  return !restoring && isTabAvailable(target, features);
}

/** The tab to show: the chosen one while it stays available, else where an opening would start. */
export function shownTab(chosen: SettingsTab, features: SettingsFeatures): SettingsTab {
  return isTabAvailable(chosen, features) ? chosen : openingTab(features);
}

export interface TitleAccessory {
  label: string;
  tooltip: string;
}

/** The info button next to a tab's title that explains why the tab cannot do anything yet. */
export function titleAccessory(tab: SettingsTab, features: SettingsFeatures): TitleAccessory | null {
  if (tab === 'live-send' && !features.liveSendEnabled) {
    return { label: 'About Live Send availability', tooltip: 'Enable Live Send from Connect.' };
  }
  if (tab === 'debug' && !features.debugStore) {
    return { label: 'About Debug availability', tooltip: 'Debug is not enabled or supported in this environment.' };
  }
  return null;
}

/* The panel's size; the stylesheet uses the same numbers. */
export const PANEL_WIDTH_SHARE = 0.9;
export const PANEL_MAX_WIDTH = 1440;

/** Below this panel width the main area would drop under its minimum beside a full sidebar. */
export const SIDEBAR_COLLAPSE_BELOW = 706;

export function panelWidth(windowWidth: number): number {
  return Math.min(windowWidth * PANEL_WIDTH_SHARE, PANEL_MAX_WIDTH);
}

export function isSidebarCollapsed(panelWidthPx: number): boolean {
  return panelWidthPx < SIDEBAR_COLLAPSE_BELOW;
}
