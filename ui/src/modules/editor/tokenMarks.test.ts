import hljs from 'highlight.js/lib/core';
import css from 'highlight.js/lib/languages/css';
import javascript from 'highlight.js/lib/languages/javascript';
import sql from 'highlight.js/lib/languages/sql';
import xml from 'highlight.js/lib/languages/xml';
import { describe, expect, it } from 'vitest';
import { tokenizeText } from './hljsTokenize';
import {
  type FlatToken,
  flattenTokenTree,
  isTokenTree,
  parseHighlightHtml,
  scopeKind,
  type TokenNode,
} from './tokenMarks';

const api = hljs.newInstance();
api.registerLanguage('css', css);
api.registerLanguage('javascript', javascript);
api.registerLanguage('sql', sql);
api.registerLanguage('xml', xml);

const SAMPLES = {
  javascript: [
    'const greet = (name) => {',
    '  // say hi',
    '  return `Hello ${name}`;',
    '};',
    'class Box extends Base { get size() { return 2; } }',
    'function twice(x) { return x * 2; }',
  ].join('\n'),
  xml: [
    '<!DOCTYPE html>',
    '<html>',
    '<style>',
    'body { color: red; }',
    '</style>',
    '<script>',
    'const a = 1 < 2 && "x";',
    '</script>',
    '<p class="main">A &amp; B \'q\'</p>',
    '</html>',
  ].join('\n'),
  sql: "SELECT id, name FROM users\nWHERE name = 'bob' AND age > 30\nORDER BY id;",
};

type Sample = keyof typeof SAMPLES;

const treeOf = (language: Sample): TokenNode => {
  const root = (api.highlight(SAMPLES[language], { language })._emitter as unknown as { root: unknown }).root;
  if (!isTokenTree(root)) throw new Error('the highlighter no longer exposes its token tree');
  return root;
};

const textOf = (text: string, tokens: FlatToken[]) => tokens.map((t) => [text.slice(t.from, t.to), t.kind]);

function expectWellFormed(tokens: FlatToken[], length: number) {
  let end = 0;
  for (const [i, token] of tokens.entries()) {
    expect(token.from).toBeGreaterThanOrEqual(end);
    expect(token.to).toBeGreaterThan(token.from);
    expect(token.to).toBeLessThanOrEqual(length);
    const previous = tokens[i - 1];
    if (previous?.to === token.from) expect(previous.kind).not.toBe(token.kind);
    expect(token.kind).not.toMatch(/[.:\s]/);
    end = token.to;
  }
}

describe('flattenTokenTree over real highlighter output', () => {
  it.each(Object.keys(SAMPLES) as Sample[])('%s: sorted, flat, merged, and the HTML rendering agrees', (language) => {
    const tokens = flattenTokenTree(treeOf(language));
    expectWellFormed(tokens, SAMPLES[language].length);
    const fromHtml = parseHighlightHtml(api.highlight(SAMPLES[language], { language }).value);
    expect(fromHtml).not.toBeNull();
    expect(flattenTokenTree(fromHtml!)).toEqual(tokens);
  });

  it.each<[Sample, string, string]>([
    ['javascript', 'const', 'keyword'],
    ['javascript', '// say hi', 'comment'],
    ['javascript', 'twice', 'title'], // "title.function": the first segment is the kind
    ['javascript', 'Box', 'title'], // "title.class"
    ['javascript', '${name}', 'subst'], // innermost wins over the enclosing string
    ['xml', 'body', 'selector-tag'], // inside the CSS sub-language
    ['xml', 'color', 'attribute'],
    ['xml', '"x"', 'string'], // inside the JavaScript sub-language
    ['xml', 'class', 'attr'],
    ['xml', '&amp;', 'symbol'], // escaped text keeps its source length
    ['sql', 'SELECT', 'keyword'],
    ['sql', "'bob'", 'string'],
    ['sql', '30', 'number'],
  ])('%s: %j is a %s token', (language, piece, kind) => {
    const text = SAMPLES[language];
    expect(textOf(text, flattenTokenTree(treeOf(language)))).toContainEqual([piece, kind]);
  });

  it('leaves text that only a sub-language wrapper encloses uncoloured', () => {
    const text = SAMPLES.xml;
    const tokens = flattenTokenTree(treeOf('xml'));
    const brace = text.indexOf('{');
    expect(tokens.some((t) => t.from <= brace && brace < t.to)).toBe(false);
  });

  it('merges neighbouring pieces of one kind into a single range', () => {
    const tree: TokenNode = {
      children: ['a', { scope: 'string', children: ['"x'] }, { scope: 'string', children: ['y"'] }, 'b'],
    };
    expect(flattenTokenTree(tree)).toEqual([{ from: 1, to: 5, kind: 'string' }]);
  });

  it('survives nesting far deeper than the call stack allows', () => {
    let node: TokenNode = { scope: 'string', children: ['x'] };
    for (let i = 0; i < 100_000; i++) node = { children: [node] };
    expect(flattenTokenTree({ children: ['ab', node] })).toEqual([{ from: 2, to: 3, kind: 'string' }]);
  });
});

