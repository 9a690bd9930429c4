import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { filterSnippets } from './model';
import type { Snippet } from './types';

export interface PaletteProps {
  /** The enabled snippets, in list order. */
  snippets: readonly Snippet[];
  onRun(snippet: Snippet): void;
  onClose(): void;
}

/** Picks a snippet: type to filter, arrows to move, Enter or a click to run. */
export function Palette({ snippets, onRun, onClose }: PaletteProps) {
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const swallowClick = useRef(false);
  const matches = filterSnippets(snippets, query);
  const index = Math.min(selected, Math.max(0, matches.length - 1));

  // The key handler reads what is current now, not what the last render saw: a quick
  // "type, then Enter" must run the row the query selects, even before the next render.
  const live = useRef({ snippets, query, selected, onRun, onClose });
  live.current = { ...live.current, snippets, onRun, onClose };

  const changeQuery = (value: string) => {
    live.current.query = value;
    live.current.selected = 0;
    setQuery(value);
    setSelected(0);
  };
  const select = (i: number) => {
    live.current.selected = i;
    setSelected(i);
  };

  // Focus moves in the same turn as the palette appears: keys typed right after the chord must
  // land in the search, never in the editor behind it.
  useLayoutEffect(() => inputRef.current?.focus(), []);

  // Keeps the selected row in view as the arrows move it.
  useLayoutEffect(() => {
    listRef.current?.querySelector<HTMLElement>('[aria-selected="true"]')?.scrollIntoView({ block: 'nearest' });
  }, [index, query]);

  // The arrows and Enter work wherever the focus is while the palette is open.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const now = live.current;
      const rows = filterSnippets(now.snippets, now.query);
      const current = Math.min(now.selected, Math.max(0, rows.length - 1));
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        if (rows.length === 0) return;
        const step = event.key === 'ArrowDown' ? 1 : -1;
        select((current + step + rows.length) % rows.length);
      } else if (event.key === 'Enter' && !event.shiftKey) {
        event.preventDefault();
        const snippet = rows[current];
        if (snippet) now.onRun(snippet);
      } else if (event.key === 'Escape') {
        event.preventDefault();
        now.onClose();
      }
    };
    document.addEventListener('keydown', onKey, true);
    return () => document.removeEventListener('keydown', onKey, true);
  }, []);

  const emptyText = snippets.length > 0 ? 'No snippets match.' : 'No snippets available.';

  return (
    <div
      class="palette-backdrop"
      onPointerDown={(event) => {
        if (event.target !== event.currentTarget) return;
        // The click that follows this press must not reach what lies under the palette.
        swallowClick.current = true;
        onClose();
      }}
      onClickCapture={(event) => {
        if (!swallowClick.current) return;
        swallowClick.current = false;
        event.stopPropagation();
        event.preventDefault();
      }}
    >
      <div class="palette" role="dialog" aria-label="Snippets">
        <div class="palette-search">
          <input
            ref={inputRef}
            type="text"
            class="palette-input"
            placeholder="Search snippets…"
            aria-label="Search snippets"
            dir="auto"
            spellcheck={false}
            autoComplete="off"
            value={query}
            onInput={(event) => changeQuery(event.currentTarget.value)}
          />
          {query && (
            <button
              type="button"
              class="palette-clear"
              aria-label="Clear search"
              onClick={() => {
                changeQuery('');
                inputRef.current?.focus();
              }}
            >
              <svg viewBox="0 0 10 10" aria-hidden="true">
                <path d="M2.5 2.5l5 5M7.5 2.5l-5 5" />
              </svg>
            </button>
          )}
        </div>
        <div class="palette-list" role="listbox" aria-label="Executable snippets" ref={listRef}>
          {matches.length === 0 ? (
            <div class="palette-empty">{emptyText}</div>
          ) : (
            matches.map((snippet, i) => (
              <div
                key={snippet.id}
                role="option"
                class={`palette-row${i === index ? ' palette-row-selected' : ''}`}
                aria-selected={i === index}
                data-snippet-id={snippet.id}
                title={snippet.comment}
                onMouseMove={() => i !== index && select(i)}
                onClick={() => onRun(snippet)}
              >
                <span class="palette-name">{snippet.name || '(untitled)'}</span>
                {snippet.comment && <span class="palette-comment">{snippet.comment}</span>}
              </div>
            ))
          )}
        </div>
      </div>
    </div>
  );
}
