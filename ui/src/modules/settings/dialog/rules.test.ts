import { describe, expect, it } from 'vitest';
import {
  availableTabs,
  BUILD_FEATURES,
  canChangeTab,
  isSidebarCollapsed,
  openingTab,
  panelWidth,
  shownTab,
  titleAccessory,
  type SettingsFeatures,
} from './rules';

const cloud: SettingsFeatures = { ...BUILD_FEATURES, cloudCategories: true };
const liveSendSwitchOnly: SettingsFeatures = { ...BUILD_FEATURES, liveSendSwitch: true };
const everything: SettingsFeatures = {
  cloudCategories: true,
  liveSendSwitch: true,
  liveSendSettings: true,
  liveSendEnabled: true,
  debug: true,
  debugStore: true,
};

describe('tab availability', () => {
  it.each<[string, SettingsFeatures, string[]]>([
    ['this build', BUILD_FEATURES, ['appearance', 'shortcuts', 'scripts', 'import-export']],
    ['a cloud build', cloud, ['connect', 'appearance', 'shortcuts', 'scripts', 'import-export']],
    [
      'a build with only the Live Send switch',
      liveSendSwitchOnly,
      ['connect', 'appearance', 'shortcuts', 'scripts', 'import-export'],
    ],
    [
      'a build with everything',
      everything,
      ['connect', 'live-send', 'appearance', 'shortcuts', 'scripts', 'import-export', 'debug'],
    ],
  ])('%s lists its tabs in sidebar order', (_name, features, expected) => {
    expect(availableTabs(features)).toEqual(expected);
  });

  it.each<[string, SettingsFeatures, string]>([
    ['Connect when it is available', cloud, 'connect'],
    ['Appearance otherwise', BUILD_FEATURES, 'appearance'],
  ])('an opening starts on %s', (_name, features, expected) => {
    expect(openingTab(features)).toBe(expected);
  });

  it('falls back to the opening tab when the shown one goes away', () => {
    expect(shownTab('debug', everything)).toBe('debug');
    expect(shownTab('debug', cloud)).toBe('connect');
    expect(shownTab('live-send', BUILD_FEATURES)).toBe('appearance');
  });
});

describe('changing tabs', () => {
  it.each<[string, Parameters<typeof canChangeTab>, boolean]>([
    ['to an available tab', ['scripts', BUILD_FEATURES, false], true],
    ['while a restore runs', ['scripts', BUILD_FEATURES, true], false],
    ['to an unavailable tab', ['debug', BUILD_FEATURES, false], false],
  ])('%s: %s', (_name, args, expected) => {
    expect(canChangeTab(...args)).toBe(expected);
  });
});

describe('title accessories', () => {
  it('explain Live Send and Debug while they cannot work, and nothing else', () => {
    expect(titleAccessory('live-send', { ...everything, liveSendEnabled: false })?.label).toBe(
      'About Live Send availability',
    );
    expect(titleAccessory('debug', { ...everything, debugStore: false })?.tooltip).toBe(
      'Debug is not enabled or supported in this environment.',
    );
    expect(titleAccessory('live-send', everything)).toBeNull();
    expect(titleAccessory('appearance', BUILD_FEATURES)).toBeNull();
  });
});

describe('sidebar', () => {
  it.each([
    [780, true],
    [784, true],
    [785, false],
    [800, false],
    [2000, false],
  ])('with the window %i px wide it is collapsed: %s', (windowWidth, collapsed) => {
    expect(isSidebarCollapsed(panelWidth(windowWidth))).toBe(collapsed);
  });

  it('stops growing with the panel at its largest', () => {
    expect(panelWidth(3000)).toBe(1440);
  });
});