describe('scopeKind', () => {
  it.each([
    ['keyword', 'keyword'],
    ['title.function', 'title'],
    ['title.class.inherited', 'title'],
    ['built_in', 'built_in'],
    ['template-variable', 'template-variable'],
    ['language:css', null],
    ['', null],
    [undefined, null],
  ])('%j gives %j', (scope, kind) => {
    expect(scopeKind(scope)).toBe(kind);
  });
});

describe('parseHighlightHtml', () => {
  it.each([
    ['an unclosed span', '<span class="hljs-string">x'],
    ['a stray closing tag', 'x</span>'],
    ['another element', '<b>x</b>'],
    ['an unknown entity', '&nbsp;'],
    ['a bare ampersand', 'a & b'],
  ])('refuses %s', (_name, html) => {
    expect(parseHighlightHtml(html)).toBeNull();
  });
});

describe('tokenizeText', () => {
  it.each([
    ['a one-line sentence of prose', 'This is just a plain sentence about nothing in particular.'],
    ['CSV', 'name,age\nbob,3\nalice,4\n'],
    ['a one-line snippet below the threshold', 'const x = "hi"; // note'],
  ])('keeps %s as plain text without tokens', (_name, text) => {
    const result = tokenizeText(text);
    expect(result.language).toBe('text');
    expect(result.relevance).toBeLessThan(4);
    expect(result.tokens).toEqual([]);
  });

  it.each([
    ['javascript', SAMPLES.javascript],
    ['xml', SAMPLES.xml],
    ['sql', SAMPLES.sql],
    ['bash', '#!/bin/bash\necho "hi $USER"\nfor f in *.txt; do\n  cat "$f"\ndone\n'],
  ])('detects %s and colours the text', (language, text) => {
    const result = tokenizeText(text);
    expect(result.language).toBe(language);
    expect(result.relevance).toBeGreaterThanOrEqual(4);
    expectWellFormed(result.tokens, text.length);
    expect(result.tokens.length).toBeGreaterThan(3);
  });

  it('colours a one-liner with the grammar it is told, and detects when the name is unknown', () => {
    const text = 'return input.toUpperCase(); // shout';
    const told = tokenizeText(text, 'javascript');
    expect(told.language).toBe('javascript');
    expect(told.tokens).toContainEqual({ from: 0, to: 6, kind: 'keyword' });
    expect(told.tokens).toContainEqual({ from: text.indexOf('//'), to: text.length, kind: 'comment' });
    expect(tokenizeText(text, 'no-such-grammar').language).toBe('text');
  });

  it('detects on the opening sample but colours the whole text', () => {
    const text = `${SAMPLES.javascript}\n${'// filler line\n'.repeat(400)}const last = 1;`;
    expect(text.length).toBeGreaterThan(4096);
    const result = tokenizeText(text);
    expect(result.language).toBe('javascript');
    const lastConst = text.lastIndexOf('const');
    expect(result.tokens).toContainEqual({ from: lastConst, to: lastConst + 5, kind: 'keyword' });
  });
});
