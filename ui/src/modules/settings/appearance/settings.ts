/*
 * Appearance settings and their home in the web view's local storage. Each field has its own key
 * so that the pre-paint script (boot.ts, which the build writes from these values) can read the
 * few it needs without the rest of this code. Stored forms:
 *
 *   corvane.zest.bgColor                 "#rrggbb"
 *   corvane.zest.transparent             "1" | "0"
 *   corvane.zest.opacity                 decimal, 0..100 in steps of 5
 *   corvane.zest.fontFamily              CSS font-family list, as typed
 *   corvane.zest.editorFontSize          decimal, 9..28
 *   corvane.zest.fontColor               "#rrggbb"
 *   corvane.zest.googleFonts             JSON list of stylesheet URLs
 *   corvane.zest.syntaxTheme             theme id
 *   corvane.zest.autoCloseBrackets       "1" | "0"
 *   corvane.zest.alwaysOnTop             "1" | "0"
 *   corvane.zest.titlebarActionOrder     JSON list of the six action ids
 *   corvane.zest.titlebarCollapsedCount  decimal, 0..6
 *
 * Everything read back is normalized; nothing stored can break the page.
 */
import { TITLEBAR_ACTION_IDS, type TitlebarActionId } from '../../../model/titlebarActions';
import { DEFAULT_SYNTAX_THEME, normalizeSyntaxTheme, type SyntaxThemeId } from './themes';

export { TITLEBAR_ACTION_IDS, type TitlebarActionId };

export interface AppearanceSettings {
  backgroundColor: string;
  transparent: boolean;
  opacity: number;
  fontFamily: string;
  fontSize: number;
  fontColor: string;
  googleFonts: string[];
  syntaxTheme: SyntaxThemeId;
  autoCloseBrackets: boolean;
  alwaysOnTop: boolean;
  titlebarActionOrder: TitlebarActionId[];
  titlebarCollapsedCount: number;
}

export const DEFAULT_FONT_FAMILY = 'JetBrainsMono, Cascadia Mono, Consolas, ui-monospace, monospace';
export const DEFAULT_BACKGROUND_COLOR = '#121212';
export const DEFAULT_FONT_COLOR = '#d4d4d4';
export const DEFAULT_OPACITY = 40;
export const DEFAULT_FONT_SIZE = 14;
export const MIN_FONT_SIZE = 9;
export const MAX_FONT_SIZE = 28;
/** Opacity moves in these steps so that repeated shortcut presses land on round values. */
export const OPACITY_STEP = 5;
export const DEFAULT_COLLAPSED_COUNT = 2;

export const DEFAULT_APPEARANCE: Readonly<AppearanceSettings> = Object.freeze({
  backgroundColor: DEFAULT_BACKGROUND_COLOR,
  transparent: false,
  opacity: DEFAULT_OPACITY,
  fontFamily: DEFAULT_FONT_FAMILY,
  fontSize: DEFAULT_FONT_SIZE,
  fontColor: DEFAULT_FONT_COLOR,
  googleFonts: [] as string[],
  syntaxTheme: DEFAULT_SYNTAX_THEME,
  autoCloseBrackets: false,
  alwaysOnTop: false,
  titlebarActionOrder: [...TITLEBAR_ACTION_IDS] as TitlebarActionId[],
  titlebarCollapsedCount: DEFAULT_COLLAPSED_COUNT,
});

export const APPEARANCE_STORAGE_KEYS = {
  backgroundColor: 'corvane.zest.bgColor',
  transparent: 'corvane.zest.transparent',
  opacity: 'corvane.zest.opacity',
  fontFamily: 'corvane.zest.fontFamily',
  fontSize: 'corvane.zest.editorFontSize',
  fontColor: 'corvane.zest.fontColor',
  googleFonts: 'corvane.zest.googleFonts',
  syntaxTheme: 'corvane.zest.syntaxTheme',
  autoCloseBrackets: 'corvane.zest.autoCloseBrackets',
  alwaysOnTop: 'corvane.zest.alwaysOnTop',
  titlebarActionOrder: 'corvane.zest.titlebarActionOrder',
  titlebarCollapsedCount: 'corvane.zest.titlebarCollapsedCount',
} as const satisfies Record<keyof AppearanceSettings, string>;

export function cloneAppearance(settings: AppearanceSettings): AppearanceSettings {
  return {
    ...settings,
    googleFonts: [...settings.googleFonts],
    titlebarActionOrder: [...settings.titlebarActionOrder],
  };
}

