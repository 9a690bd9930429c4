/*
 * The pre-paint script, appearance-boot.js: a classic, blocking script in the page's <head>,
 * kept as its own file because the page's CSP forbids inline scripts. It reads the stored
 * appearance from local storage and puts the values that decide the first frame onto the root
 * element, the same way applyAppearance does later; the module code applies the full settings
 * again before the view renders.
 *
 * The build writes it from this file (the page's Vite config): the text of paintFirstFrame
 * called with BOOT_FACTS, the keys, defaults, limits and theme ids taken from the settings
 * themselves, so the script has no copy of its own to fall out of step.
 */
import {
  BACKGROUND_VARIABLE,
  EDITOR_FONT_FAMILY_VARIABLE,
  EDITOR_FONT_SIZE_VARIABLE,
  EDITOR_TEXT_VARIABLE,
  SYNTAX_THEME_ATTRIBUTE,
  TITLEBAR_BACKGROUND_VARIABLE,
  TITLEBAR_SURFACE,
  TRANSPARENT_CLASS,
} from './apply';
import {
  APPEARANCE_STORAGE_KEYS,
  DEFAULT_BACKGROUND_COLOR,
  DEFAULT_FONT_COLOR,
  DEFAULT_FONT_FAMILY,
  DEFAULT_FONT_SIZE,
  DEFAULT_OPACITY,
  MAX_FONT_SIZE,
  MIN_FONT_SIZE,
  OPACITY_STEP,
} from './settings';
import { DEFAULT_SYNTAX_THEME, SYNTAX_THEME_IDS } from './themes';

export const BOOT_SCRIPT_NAME = 'appearance-boot.js';

export interface BootFacts {
  keys: Pick<
    typeof APPEARANCE_STORAGE_KEYS,
    'backgroundColor' | 'transparent' | 'opacity' | 'fontFamily' | 'fontSize' | 'fontColor' | 'syntaxTheme'
  >;
  defaults: {
    backgroundColor: string;
    opacity: number;
    fontFamily: string;
    fontSize: number;
    fontColor: string;
    syntaxTheme: string;
  };
  minFontSize: number;
  maxFontSize: number;
  opacityStep: number;
  themes: readonly string[];
  titlebarSurface: string;
  variables: {
    background: string;
    titlebar: string;
    fontFamily: string;
    fontSize: string;
    text: string;
  };
  transparentClass: string;
  themeAttribute: string;
}

export const BOOT_FACTS: BootFacts = {
  keys: {
    backgroundColor: APPEARANCE_STORAGE_KEYS.backgroundColor,
    transparent: APPEARANCE_STORAGE_KEYS.transparent,
    opacity: APPEARANCE_STORAGE_KEYS.opacity,
    fontFamily: APPEARANCE_STORAGE_KEYS.fontFamily,
    fontSize: APPEARANCE_STORAGE_KEYS.fontSize,
    fontColor: APPEARANCE_STORAGE_KEYS.fontColor,
    syntaxTheme: APPEARANCE_STORAGE_KEYS.syntaxTheme,
  },
  defaults: {
    backgroundColor: DEFAULT_BACKGROUND_COLOR,
    opacity: DEFAULT_OPACITY,
    fontFamily: DEFAULT_FONT_FAMILY,
    fontSize: DEFAULT_FONT_SIZE,
    fontColor: DEFAULT_FONT_COLOR,
    syntaxTheme: DEFAULT_SYNTAX_THEME,
  },
  minFontSize: MIN_FONT_SIZE,
  maxFontSize: MAX_FONT_SIZE,
  opacityStep: OPACITY_STEP,
  themes: SYNTAX_THEME_IDS,
  titlebarSurface: TITLEBAR_SURFACE,
  variables: {
    background: BACKGROUND_VARIABLE,
    titlebar: TITLEBAR_BACKGROUND_VARIABLE,
    fontFamily: EDITOR_FONT_FAMILY_VARIABLE,
    fontSize: EDITOR_FONT_SIZE_VARIABLE,
    text: EDITOR_TEXT_VARIABLE,
  },
  transparentClass: TRANSPARENT_CLASS,
  themeAttribute: SYNTAX_THEME_ATTRIBUTE,
};

/**
 * Shipped as its own text, so it may use nothing outside itself but its argument and the page's
 * globals. Stored values are read as loadAppearance reads them. One difference is deliberate: a
 * window stored as translucent is marked so even at opacity 100, so that the very first frame
 * is never an opaque flash on a see-through window; the full application then decides for good.
 */
function paintFirstFrame(facts: BootFacts): void {
  const root = document.documentElement;
  const read = (key: string): string | null => {
    try {
      return window.localStorage.getItem(key);
    } catch {
      return null;
    }
  };
  const hex = (value: string | null): string | null => {
    const digits = value === null ? undefined : /^#?([0-9a-f]{6})$/i.exec(value.trim())?.[1];
    return digits === undefined ? null : `#${digits.toLowerCase()}`;
  };
  const number = (value: string | null): number | null => {
    if (value === null || value.trim() === '') return null;
    const n = Number(value);
    return Number.isFinite(n) ? n : null;
  };
  const rgba = (color: string, alpha: number): string =>
    `rgba(${parseInt(color.slice(1, 3), 16)}, ${parseInt(color.slice(3, 5), 16)}, ${parseInt(color.slice(5, 7), 16)}, ${alpha})`;

  try {
    const { keys, defaults, variables } = facts;
    const style = root.style;
    const background = hex(read(keys.backgroundColor)) ?? defaults.backgroundColor;
    if (read(keys.transparent) === '1') {
      const stored = number(read(keys.opacity));
      const opacity =
        stored === null
          ? defaults.opacity
          : Math.min(100, Math.max(0, Math.round(stored / facts.opacityStep) * facts.opacityStep));
      const fill = rgba(background, opacity / 100);
      root.classList.add(facts.transparentClass);
      style.setProperty(variables.background, fill);
      style.setProperty(variables.titlebar, fill);
    } else {
      style.setProperty(variables.background, background);
      style.setProperty(variables.titlebar, facts.titlebarSurface);
    }

    const family = read(keys.fontFamily);
    style.setProperty(variables.fontFamily, family && family.trim() !== '' ? family : defaults.fontFamily);
    const size = number(read(keys.fontSize));
    style.setProperty(
      variables.fontSize,
      `${size === null ? defaults.fontSize : Math.min(facts.maxFontSize, Math.max(facts.minFontSize, Math.round(size)))}px`,
    );
    style.setProperty(variables.text, hex(read(keys.fontColor)) ?? defaults.fontColor);
    const theme = read(keys.syntaxTheme);
    root.setAttribute(
      facts.themeAttribute,
      theme !== null && facts.themes.includes(theme) ? theme : defaults.syntaxTheme,
    );
  } catch {
    // A failure here only costs the first frame its look; the module code applies it again.
  }
}

/** The text of appearance-boot.js. */
export function appearanceBootScript(): string {
  return `(${paintFirstFrame.toString()})(${JSON.stringify(BOOT_FACTS)});\n`;
}
