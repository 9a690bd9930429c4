import { describe, expect, it } from 'vitest';
import {
  availableTabs,
  buildSettingsFeatures,
  LOCAL_FEATURES,
  canChangeTab,
  isSidebarCollapsed,
  openingTab,
  panelWidth,
  shownTab,
  titleAccessory,
  type SettingsFeatures,
} from './rules';

const cloud: SettingsFeatures = { ...LOCAL_FEATURES, cloudCategories: true };
const liveSendSwitchOnly: SettingsFeatures = { ...LOCAL_FEATURES, liveSendSwitch: true };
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
    ['a pad with nothing online', LOCAL_FEATURES, ['appearance', 'shortcuts', 'scripts', 'import-export']],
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
    ['Appearance otherwise', LOCAL_FEATURES, 'appearance'],
  ])('an opening starts on %s', (_name, features, expected) => {
    expect(openingTab(features)).toBe(expected);
  });

  it('falls back to the opening tab when the shown one goes away', () => {
    expect(shownTab('debug', everything)).toBe('debug');
    expect(shownTab('debug', cloud)).toBe('connect');
    expect(shownTab('live-send', LOCAL_FEATURES)).toBe('appearance');
  });
});

describe('the build flags', () => {
  const flags = { cloud: true, preferences: true, snippets: true, liveSend: true, debug: true };
  it.each<[string, Partial<typeof flags>, boolean]>([
    ['everything on', {}, true],
    ['no cloud at all', { cloud: false }, false],
    ['cloud with neither category', { preferences: false, snippets: false }, false],
    ['cloud with snippets only', { preferences: false }, true],
    ['cloud with preferences only', { snippets: false }, true],
  ])('%s: the Connect tab is offered: %s', (_name, changed, offered) => {
    const features = buildSettingsFeatures({ ...flags, ...changed });
    expect(features.cloudCategories).toBe(offered);
    expect(availableTabs(features).includes('connect')).toBe(offered);
  });

  it.each<[string, boolean, Parameters<typeof buildSettingsFeatures>[1], [boolean, boolean, boolean]]>([
    ['no runtime', true, null, [false, false, false]],
    ['a required update (no settings)', true, { settings: false, running: false }, [false, false, false]],
    ['settings, switched off or not connected', true, { settings: true, running: false }, [true, true, false]],
    ['settings, running', true, { settings: true, running: true }, [true, true, true]],
    ['a build without Live Send', false, { settings: true, running: true }, [false, false, false]],
  ])('Live Send with %s (in the build: %s)', (_name, inBuild, state, expected) => {
    const features = buildSettingsFeatures({ ...flags, liveSend: inBuild }, state);
    expect([features.liveSendSwitch, features.liveSendSettings, features.liveSendEnabled]).toEqual(expected);
    expect(availableTabs(features).includes('live-send')).toBe(expected[1]);
  });
});

describe('changing tabs', () => {
  it.each<[string, Parameters<typeof canChangeTab>, boolean]>([
    ['to an available tab', ['scripts', LOCAL_FEATURES, false], true],
    ['while a restore runs', ['scripts', LOCAL_FEATURES, true], false],
    ['to an unavailable tab', ['debug', LOCAL_FEATURES, false], false],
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
    expect(titleAccessory('appearance', LOCAL_FEATURES)).toBeNull();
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
