/*
 * Syntax themes for highlight marks. The colours live in themes.css as custom properties on the
 * page root, selected by its data-syntax-theme attribute; this table is the same data for code
 * (the settings preview, tests that keep the stylesheet honest). A token kind a theme leaves out
 * keeps the editor's text colour.
 */

export const SYNTAX_THEME_IDS = ['zest-dark', 'atom-one-dark', 'github-dark', 'dracula', 'monokai'] as const;
export type SyntaxThemeId = (typeof SYNTAX_THEME_IDS)[number];

export const DEFAULT_SYNTAX_THEME: SyntaxThemeId = 'monokai';

export const SYNTAX_THEME_LABELS: Readonly<Record<SyntaxThemeId, string>> = {
  'zest-dark': 'Zest Dark',
  'atom-one-dark': 'Atom One Dark',
  'github-dark': 'GitHub Dark',
  dracula: 'Dracula',
  monokai: 'Monokai',
};

/** The choices in display order. */
export const SYNTAX_THEMES: readonly { id: SyntaxThemeId; label: string }[] = SYNTAX_THEME_IDS.map((id) => ({
  id,
  label: SYNTAX_THEME_LABELS[id],
}));

/** Every token kind some theme colours; the "cm-hljs-" class suffix. */
export const THEMED_TOKEN_KINDS = [
  'keyword',
  'selector-tag',
  'literal',
  'string',
  'doctag',
  'number',
  'regexp',
  'comment',
  'quote',
  'title',
  'section',
  'name',
  'built_in',
  'type',
  'attr',
  'variable',
  'attribute',
  'template-variable',
  'meta',
  'symbol',
] as const;
export type ThemedTokenKind = (typeof THEMED_TOKEN_KINDS)[number];

export type SyntaxThemeColors = Partial<Record<ThemedTokenKind, string>>;

export const SYNTAX_THEME_COLORS: Readonly<Record<SyntaxThemeId, SyntaxThemeColors>> = {
  'zest-dark': {
    keyword: '#c586c0',
    'selector-tag': '#c586c0',
    literal: '#c586c0',
    string: '#ce9178',
    doctag: '#ce9178',
    number: '#b5cea8',
    regexp: '#b5cea8',
    comment: '#6a9955',
    quote: '#6a9955',
    title: '#dcdcaa',
    section: '#dcdcaa',
    name: '#dcdcaa',
    built_in: '#4ec9b0',
    type: '#4ec9b0',
    attr: '#9cdcfe',
    variable: '#9cdcfe',
    attribute: '#9cdcfe',
    'template-variable': '#9cdcfe',
    meta: '#569cd6',
    symbol: '#569cd6',
  },
  'atom-one-dark': {
    keyword: '#c678dd',
    'selector-tag': '#c678dd',
    literal: '#c678dd',
    string: '#98c379',
    number: '#d19a66',
    regexp: '#d19a66',
    comment: '#5c6370',
    title: '#61afef',
    section: '#61afef',
    built_in: '#e5c07b',
    type: '#e5c07b',
    attr: '#e06c75',
    variable: '#e06c75',
    meta: '#56b6c2',
  },
  'github-dark': {
    keyword: '#ff7b72',
    'selector-tag': '#ff7b72',
    literal: '#79c0ff',
    string: '#a5d6ff',
    number: '#79c0ff',
    comment: '#8b949e',
    title: '#d2a8ff',
    section: '#d2a8ff',
    built_in: '#ffa657',
    type: '#ffa657',
    attr: '#79c0ff',
    variable: '#79c0ff',
    meta: '#7ee787',
  },
  dracula: {
    keyword: '#ff79c6',
    'selector-tag': '#ff79c6',
    literal: '#ff79c6',
    string: '#f1fa8c',
    number: '#bd93f9',
    comment: '#6272a4',
    title: '#50fa7b',
    section: '#50fa7b',
    built_in: '#8be9fd',
    type: '#8be9fd',
    attr: '#f8f8f2',
    variable: '#f8f8f2',
    meta: '#ffb86c',
  },
  monokai: {
    keyword: '#f92672',
    'selector-tag': '#f92672',
    literal: '#f92672',
    string: '#e6db74',
    number: '#ae81ff',
    comment: '#75715e',
    title: '#a6e22e',
    section: '#a6e22e',
    built_in: '#66d9ef',
    type: '#66d9ef',
    attr: '#fd971f',
    variable: '#fd971f',
    meta: '#ae81ff',
  },
};

/** Italic in every theme. */
export const ITALIC_TOKEN_KINDS: readonly ThemedTokenKind[] = ['comment', 'quote'];

export const isSyntaxThemeId = (value: unknown): value is SyntaxThemeId =>
  typeof value === 'string' && (SYNTAX_THEME_IDS as readonly string[]).includes(value);

export function normalizeSyntaxTheme(value: unknown): SyntaxThemeId {
  return isSyntaxThemeId(value) ? value : DEFAULT_SYNTAX_THEME;
}

/** The custom property that carries a kind's colour. */
export const tokenColorVariable = (kind: ThemedTokenKind) => `--zest-hljs-${kind.replace('_', '-')}`;