export function defaultAppearance(): AppearanceSettings {
  return cloneAppearance(DEFAULT_APPEARANCE);
}

/** "#" plus six lower-case hex digits, or null. Three-digit shorthands are refused. */
export function normalizeHex(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const match = /^#?([0-9a-f]{6})$/i.exec(value.trim());
  return match ? `#${match[1]!.toLowerCase()}` : null;
}

/** A number, or a decimal text, read as a number; anything else is not one. */
function toNumber(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string' && value.trim() !== '') {
    const n = Number(value);
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

const clamp = (value: number, min: number, max: number) => Math.min(max, Math.max(min, value));

/** Halves round up (Math.round), so 14.5 reads as 15. */
export function clampFontSize(value: unknown): number {
  const n = toNumber(value);
  if (n === null) return DEFAULT_FONT_SIZE;
  return clamp(Math.round(n), MIN_FONT_SIZE, MAX_FONT_SIZE);
}

export function clampOpacity(value: unknown): number {
  const n = toNumber(value);
  if (n === null) return DEFAULT_OPACITY;
  return clamp(Math.round(n / OPACITY_STEP) * OPACITY_STEP, 0, 100);
}

const GOOGLE_FONTS_CSS_URL = /^https:\/\/fonts\.googleapis\.com\/css2?\?/i;

/** Only stylesheets of the Google Fonts CSS API; the page's CSP admits nothing else. */
export function isGoogleFontsUrl(value: unknown): value is string {
  return typeof value === 'string' && GOOGLE_FONTS_CSS_URL.test(value);
}

export function normalizeGoogleFonts(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  const urls: string[] = [];
  for (const entry of value) {
    const url = typeof entry === 'object' && entry !== null ? (entry as { url?: unknown }).url : (entry as unknown);
    if (isGoogleFontsUrl(url)) urls.push(url);
  }
  return urls;
}

const actionSet = new Set<string>(TITLEBAR_ACTION_IDS);

export function normalizeTitlebarActionOrder(value: unknown): TitlebarActionId[] {
  if (!Array.isArray(value)) return [...TITLEBAR_ACTION_IDS];
  const order: TitlebarActionId[] = [];
  for (const id of value) {
    if (typeof id === 'string' && actionSet.has(id) && !order.includes(id as TitlebarActionId)) {
      order.push(id as TitlebarActionId);
    }
  }
  for (const id of TITLEBAR_ACTION_IDS) if (!order.includes(id)) order.push(id);
  return order;
}

export function clampCollapsedCount(value: unknown, actionCount: number = TITLEBAR_ACTION_IDS.length): number {
  const n = toNumber(value);
  if (n === null) return Math.min(DEFAULT_COLLAPSED_COUNT, actionCount);
  return clamp(Math.round(n), 0, actionCount);
}

/** The record a stored value is read from: local storage, or nothing when it cannot be reached. */
export type AppearanceStorage = Pick<Storage, 'getItem' | 'setItem'>;

export function defaultStorage(): AppearanceStorage | null {
  try {
    // Outside a browser (a worker, the test runner's node side) there is no localStorage at all.
    return (globalThis as { localStorage?: Storage | null }).localStorage ?? null;
  } catch {
    // Storage can be switched off for the page; reading it then throws rather than answering.
    return null;
  }
}

function readItem(storage: AppearanceStorage | null, key: string): string | null {
  if (!storage) return null;
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

function parseJson(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function loadAppearance(storage: AppearanceStorage | null = defaultStorage()): AppearanceSettings {
  const read = (field: keyof AppearanceSettings) => readItem(storage, APPEARANCE_STORAGE_KEYS[field]);
  const fontFamily = read('fontFamily');
  const titlebarActionOrder = normalizeTitlebarActionOrder(parseJson(read('titlebarActionOrder')));
  return {
    backgroundColor: normalizeHex(read('backgroundColor')) ?? DEFAULT_BACKGROUND_COLOR,
    transparent: read('transparent') === '1',
    opacity: clampOpacity(read('opacity')),
    fontFamily: fontFamily && fontFamily.trim() !== '' ? fontFamily : DEFAULT_FONT_FAMILY,
    fontSize: clampFontSize(read('fontSize')),
    fontColor: normalizeHex(read('fontColor')) ?? DEFAULT_FONT_COLOR,
    googleFonts: normalizeGoogleFonts(parseJson(read('googleFonts'))),
    syntaxTheme: normalizeSyntaxTheme(read('syntaxTheme')),
    autoCloseBrackets: read('autoCloseBrackets') === '1',
    alwaysOnTop: read('alwaysOnTop') === '1',
    titlebarActionOrder,
    titlebarCollapsedCount: clampCollapsedCount(read('titlebarCollapsedCount'), titlebarActionOrder.length),
  };
}

/** Every field through its normalizer; font family and the flags are taken as given. */
export function normalizeAppearance(settings: AppearanceSettings): AppearanceSettings {
  const titlebarActionOrder = normalizeTitlebarActionOrder(settings.titlebarActionOrder);
  return {
    backgroundColor: normalizeHex(settings.backgroundColor) ?? DEFAULT_BACKGROUND_COLOR,
    transparent: settings.transparent,
    opacity: clampOpacity(settings.opacity),
    fontFamily: settings.fontFamily,
    fontSize: clampFontSize(settings.fontSize),
    fontColor: normalizeHex(settings.fontColor) ?? DEFAULT_FONT_COLOR,
    googleFonts: normalizeGoogleFonts(settings.googleFonts),
    syntaxTheme: normalizeSyntaxTheme(settings.syntaxTheme),
    autoCloseBrackets: settings.autoCloseBrackets,
    alwaysOnTop: settings.alwaysOnTop,
    titlebarActionOrder,
    titlebarCollapsedCount: clampCollapsedCount(settings.titlebarCollapsedCount, titlebarActionOrder.length),
  };
}

const flag = (value: boolean) => (value ? '1' : '0');

/** Writes all twelve keys; a storage failure loses the write but never the change on screen. */
export function saveAppearance(
  settings: AppearanceSettings,
  storage: AppearanceStorage | null = defaultStorage(),
): AppearanceSettings {
  const next = normalizeAppearance(settings);
  const items: [keyof AppearanceSettings, string][] = [
    ['backgroundColor', next.backgroundColor],
    ['transparent', flag(next.transparent)],
    ['opacity', String(next.opacity)],
    ['fontFamily', next.fontFamily],
    ['fontSize', String(next.fontSize)],
    ['fontColor', next.fontColor],
    ['googleFonts', JSON.stringify(next.googleFonts)],
    ['syntaxTheme', next.syntaxTheme],
    ['autoCloseBrackets', flag(next.autoCloseBrackets)],
    ['alwaysOnTop', flag(next.alwaysOnTop)],
    ['titlebarActionOrder', JSON.stringify(next.titlebarActionOrder)],
    ['titlebarCollapsedCount', String(next.titlebarCollapsedCount)],
  ];
  if (storage) {
    for (const [field, value] of items) {
      try {
        storage.setItem(APPEARANCE_STORAGE_KEYS[field], value);
      } catch {
        // Quota or a disabled storage: keep going, the remaining keys may still fit.
      }
    }
  }
  return next;
}

/* Adjustments the in-pad shortcuts offer; each answers the settings to pass to updateAppearance. */

export function withFontSizeStep(settings: AppearanceSettings, delta: number): AppearanceSettings {
  return { ...cloneAppearance(settings), fontSize: clampFontSize(settings.fontSize + delta) };
}

export function withFontSizeReset(settings: AppearanceSettings): AppearanceSettings {
  return { ...cloneAppearance(settings), fontSize: DEFAULT_FONT_SIZE };
}

/** Only a translucent window can get more opaque by a step; an opaque one is already at the top. */
export function withOpacityIncreased(settings: AppearanceSettings): AppearanceSettings {
  if (!settings.transparent) return cloneAppearance(settings);
  return { ...cloneAppearance(settings), opacity: clampOpacity(settings.opacity + OPACITY_STEP) };
}

/** From an opaque window the first step down turns translucency on just below full opacity. */
export function withOpacityDecreased(settings: AppearanceSettings): AppearanceSettings {
  if (!settings.transparent) return { ...cloneAppearance(settings), transparent: true, opacity: 100 - OPACITY_STEP };
  return { ...cloneAppearance(settings), opacity: clampOpacity(settings.opacity - OPACITY_STEP) };
}

export function withTransparentToggled(settings: AppearanceSettings): AppearanceSettings {
  return { ...cloneAppearance(settings), transparent: !settings.transparent };
}

export function withAlwaysOnTop(settings: AppearanceSettings, alwaysOnTop: boolean): AppearanceSettings {
  return { ...cloneAppearance(settings), alwaysOnTop };
}
