/// <reference types="node" />
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { applyAppearance, reconcileWebFonts, windowFill } from './apply';
import { defaultAppearance } from './settings';
import {
  SYNTAX_THEME_COLORS,
  SYNTAX_THEME_IDS,
  SYNTAX_THEME_LABELS,
  SYNTAX_THEMES,
  THEMED_TOKEN_KINDS,
  tokenColorVariable,
} from './themes';

// The test runner does not hand stylesheets to tests, so the file is read as it ships.
const themesCss = readFileSync(join(import.meta.dirname, 'themes.css'), 'utf8');

const root = () => document.documentElement;

beforeAll(() => {
  // Web-font links point at the network, which tests never reach; count them as loaded.
  const happy = (window as unknown as { happyDOM?: { settings: { handleDisabledFileLoadingAsSuccess: boolean } } })
    .happyDOM;
  if (happy) happy.settings.handleDisabledFileLoadingAsSuccess = true;
});

function resetRoot() {
  root().removeAttribute('style');
  root().removeAttribute('class');
  root().removeAttribute('data-syntax-theme');
  for (const link of [...document.head.querySelectorAll('link[data-zest-font]')]) link.remove();
  localStorage.clear();
}

afterEach(resetRoot);

const rootState = () => ({
  background: root().style.getPropertyValue('--app-background'),
  titlebar: root().style.getPropertyValue('--titlebar-background'),
  family: root().style.getPropertyValue('--editor-font-family'),
  size: root().style.getPropertyValue('--editor-font-size'),
  text: root().style.getPropertyValue('--editor-text'),
  transparent: root().classList.contains('is-transparent'),
  theme: root().getAttribute('data-syntax-theme'),
});

describe('applyAppearance', () => {
  it('paints an opaque window with its colour and the titlebar surface', () => {
    applyAppearance({ ...defaultAppearance(), backgroundColor: '#102030', fontSize: 16, fontColor: '#eeeeee' });
    expect(rootState()).toEqual({
      background: '#102030',
      titlebar: '#292929',
      family: 'JetBrainsMono, Cascadia Mono, Consolas, ui-monospace, monospace',
      size: '16px',
      text: '#eeeeee',
      transparent: false,
      theme: 'monokai',
    });
  });

  it('fills a translucent window with the tint at the chosen opacity', () => {
    applyAppearance({
      ...defaultAppearance(),
      backgroundColor: '#102030',
      transparent: true,
      opacity: 40,
      syntaxTheme: 'dracula',
    });
    expect(rootState()).toMatchObject({
      background: 'rgba(16, 32, 48, 0.4)',
      titlebar: 'rgba(16, 32, 48, 0.4)',
      transparent: true,
      theme: 'dracula',
    });
  });

  it('treats full opacity as opaque and drops the class again', () => {
    root().classList.add('is-transparent');
    applyAppearance({ ...defaultAppearance(), transparent: true, opacity: 100 });
    expect(rootState()).toMatchObject({ background: '#121212', titlebar: '#292929', transparent: false });
  });

  it('computes fills', () => {
    expect(windowFill({ backgroundColor: '#ffffff', transparent: true, opacity: 0 })).toBe('rgba(255, 255, 255, 0)');
    expect(windowFill({ backgroundColor: '#ffffff', transparent: false, opacity: 0 })).toBe('#ffffff');
  });
});

