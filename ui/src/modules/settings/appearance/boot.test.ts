import { afterEach, describe, expect, it } from 'vitest';
import { applyAppearance, TRANSPARENT_CLASS } from './apply';
import { appearanceBootScript } from './boot';
import { APPEARANCE_STORAGE_KEYS, loadAppearance } from './settings';
import { SYNTAX_THEME_IDS } from './themes';

type Stored = Partial<Record<keyof typeof APPEARANCE_STORAGE_KEYS, string>>;

const root = () => document.documentElement;

function resetRoot() {
  root().removeAttribute('style');
  root().removeAttribute('class');
  root().removeAttribute('data-syntax-theme');
  localStorage.clear();
}

afterEach(resetRoot);

/** Everything either path writes onto the root. */
const rootState = () => ({
  style: root().getAttribute('style'),
  classes: root().className,
  theme: root().getAttribute('data-syntax-theme'),
});

function store(entries: Stored) {
  for (const [field, value] of Object.entries(entries)) {
    localStorage.setItem(APPEARANCE_STORAGE_KEYS[field as keyof Stored], value);
  }
}

// The script as the build ships it, run as a classic script is: in the global scope only.
const globalEval = globalThis.eval;
const runBoot = () => {
  globalEval(appearanceBootScript());
};

/** What the pre-paint script paints for `entries`, and what the page paints from them later. */
function bothPaths(entries: Stored) {
  resetRoot();
  store(entries);
  runBoot();
  const boot = rootState();
  resetRoot();
  store(entries);
  applyAppearance(loadAppearance());
  return { boot, page: rootState() };
}

describe('the pre-paint script', () => {
  it.each([
    ['nothing stored', {}],
    ...SYNTAX_THEME_IDS.map((id) => [`the theme ${id}`, { syntaxTheme: id }] as [string, Stored]),
    ['an unknown theme', { syntaxTheme: 'solarized' }],
    ['an opaque window with its colours', { transparent: '0', backgroundColor: '#203040', fontColor: 'ABCDEF' }],
    [
      'a translucent window',
      { transparent: '1', backgroundColor: '102030', opacity: '40', fontSize: '18', fontFamily: 'Fira Code' },
    ],
    ['a translucent window without an opacity', { transparent: '1' }],
    ['an unreadable opacity and a shorthand colour', { transparent: '1', backgroundColor: '#abc', opacity: 'x' }],
    ['an opacity between steps', { transparent: '1', backgroundColor: '#FF0000', opacity: '37' }],
    ['an opacity below zero', { transparent: '1', opacity: '-20' }],
    ['font sizes outside the range', { fontSize: '100' }],
    ['a font size below the range', { fontSize: '2.4' }],
    ['a half font size', { fontSize: '14.5' }],
    ['a blank font family and colour', { fontFamily: '   ', fontColor: '' }],
  ])('paints what the page paints for %s', (_name, entries) => {
    const { boot, page } = bothPaths(entries);
    expect(boot).toEqual(page);
  });

  it('marks a translucent window so even at full opacity, which the page then undoes', () => {
    const { boot, page } = bothPaths({ transparent: '1', opacity: '100', backgroundColor: '#ff0000' });
    expect(boot.classes).toBe(TRANSPARENT_CLASS);
    expect(boot.style).toContain('rgba(255, 0, 0, 1)');
    expect(page.classes).toBe('');
  });

  it('survives storage that throws and leaves the page to paint', () => {
    const original = Object.getOwnPropertyDescriptor(window, 'localStorage');
    Object.defineProperty(window, 'localStorage', {
      configurable: true,
      get() {
        throw new Error('SecurityError');
      },
    });
    try {
      expect(runBoot).not.toThrow();
      expect(root().classList.contains(TRANSPARENT_CLASS)).toBe(false);
    } finally {
      if (original) Object.defineProperty(window, 'localStorage', original);
    }
  });
});
