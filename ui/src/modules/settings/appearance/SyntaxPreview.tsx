import type { ComponentChild } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { defaultTokenizer, type Tokenizer } from '../../editor/tokenizer';
import { tokenClassName, type FlatToken } from '../../editor/tokenMarks';
import type { AppearanceSettings } from './settings';
import { ITALIC_TOKEN_KINDS, SYNTAX_THEME_COLORS, type ThemedTokenKind } from './themes';

export const PREVIEW_SAMPLE = [
  '// Say hello to someone',
  'function greet(name) {',
  '  return `Hello, ${name}!`;',
  '}',
  "greet('Zest');",
].join('\n');

// The sample never changes, so each tokenizer reads it once per page.
const sampleTokens = new WeakMap<Tokenizer, Promise<FlatToken[]>>();

function tokensOf(tokenizer: Tokenizer): Promise<FlatToken[]> {
  let tokens = sampleTokens.get(tokenizer);
  if (!tokens) {
    tokens = tokenizer(PREVIEW_SAMPLE).then(
      (result) => result.tokens,
      () => [],
    );
    sampleTokens.set(tokenizer, tokens);
  }
  return tokens;
}

export interface SyntaxPreviewProps {
  settings: AppearanceSettings;
  /** The editor's highlighter unless a test brings its own. */
  tokenizer?: Tokenizer;
}

/** The sample as the editor would colour it with the chosen theme, font, size and colour. */
export function SyntaxPreview({ settings, tokenizer = defaultTokenizer() }: SyntaxPreviewProps) {
  const [tokens, setTokens] = useState<FlatToken[]>([]);

  useEffect(() => {
    let live = true;
    void tokensOf(tokenizer).then((next) => {
      if (live) setTokens(next);
    });
    return () => {
      live = false;
    };
  }, [tokenizer]);

  const colors = SYNTAX_THEME_COLORS[settings.syntaxTheme];
  const parts: ComponentChild[] = [];
  let at = 0;
  for (const token of tokens) {
    if (token.from < at || token.to > PREVIEW_SAMPLE.length) continue;
    if (token.from > at) parts.push(PREVIEW_SAMPLE.slice(at, token.from));
    const kind = token.kind as ThemedTokenKind;
    parts.push(
      <span
        key={token.from}
        class={tokenClassName(token.kind)}
        style={{
          color: colors[kind],
          fontStyle: ITALIC_TOKEN_KINDS.includes(kind) ? 'italic' : undefined,
        }}
      >
        {PREVIEW_SAMPLE.slice(token.from, token.to)}
      </span>,
    );
    at = token.to;
  }
  if (at < PREVIEW_SAMPLE.length) parts.push(PREVIEW_SAMPLE.slice(at));

  return (
    <pre
      class="appearance-preview"
      aria-label="Syntax theme preview"
      data-syntax-theme={settings.syntaxTheme}
      style={{
        fontFamily: settings.fontFamily,
        fontSize: `${settings.fontSize}px`,
        color: settings.fontColor,
        background: settings.backgroundColor,
      }}
    >
      <code>{parts}</code>
    </pre>
  );
}
