import hljs from 'highlight.js/lib/core';
import bash from 'highlight.js/lib/languages/bash';
import c from 'highlight.js/lib/languages/c';
import cpp from 'highlight.js/lib/languages/cpp';
import csharp from 'highlight.js/lib/languages/csharp';
import css from 'highlight.js/lib/languages/css';
import go from 'highlight.js/lib/languages/go';
import java from 'highlight.js/lib/languages/java';
import javascript from 'highlight.js/lib/languages/javascript';
import json from 'highlight.js/lib/languages/json';
import kotlin from 'highlight.js/lib/languages/kotlin';
import markdown from 'highlight.js/lib/languages/markdown';
import php from 'highlight.js/lib/languages/php';
import python from 'highlight.js/lib/languages/python';
import ruby from 'highlight.js/lib/languages/ruby';
import rust from 'highlight.js/lib/languages/rust';
import sql from 'highlight.js/lib/languages/sql';
import typescript from 'highlight.js/lib/languages/typescript';
import xml from 'highlight.js/lib/languages/xml';
import yaml from 'highlight.js/lib/languages/yaml';
import type { HLJSApi, HighlightResult } from 'highlight.js';
import { flattenTokenTree, isTokenTree, parseHighlightHtml, type FlatToken, type TokenNode } from './tokenMarks';
import type { TokenizeResult } from './tokenizer';

/**
 * Detection is roughly ten times slower per character than highlighting with a known grammar,
 * and the first few kilobytes say as much about the language as the rest.
 */
export const DETECTION_SAMPLE_LENGTH = 4096;

/**
 * Below this, detection is noise: prose comes out as "kotlin" (3) and CSV as "css" (2). Short
 * one-line snippets of real code stay plain too; that is the price.
 */
export const MIN_DETECTION_RELEVANCE = 4;

export const PLAIN_LANGUAGE = 'text';

const GRAMMARS = {
  bash,
  c,
  cpp,
  csharp,
  css,
  go,
  java,
  javascript,
  json,
  kotlin,
  markdown,
  php,
  python,
  ruby,
  rust,
  sql,
  typescript,
  xml,
  yaml,
} as const;

let instance: HLJSApi | null = null;

function highlighter(): HLJSApi {
  if (instance) return instance;
  // A private instance, so grammars registered elsewhere on the shared one never join detection.
  const api = hljs.newInstance();
  for (const [name, grammar] of Object.entries(GRAMMARS)) api.registerLanguage(name, grammar);
  // The xml grammar already answers to "html".
  api.registerAliases('shell', { languageName: 'bash' });
  instance = api;
  return api;
}

/** Names detection chooses from, in registration order. */
export const DETECTABLE_LANGUAGES: readonly string[] = Object.keys(GRAMMARS);

/** The token tree behind a result, read from the renderer's private tree when it is intact. */
function tokenTree(result: HighlightResult): TokenNode | null {
  const emitter = result._emitter as unknown as { root?: unknown } | undefined;
  const root = emitter?.root;
  if (isTokenTree(root)) return root;
  return parseHighlightHtml(result.value);
}

function tokensOf(result: HighlightResult, text: string): FlatToken[] {
  const tree = tokenTree(result);
  if (!tree) return [];
  const tokens = flattenTokenTree(tree);
  const last = tokens[tokens.length - 1];
  // Offsets are only trustworthy when the tree covers exactly the text that went in.
  if (last && last.to > text.length) return [];
  return tokens;
}

/**
 * Detects the language of `text` and tokenizes all of it; synchronous, for the worker and tests.
 * A known `language` skips detection: a script's source is JavaScript however short it is.
 */
export function tokenizeText(text: string, known?: string): TokenizeResult {
  const api = highlighter();
  if (known && api.getLanguage(known)) {
    const result = api.highlight(text, { language: known, ignoreIllegals: true });
    return { language: known, relevance: result.relevance, tokens: tokensOf(result, text) };
  }
  const detected = api.highlightAuto(text.slice(0, DETECTION_SAMPLE_LENGTH), [...DETECTABLE_LANGUAGES]);
  const language = detected.language;
  if (!language || detected.relevance < MIN_DETECTION_RELEVANCE) {
    return { language: PLAIN_LANGUAGE, relevance: detected.relevance, tokens: [] };
  }
  const result = api.highlight(text, { language, ignoreIllegals: true });
  return { language, relevance: detected.relevance, tokens: tokensOf(result, text) };
}
