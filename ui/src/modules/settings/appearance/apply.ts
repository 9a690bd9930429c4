/*
 * Putting appearance settings on the page. Everything goes onto the root element as custom
 * properties, one class and one attribute, so stylesheets (the shell's, the editor's, the themes)
 * pick the values up without knowing where they came from:
 *
 *   --app-background          the window fill: the tint, with alpha when translucent
 *   --titlebar-background     the fill when translucent, else the titlebar's own surface
 *   --editor-font-family      --editor-font-size      --editor-text
 *   class "is-transparent"    exactly while the window shows the desktop through it
 *   data-syntax-theme         the theme id that themes.css keys on
 */
import type { AppearanceSettings } from './settings';

export const BACKGROUND_VARIABLE = '--app-background';
export const TITLEBAR_BACKGROUND_VARIABLE = '--titlebar-background';
export const EDITOR_FONT_FAMILY_VARIABLE = '--editor-font-family';
export const EDITOR_FONT_SIZE_VARIABLE = '--editor-font-size';
export const EDITOR_TEXT_VARIABLE = '--editor-text';
export const TRANSPARENT_CLASS = 'is-transparent';
export const SYNTAX_THEME_ATTRIBUTE = 'data-syntax-theme';
/** The opaque titlebar colour; a translucent window uses its fill instead so the two blend. */
export const TITLEBAR_SURFACE = '#292929';

/** Full opacity is opaque whatever the flag says: there is nothing to see through. */
export function isWindowTransparent(settings: Pick<AppearanceSettings, 'transparent' | 'opacity'>): boolean {
  return settings.transparent && settings.opacity < 100;
}

export function hexToRgba(hex: string, alpha: number): string {
  const digits = hex.replace(/^#/, '');
  const r = parseInt(digits.slice(0, 2), 16);
  const g = parseInt(digits.slice(2, 4), 16);
  const b = parseInt(digits.slice(4, 6), 16);
  return `rgba(${r}, ${g}, ${b}, ${alpha})`;
}

export function windowFill(settings: Pick<AppearanceSettings, 'backgroundColor' | 'transparent' | 'opacity'>): string {
  return isWindowTransparent(settings)
    ? hexToRgba(settings.backgroundColor, settings.opacity / 100)
    : settings.backgroundColor;
}

export function applyAppearance(settings: AppearanceSettings, root: HTMLElement = document.documentElement): void {
  const transparent = isWindowTransparent(settings);
  const fill = windowFill(settings);
  const style = root.style;
  style.setProperty(BACKGROUND_VARIABLE, fill);
  style.setProperty(TITLEBAR_BACKGROUND_VARIABLE, transparent ? fill : TITLEBAR_SURFACE);
  style.setProperty(EDITOR_FONT_FAMILY_VARIABLE, settings.fontFamily);
  style.setProperty(EDITOR_FONT_SIZE_VARIABLE, `${settings.fontSize}px`);
  style.setProperty(EDITOR_TEXT_VARIABLE, settings.fontColor);
  root.classList.toggle(TRANSPARENT_CLASS, transparent);
  root.setAttribute(SYNTAX_THEME_ATTRIBUTE, settings.syntaxTheme);
}

export const WEB_FONT_ATTRIBUTE = 'data-zest-font';

/**
 * Makes the head's web-font stylesheets match the list: links no longer listed go, listed URLs
 * without a link get one. Links the page did not add (no marker attribute) are left alone.
 */
export function reconcileWebFonts(urls: readonly string[], doc: Document = document): void {
  const wanted = new Set(urls);
  const present = new Set<string>();
  for (const link of [...doc.head.querySelectorAll<HTMLLinkElement>(`link[${WEB_FONT_ATTRIBUTE}]`)]) {
    const url = link.getAttribute('href') ?? '';
    if (wanted.has(url) && !present.has(url)) present.add(url);
    else link.remove();
  }
  for (const url of urls) {
    if (present.has(url)) continue;
    const link = doc.createElement('link');
    link.rel = 'stylesheet';
    link.href = url;
    link.setAttribute(WEB_FONT_ATTRIBUTE, '');
    doc.head.appendChild(link);
    present.add(url);
  }
}