describe('reconcileWebFonts', () => {
  const links = () =>
    [...document.head.querySelectorAll<HTMLLinkElement>('link[data-zest-font]')].map((l) => l.getAttribute('href'));
  const a = 'https://fonts.googleapis.com/css2?family=Inter';
  const b = 'https://fonts.googleapis.com/css2?family=Lato';

  it('adds listed stylesheets and removes unlisted ones, leaving foreign links alone', () => {
    const foreign = document.createElement('link');
    foreign.rel = 'stylesheet';
    foreign.href = 'data:text/css,';
    document.head.appendChild(foreign);

    reconcileWebFonts([a, b]);
    expect(links()).toEqual([a, b]);
    const first = document.head.querySelector('link[data-zest-font]');
    expect(first?.getAttribute('rel')).toBe('stylesheet');

    reconcileWebFonts([b]);
    expect(links()).toEqual([b]);
    reconcileWebFonts([b, a]);
    expect(links()).toEqual([b, a]);
    reconcileWebFonts([]);
    expect(links()).toEqual([]);
    expect(foreign.isConnected).toBe(true);
    foreign.remove();
  });
});

describe('syntax themes', () => {
  it('offers every theme once, in the order of the ids, each under a label of its own', () => {
    expect(SYNTAX_THEMES.map((t) => t.id)).toEqual([...SYNTAX_THEME_IDS]);
    const labels = SYNTAX_THEMES.map((t) => t.label.trim());
    expect(labels.filter((label, i) => label === '' || labels.indexOf(label) !== i)).toEqual([]);
    expect(SYNTAX_THEMES.map((t) => t.label)).toEqual(SYNTAX_THEME_IDS.map((id) => SYNTAX_THEME_LABELS[id]));
  });

  it('colours a token kind with a plain colour or leaves it to the text', () => {
    for (const id of SYNTAX_THEME_IDS) {
      for (const [kind, colour] of Object.entries(SYNTAX_THEME_COLORS[id])) {
        expect(THEMED_TOKEN_KINDS, `${id} ${kind}`).toContain(kind);
        expect(colour, `${id} ${kind}`).toMatch(/^#[0-9a-f]{6}$/);
      }
    }
  });

  it('has a stylesheet that sets exactly the table, theme by theme', () => {
    const css = themesCss.replace(/\/\*[\s\S]*?\*\//g, '');
    for (const id of SYNTAX_THEME_IDS) {
      const block = new RegExp(`:root\\[data-syntax-theme='${id}'\\]\\s*\\{([^}]*)\\}`).exec(css);
      expect(block, id).not.toBeNull();
      const declared = Object.fromEntries(
        [...block![1]!.matchAll(/(--[\w-]+):\s*(#[0-9a-f]{6});/g)].map((m) => [m[1]!, m[2]!] as const),
      );
      const expected = Object.fromEntries(
        THEMED_TOKEN_KINDS.filter((k) => SYNTAX_THEME_COLORS[id][k]).map((k) => [
          tokenColorVariable(k),
          SYNTAX_THEME_COLORS[id][k],
        ]),
      );
      expect(declared).toEqual(expected);
    }
    for (const kind of THEMED_TOKEN_KINDS) {
      expect(css).toContain(`.cm-hljs-${kind} {\n  color: var(${tokenColorVariable(kind)}, inherit);`);
    }
  });

  it('colours a mark through the theme on the root', () => {
    const style = document.createElement('style');
    style.textContent = themesCss;
    document.head.appendChild(style);
    const editor = document.createElement('div');
    editor.className = 'zest-editor';
    editor.style.color = '#d4d4d4';
    editor.innerHTML =
      '<span class="cm-hljs-keyword">const</span><span class="cm-hljs-comment">// c</span><span class="cm-hljs-doctag">@x</span>';
    document.body.appendChild(editor);
    try {
      applyAppearance({ ...defaultAppearance(), syntaxTheme: 'dracula' });
      const keyword = getComputedStyle(editor.querySelector('.cm-hljs-keyword')!);
      expect(keyword.color).toBe('#ff79c6');
      // Dracula leaves doc tags out: they keep the text colour around them.
      expect(getComputedStyle(editor.querySelector('.cm-hljs-doctag')!).color).toBe('#d4d4d4');
      expect(getComputedStyle(editor.querySelector('.cm-hljs-comment')!).fontStyle).toBe('italic');
    } finally {
      editor.remove();
      style.remove();
    }
  });
});
