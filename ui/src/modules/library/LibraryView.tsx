import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { TargetedKeyboardEvent } from 'preact';
import { ConfirmDialog } from '../dialogs/ConfirmDialog';
import { filterNotes, groupNotesByAge, noteTitle } from './lists';
import type { ZestNote } from '../../model/notes';
import './library.css';

export type LibraryMode = 'library' | 'recycle';

export interface LibraryViewProps {
  mode: LibraryMode;
  /** The pane's list, in the store's order. */
  notes: ZestNote[];
  now?: () => number;
  onOpen(note: ZestNote): void;
  onRestore(note: ZestNote): void;
  onTrash(note: ZestNote): void;
  onDestroy(note: ZestNote): void;
}

const TEXTS = {
  library: {
    name: 'Library',
    heading: 'Archive',
    empty: 'No notes yet.',
    dialogName: 'Delete note',
    description: 'This moves the note to the recycle bin.',
    confirm: 'Delete',
  },
  recycle: {
    name: 'Recycle bin',
    heading: 'Recycle bin',
    empty: 'Recycle bin is empty.',
    dialogName: 'Delete note permanently',
    description: 'This permanently removes the note and everything written in it.',
    confirm: 'Delete forever',
  },
} as const;

/** The button that stands for a row when moving with the arrow keys. */
const ROW_TARGET = '.library-row-target';

export function LibraryView({ mode, notes, now = Date.now, onOpen, onRestore, onTrash, onDestroy }: LibraryViewProps) {
  const texts = TEXTS[mode];
  const [query, setQuery] = useState('');
  const [confirming, setConfirming] = useState<ZestNote | null>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const returnFocus = useRef<HTMLElement | null>(null);

  useLayoutEffect(() => {
    searchRef.current?.focus();
  }, [mode]);

  const groups = groupNotesByAge(filterNotes(notes, query), now());

  const rowTargets = () => [...(listRef.current?.querySelectorAll<HTMLElement>(ROW_TARGET) ?? [])];

  const onSearchKey = (event: TargetedKeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Escape' && query !== '') {
      // Only a non-empty search swallows Escape; otherwise it stays free for leaving the pane.
      event.preventDefault();
      event.stopPropagation();
      setQuery('');
    } else if (event.key === 'ArrowDown') {
      const first = rowTargets()[0];
      if (first) {
        event.preventDefault();
        first.focus();
      }
    }
  };

  const onListKey = (event: TargetedKeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    const row = (event.target as HTMLElement).closest('.library-row');
    if (!row) return;
    const targets = rowTargets();
    const index = targets.findIndex((target) => row.contains(target));
    if (index < 0) return;
    event.preventDefault();
    const next = index + (event.key === 'ArrowDown' ? 1 : -1);
    if (next < 0) searchRef.current?.focus();
    else targets[Math.min(next, targets.length - 1)]!.focus();
  };

  const askDelete = (note: ZestNote, trigger: HTMLElement) => {
    returnFocus.current = trigger;
    setConfirming(note);
  };

  const closeDialog = (confirmed: boolean) => {
    const note = confirming;
    setConfirming(null);
    if (confirmed && note) {
      if (mode === 'library') onTrash(note);
      else onDestroy(note);
    }
    // The deleted row is about to disappear, so the search field is the stable place to land.
    if (confirmed) returnFocus.current = null;
  };

  // Focus moves once the dialog is gone and the list is no longer inert.
  useEffect(() => {
    if (confirming) return;
    const back = returnFocus.current;
    returnFocus.current = null;
    if (back?.isConnected) back.focus();
    else if (back !== null || document.activeElement === document.body) searchRef.current?.focus();
  }, [confirming]);

  const emptyText = notes.length > 0 ? 'No notes match.' : texts.empty;

  return (
    <section class={`library library-${mode}`} aria-label={texts.name}>
      <div class="library-content" inert={confirming !== null}>
        <header class="library-header">
          <h2 class="library-heading">{texts.heading}</h2>
          <input
            ref={searchRef}
            class="library-search"
            type="search"
            placeholder="Search notes"
            aria-label="Search notes"
            spellcheck={false}
            autoComplete="off"
            value={query}
            onInput={(event) => setQuery(event.currentTarget.value)}
            onKeyDown={onSearchKey}
          />
        </header>
        <div class="library-list" ref={listRef} onKeyDown={onListKey}>
          {groups.length === 0 ? (
            <div class="library-empty">
              <p>{emptyText}</p>
              <EmptyArtwork mode={mode} />
            </div>
          ) : (
            groups.map((group) => (
              <section class="library-group" key={group.name} aria-label={group.name}>
                <h3 class="library-group-heading">{group.name}</h3>
                <ul class="library-rows">
                  {group.notes.map((note) => {
                    const title = noteTitle(note);
                    return (
                      <li class="library-row" key={note.id}>
                        {mode === 'library' ? (
                          <button
                            type="button"
                            class="library-row-open library-row-target"
                            aria-label={`Open ${title}`}
                            onClick={() => onOpen(note)}
                          >
                            <span class="library-row-title">{title}</span>
                          </button>
                        ) : (
                          <span class="library-row-title">{title}</span>
                        )}
                        <span class="library-row-buttons">
                          {mode === 'recycle' && (
                            <button
                              type="button"
                              class="library-restore library-row-target"
                              aria-label={`Restore ${title}`}
                              onClick={() => onRestore(note)}
                            >
                              Restore
                            </button>
                          )}
                          <button
                            type="button"
                            class="library-delete"
                            aria-label={`Delete ${title}`}
                            onClick={(event) => askDelete(note, event.currentTarget)}
                          >
                            Delete
                          </button>
                        </span>
                      </li>
                    );
                  })}
                </ul>
              </section>
            ))
          )}
        </div>
      </div>
      {confirming && (
        <ConfirmDialog
          name={texts.dialogName}
          heading={`Delete "${noteTitle(confirming)}"?`}
          description={texts.description}
          confirmLabel={texts.confirm}
          // A permanent delete starts on the safe button; a move to the recycle bin can be undone.
          focusCancel={mode === 'recycle'}
          onCancel={() => closeDialog(false)}
          onConfirm={() => closeDialog(true)}
        />
      )}
    </section>
  );
}

function EmptyArtwork({ mode }: { mode: LibraryMode }) {
  return (
    <svg class="library-empty-art" viewBox="0 0 64 64" width="64" height="64" aria-hidden="true">
      {mode === 'library' ? (
        <g fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round">
          <rect x="10" y="14" width="44" height="10" rx="2" />
          <path d="M14 24v24a2 2 0 0 0 2 2h32a2 2 0 0 0 2-2V24" />
          <path d="M26 32h12" stroke-linecap="round" />
        </g>
      ) : (
        <g fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round" stroke-linecap="round">
          <path d="M14 18h36M26 18v-4h12v4" />
          <path d="M18 18l2.5 30a2 2 0 0 0 2 1.8h19a2 2 0 0 0 2-1.8L46 18" />
          <path d="M28 26v16M36 26v16" />
        </g>
      )}
    </svg>
  );
}
