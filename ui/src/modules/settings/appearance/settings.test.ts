import { describe, expect, it } from 'vitest';
import {
  type AppearanceSettings,
  clampCollapsedCount,
  clampFontSize,
  clampOpacity,
  DEFAULT_APPEARANCE,
  defaultAppearance,
  isGoogleFontsUrl,
  loadAppearance,
  normalizeGoogleFonts,
  normalizeHex,
  normalizeTitlebarActionOrder,
  saveAppearance,
  TITLEBAR_ACTION_IDS,
  withFontSizeReset,
  withFontSizeStep,
  withOpacityDecreased,
  withOpacityIncreased,
  withTransparentToggled,
} from './settings';

class MemoryStorage {
  items = new Map<string, string>();
  getItem(key: string) {
    return this.items.has(key) ? this.items.get(key)! : null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
}

const stored = (entries: Record<string, string>) => {
  const storage = new MemoryStorage();
  for (const [key, value] of Object.entries(entries)) storage.setItem(`corvane.zest.${key}`, value);
  return storage;
};

describe('normalizeHex', () => {
  it.each([
    ['#ABCDEF', '#abcdef'],
    ['ABCDEF', '#abcdef'],
    ['  #12ab34 ', '#12ab34'],
    ['#abc', null],
    ['abc', null],
    ['#abcdeg', null],
    ['#abcdef0', null],
    ['', null],
    [null, null],
    [0x123456, null],
  ])('%s gives %s', (input, output) => {
    expect(normalizeHex(input)).toBe(output);
  });
});

describe('clamps', () => {
  it.each([
    [42, 40],
    [43, 45],
    [42.5, 45],
    ['abc', 40],
    [120, 100],
    [-3, 0],
    ['55', 55],
    [Number.NaN, 40],
    [null, 40],
    [true, 40],
  ])('opacity %s -> %s', (input, output) => {
    expect(clampOpacity(input)).toBe(output);
  });

  it.each([
    [8, 9],
    [14.5, 15],
    [14.4, 14],
    [40, 28],
    ['20', 20],
    ['big', 14],
    [undefined, 14],
    [Number.POSITIVE_INFINITY, 14],
  ])('font size %s -> %s', (input, output) => {
    expect(clampFontSize(input)).toBe(output);
  });

  it.each([
    [9, 6, 6],
    [-1, 6, 0],
    [2.5, 6, 3],
    ['x', 6, 2],
    ['x', 1, 1],
    [4, 6, 4],
  ])('collapsed count %s of %s -> %s', (input, count, output) => {
    expect(clampCollapsedCount(input, count)).toBe(output);
  });
});

describe('normalizeTitlebarActionOrder', () => {
  it('keeps known ids once, then appends the missing ones in default order', () => {
    expect(normalizeTitlebarActionOrder(['pin', 'pin', 'unknown'])).toEqual([
      'pin',
      'settings',
      'library',
      'live-send',
      'highlight',
      'recycle',
    ]);
    expect(normalizeTitlebarActionOrder(['recycle', 3, 'library'])).toEqual([
      'recycle',
      'library',
      'settings',
      'live-send',
      'pin',
      'highlight',
    ]);
  });

  it('answers the default order for a non-list', () => {
    expect(normalizeTitlebarActionOrder('pin')).toEqual([...TITLEBAR_ACTION_IDS]);
    expect(normalizeTitlebarActionOrder(null)).toEqual([...TITLEBAR_ACTION_IDS]);
  });
});

describe('Google Fonts URLs', () => {
  it.each([
    ['https://fonts.googleapis.com/css2?family=Inter', true],
    ['HTTPS://FONTS.GOOGLEAPIS.COM/CSS?family=Lato', true],
    ['https://fonts.googleapis.com/css2/?family=Inter', false],
    ['https://fonts.googleapis.com/css3?family=Inter', false],
    ['https://fonts.googleapis.com/icon?family=Material+Icons', false],
    ['http://fonts.googleapis.com/css2?family=Inter', false],
    ['https://fonts.googleapis.com.evil.example/css2?family=Inter', false],
    ['https://fonts.gstatic.com/css2?family=Inter', false],
    [' https://fonts.googleapis.com/css2?family=Inter', false],
  ])('%s -> %s', (url, ok) => {
    expect(isGoogleFontsUrl(url)).toBe(ok);
  });

  it('keeps strings and objects with a url, drops the rest', () => {
    expect(
      normalizeGoogleFonts([
        'https://fonts.googleapis.com/css2?family=Inter',
        { url: 'https://fonts.googleapis.com/css?family=Lato', family: 'Lato' },
        { href: 'https://fonts.googleapis.com/css?family=X' },
        'https://example.com/font.css',
        42,
        null,
      ]),
    ).toEqual(['https://fonts.googleapis.com/css2?family=Inter', 'https://fonts.googleapis.com/css?family=Lato']);
    expect(normalizeGoogleFonts('https://fonts.googleapis.com/css2?family=Inter')).toEqual([]);
  });
});

describe('loadAppearance', () => {
  it('answers the defaults for empty storage, missing storage and throwing storage', () => {
    expect(loadAppearance(new MemoryStorage())).toEqual(DEFAULT_APPEARANCE);
    expect(loadAppearance(null)).toEqual(DEFAULT_APPEARANCE);
    const throwing = {
      getItem: () => {
        throw new Error('SecurityError');
      },
      setItem: () => undefined,
    };
    expect(loadAppearance(throwing)).toEqual(DEFAULT_APPEARANCE);
  });

  it('reads every stored value through its normalizer', () => {
    const settings = loadAppearance(
      stored({
        bgColor: 'ABCDEF',
        transparent: '1',
        opacity: '43',
        fontFamily: 'Fira Code, monospace',
        editorFontSize: '14.5',
        fontColor: '#FFEEDD',
        googleFonts: JSON.stringify(['https://fonts.googleapis.com/css2?family=Inter', 'https://evil.example/x.css']),
        syntaxTheme: 'dracula',
        autoCloseBrackets: '1',
        alwaysOnTop: '1',
        titlebarActionOrder: JSON.stringify(['pin', 'pin', 'unknown']),
        titlebarCollapsedCount: '9',
      }),
    );
    expect(settings).toEqual<AppearanceSettings>({
      backgroundColor: '#abcdef',
      transparent: true,
      opacity: 45,
      fontFamily: 'Fira Code, monospace',
      fontSize: 15,
      fontColor: '#ffeedd',
      googleFonts: ['https://fonts.googleapis.com/css2?family=Inter'],
      syntaxTheme: 'dracula',
      autoCloseBrackets: true,
      alwaysOnTop: true,
      titlebarActionOrder: ['pin', 'settings', 'library', 'live-send', 'highlight', 'recycle'],
      titlebarCollapsedCount: 6,
    });
  });

  it('falls back field by field', () => {
    const settings = loadAppearance(
      stored({
        bgColor: '#abc',
        transparent: 'true',
        opacity: 'abc',
        fontFamily: '   ',
        editorFontSize: '8',
        fontColor: 'red',
        googleFonts: '[not json',
        syntaxTheme: 'solarized',
        autoCloseBrackets: 'yes',
        alwaysOnTop: '0',
        titlebarActionOrder: '{broken',
        titlebarCollapsedCount: 'lots',
      }),
    );
    expect(settings).toEqual({ ...DEFAULT_APPEARANCE, fontSize: 9 });
  });

  it('reads opacity edge values', () => {
    expect(loadAppearance(stored({ opacity: '42' })).opacity).toBe(40);
    expect(loadAppearance(stored({ opacity: '120' })).opacity).toBe(100);
  });
});

describe('saveAppearance', () => {
  it('writes all twelve keys in their stored forms and answers the normalized settings', () => {
    const storage = new MemoryStorage();
    const saved = saveAppearance(
      {
        ...defaultAppearance(),
        backgroundColor: 'ABCDEF',
        transparent: true,
        opacity: 42,
        fontSize: 30,
        fontColor: '#abc',
        googleFonts: ['https://fonts.googleapis.com/css2?family=Inter', 'nope'],
        syntaxTheme: 'nope' as never,
        titlebarActionOrder: ['recycle'] as never,
        titlebarCollapsedCount: 9,
      },
      storage,
    );
    expect(saved).toMatchObject({
      backgroundColor: '#abcdef',
      opacity: 40,
      fontSize: 28,
      fontColor: '#d4d4d4',
      googleFonts: ['https://fonts.googleapis.com/css2?family=Inter'],
      syntaxTheme: 'monokai',
      titlebarActionOrder: ['recycle', 'settings', 'library', 'live-send', 'pin', 'highlight'],
      titlebarCollapsedCount: 6,
    });
    expect(Object.fromEntries(storage.items)).toEqual({
      'corvane.zest.bgColor': '#abcdef',
      'corvane.zest.transparent': '1',
      'corvane.zest.opacity': '40',
      'corvane.zest.fontFamily': DEFAULT_APPEARANCE.fontFamily,
      'corvane.zest.editorFontSize': '28',
      'corvane.zest.fontColor': '#d4d4d4',
      'corvane.zest.googleFonts': '["https://fonts.googleapis.com/css2?family=Inter"]',
      'corvane.zest.syntaxTheme': 'monokai',
      'corvane.zest.autoCloseBrackets': '0',
      'corvane.zest.alwaysOnTop': '0',
      'corvane.zest.titlebarActionOrder': '["recycle","settings","library","live-send","pin","highlight"]',
      'corvane.zest.titlebarCollapsedCount': '6',
    });
    expect(loadAppearance(storage)).toEqual(saved);
  });

  it('takes the font family as given and ignores storage errors', () => {
    let writes = 0;
    const failing = {
      getItem: () => null,
      setItem: () => {
        writes += 1;
        throw new Error('QuotaExceededError');
      },
    };
    const saved = saveAppearance({ ...defaultAppearance(), fontFamily: '' }, failing);
    expect(saved.fontFamily).toBe('');
    expect(writes).toBe(12);
  });
});

describe('adjustments', () => {
  const base = defaultAppearance();
  it('steps and resets the font size within its range', () => {
    expect(withFontSizeStep(base, 1).fontSize).toBe(15);
    expect(withFontSizeStep({ ...base, fontSize: 28 }, 1).fontSize).toBe(28);
    expect(withFontSizeStep({ ...base, fontSize: 9 }, -1).fontSize).toBe(9);
    expect(withFontSizeReset({ ...base, fontSize: 20 }).fontSize).toBe(14);
  });

  it('raises opacity only while transparent', () => {
    expect(withOpacityIncreased({ ...base, transparent: false, opacity: 40 })).toEqual({ ...base, opacity: 40 });
    expect(withOpacityIncreased({ ...base, transparent: true, opacity: 40 }).opacity).toBe(45);
    expect(withOpacityIncreased({ ...base, transparent: true, opacity: 100 }).opacity).toBe(100);
  });

  it('turns translucency on at 95 when lowering opacity of an opaque window', () => {
    expect(withOpacityDecreased({ ...base, transparent: false, opacity: 40 })).toMatchObject({
      transparent: true,
      opacity: 95,
    });
    expect(withOpacityDecreased({ ...base, transparent: true, opacity: 40 }).opacity).toBe(35);
    expect(withOpacityDecreased({ ...base, transparent: true, opacity: 0 }).opacity).toBe(0);
  });

  it('toggles transparency without touching the rest', () => {
    expect(withTransparentToggled(base)).toEqual({ ...base, transparent: true });
  });
});
