import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { filterSnippets } from './model';
import type { Snippet } from './types';
import { useSelectedInView } from '../overlay/useSelectedInView';
import '../overlay/overlay.css';

/** What a palette says; the snippet palette and the script pickers differ only in these. */
export interface PaletteTexts {
  /** The dialog's accessible name. */
  dialog: string;
  placeholder: string;
  /** The search field's accessible name. */
  search: string;
  clear: string;
  /** The list's accessible name. */
  list: string;
  backdrop: string;
  /** Shown when the query matches none of the snippets. */
  noMatch: string;
  /** Shown when there are no snippets at all. */
  noneAvailable: string;
}

export const SNIPPET_PALETTE_TEXTS: PaletteTexts = {
  dialog: 'Snippets',
  placeholder: 'Search snippets…',
  search: 'Search snippets',
  clear: 'Clear search',
  list: 'Executable snippets',
  backdrop: 'Close snippet palette',
  noMatch: 'No snippets match.',
  noneAvailable: 'No snippets available.',
};

export interface PaletteProps {
  /** The snippets to offer, in list order. */
  snippets: readonly Snippet[];
  onRun(snippet: Snippet): void;
  onClose(): void;
  texts?: PaletteTexts;
}

/**
 * Swallows the click that completes a press, wherever it lands. The press closes the palette
 * and its owner unmounts it at once, so the click arrives on whatever lay under the backdrop;
 * a handler on the palette's own elements would be gone by then.
 */
function swallowNextClick() {
  const done = () => {
    document.removeEventListener('click', onClick, true);
    document.removeEventListener('pointerdown', onPress, true);
  };
  const onClick = (event: MouseEvent) => {
    done();
    event.stopImmediatePropagation();
    event.preventDefault();
  };
  // A press released elsewhere may bring no click at all; the next press must keep its own.
  const onPress = done;
  document.addEventListener('click', onClick, true);
  document.addEventListener('pointerdown', onPress, true);
}

/** Picks a snippet: type to filter, arrows to move, Enter or a click to run. */
export function Palette({ snippets, onRun, onClose, texts = SNIPPET_PALETTE_TEXTS }: PaletteProps) {
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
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

  useSelectedInView(listRef, index, query);

  // The arrows, Enter and Escape work wherever the focus is while the palette is open, and they
  // are the palette's alone: taken on the way down from the window, before any other handler
  // (an Escape must not also close a dialog the palette was opened from). They listen from the
  // commit, like the focus above, so no key typed before the first paint is lost.
  useLayoutEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.isComposing) return;
      const now = live.current;
      const rows = filterSnippets(now.snippets, now.query);
      const current = Math.min(now.selected, Math.max(0, rows.length - 1));
      const take = () => {
        event.preventDefault();
        event.stopPropagation();
      };
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        take();
        if (rows.length === 0) return;
        const step = event.key === 'ArrowDown' ? 1 : -1;
        select((current + step + rows.length) % rows.length);
      } else if (event.key === 'Enter' && !event.shiftKey) {
        take();
        const snippet = rows[current];
        if (snippet) now.onRun(snippet);
      } else if (event.key === 'Escape') {
        take();
        now.onClose();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  const emptyText = snippets.length > 0 ? texts.noMatch : texts.noneAvailable;

  return (
    <div
      class="palette-backdrop overlay-backdrop"
      aria-label={texts.backdrop}
      onPointerDown={(event) => {
        if (event.target !== event.currentTarget) return;
        swallowNextClick();
        onClose();
      }}
    >
      <div class="palette overlay-panel" role="dialog" aria-label={texts.dialog}>
        <div class="palette-search overlay-search">
          <input
            ref={inputRef}
            type="text"
            class="palette-input overlay-input"
            placeholder={texts.placeholder}
            aria-label={texts.search}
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
              aria-label={texts.clear}
              onClick={() => {
                changeQuery('');
                inputRef.current?.focus();
              }}
            >
              <svg class="small-glyph" viewBox="0 0 10 10" aria-hidden="true">
                <path d="M2.5 2.5l5 5M7.5 2.5l-5 5" />
              </svg>
            </button>
          )}
        </div>
        <div class="overlay-list" role="listbox" aria-label={texts.list} ref={listRef}>
          {matches.length === 0 ? (
            <div class="palette-empty">{emptyText}</div>
          ) : (
            matches.map((snippet, i) => (
              <div
                key={snippet.id}
                role="option"
                class={`palette-row overlay-row${i === index ? ' overlay-row-selected' : ''}`}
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
