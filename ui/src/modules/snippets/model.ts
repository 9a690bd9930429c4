import type { Snippet, WireSnippet } from './types';

/** Strings and numbers read as text; anything else (absent, or an object in a damaged row) as empty. */
function text(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean' || typeof value === 'bigint') return String(value);
  return '';
}

function flag(value: unknown): boolean {
  return value === true || (typeof value === 'number' && value !== 0 && !Number.isNaN(value));
}

/** Wire values come from the network and the cache, so every field is read defensively. */
export function snippetFromWire(wire: WireSnippet): Snippet {
  return {
    id: text(wire.id),
    name: text(wire.name),
    comment: text(wire.comment),
    snippetContent: text(wire.snippet_content),
    isExecutable: flag(wire.is_executable),
    isBookmarked: flag(wire.is_bookmarked),
    mode: wire.mode === 'zest' ? 'zest' : 'native',
  };
}

// Created on first use so the user's locale is the one in force when the list is first shown.
let collator: Intl.Collator | null = null;

/** Bookmarked first, then by name as the user's locale orders it; equal entries keep their order. */
export function sortSnippets(snippets: readonly Snippet[]): Snippet[] {
  collator ??= new Intl.Collator();
  const compare = collator.compare;
  return [...snippets].sort((a, b) => {
    if (a.isBookmarked !== b.isBookmarked) return a.isBookmarked ? -1 : 1;
    return compare(a.name, b.name);
  });
}

/** `remote` wins over `base` on equal ids; the result is sorted. */
export function mergeSnippets(remote: readonly Snippet[], base: readonly Snippet[]): Snippet[] {
  const byId = new Map<string, Snippet>();
  for (const snippet of base) byId.set(snippet.id, snippet);
  for (const snippet of remote) byId.set(snippet.id, snippet);
  return sortSnippets([...byId.values()]);
}

/**
 * The palette's full list: the catalogue, then the cloud snippets that are executable and
 * bookmarked, then the custom scripts; a later layer wins on equal ids.
 */
export function composeSnippetList(
  catalogue: readonly Snippet[],
  remote: readonly Snippet[] | null,
  custom: readonly Snippet[],
): Snippet[] {
  const executable = catalogue.filter((s) => s.isExecutable);
  const withRemote = remote
    ? mergeSnippets(
        remote.filter((s) => s.isExecutable && s.isBookmarked),
        executable,
      )
    : executable;
  return mergeSnippets(
    custom.filter((s) => s.isExecutable),
    withRemote,
  );
}

export function filterEnabledSnippets(snippets: readonly Snippet[], disabledIds: Iterable<string>): Snippet[] {
  const disabled = new Set(disabledIds);
  return snippets.filter((s) => !disabled.has(s.id));
}

/** Case-insensitive substring search over "name comment"; the order is kept. */
export function filterSnippets(snippets: readonly Snippet[], query: string): Snippet[] {
  const needle = query.trim().toLowerCase();
  if (needle === '') return [...snippets];
  return snippets.filter((s) => `${s.name.toLowerCase()} ${s.comment.toLowerCase()}`.includes(needle));
}
