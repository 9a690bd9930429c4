/* The editor font families offered in the settings, and the web fonts the user added. */
import { DEFAULT_FONT_FAMILY } from './settings';

export interface FontChoice {
  label: string;
  /** The CSS font-family list stored in the appearance. */
  value: string;
}

export const BUILT_IN_FONT_CHOICES: readonly FontChoice[] = [
  { label: 'JetBrains Mono', value: DEFAULT_FONT_FAMILY },
  { label: 'Cascadia Mono', value: 'Cascadia Mono, Consolas, ui-monospace, monospace' },
  { label: 'Consolas', value: 'Consolas, ui-monospace, monospace' },
  { label: 'System mono', value: 'ui-monospace, monospace' },
  { label: 'Segoe UI', value: 'Segoe UI, Tahoma, sans-serif' },
  { label: 'Georgia', value: 'Georgia, serif' },
];

export const UNKNOWN_WEB_FONT_FAMILY = 'Google Font';

/**
 * The family a Google Fonts stylesheet URL loads: its first "family" parameter without the
 * weight and style axes after ":" ("Fira+Code:wght@400" is Fira Code).
 */
export function googleFontFamily(url: string): string {
  let family: string | null;
  try {
    // URLSearchParams already reads "+" as a space.
    family = new URL(url).searchParams.get('family');
  } catch {
    return UNKNOWN_WEB_FONT_FAMILY;
  }
  const name = family?.split(':', 1)[0]?.trim() ?? '';
  return name === '' ? UNKNOWN_WEB_FONT_FAMILY : name;
}

/** The family list that puts a web font first, with a fallback while it loads. */
export const webFontFamilyValue = (family: string): string => `"${family}", sans-serif`;

export function fontChoices(googleFonts: readonly string[]): FontChoice[] {
  const webFonts = googleFonts.map((url) => {
    const family = googleFontFamily(url);
    return { label: family, value: webFontFamilyValue(family) };
  });
  const choices = [...BUILT_IN_FONT_CHOICES];
  // Two stylesheets of one family (different weights) are one choice.
  for (const choice of webFonts) if (!choices.some((c) => c.value === choice.value)) choices.push(choice);
  return choices;
}
