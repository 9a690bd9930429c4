/*
 * The page's copy of the notes. Storage holds one list and every write replaces it whole, so
 * the store keeps the list in memory, serializes every change, and sends the complete list
 * after each one. Recycle-bin expiry has no timer: expired notes are dropped whenever the list
 * is loaded or read, and the next write removes them from storage too.
 */
import { normalizeHighlights } from '../../model/highlights';
import type { WorkspaceSlice } from '../../platform/workspaceSlice';
import {
  LIBRARY_RETENTION,
  copyNote,
  isExpired,
  isoTime,
  normalizeNotes,
  type NoteInput,
  type ZestNote,
} from '../../model/notes';

export type PersistenceKind = 'workspace' | 'library';

/** Told whenever a load or write of one kind of local data fails or succeeds. */
export interface PersistenceReporter {
  onFailure?(kind: PersistenceKind, error: unknown): void;
  onSuccess?(kind: PersistenceKind): void;
}

export interface LocalNotesOptions extends PersistenceReporter {
  now?: () => number;
}

export interface LocalNotes {
  /** Copies of all notes in their order. */
  list(): Promise<ZestNote[]>;
  /** Stores the note as live, replacing one with the same id or adding it at the end. */
  upsert(note: NoteInput): Promise<void>;
  /** Moves the note to the recycle bin, taking its given title, text and marks. */
  trash(note: Pick<ZestNote, 'id' | 'title' | 'document' | 'highlights'>): Promise<void>;
  destroy(id: string): Promise<void>;
  /** Loads if never loaded, else writes the list that last failed again; answers the notes. */
  retry(): Promise<ZestNote[]>;
  /** Writes the list back as read: rows the core could read only in part are then stored whole. */
  rewrite(): Promise<void>;
  /** Resolves once no operation is queued or running. */
  waitForIdle(): Promise<void>;
  /** Adds a reporter; answers its removal. */
  observe(reporter: PersistenceReporter): () => void;
}

export const LOCAL_SAVE_FAILED = 'Local save failed';

export function createLocalNotes(
  slice: Pick<WorkspaceSlice, 'getNotes' | 'setNotes'>,
  options: LocalNotesOptions = {},
): LocalNotes {
  const now = options.now ?? Date.now;
  const reporters = new Set<PersistenceReporter>([options]);
  let notes: ZestNote[] | null = null;
  let failedList: ZestNote[] | null = null;
  let tail: Promise<unknown> = Promise.resolve();
  let queued = 0;

  const failure = (error: unknown) => {
    for (const reporter of [...reporters]) reporter.onFailure?.('library', error);
  };
  const success = () => {
    for (const reporter of [...reporters]) reporter.onSuccess?.('library');
  };

  const purge = (list: ZestNote[]) => {
    const at = now();
    return list.filter((note) => !isExpired(note, at));
  };

  const load = async (): Promise<ZestNote[]> => {
    if (notes) return notes;
    try {
      notes = purge(normalizeNotes(await slice.getNotes()));
    } catch (error) {
      failure(error);
      throw error;
    }
    success();
    return notes;
  };

  const snapshot = (): ZestNote[] => {
    notes = purge(notes ?? []);
    return notes.map(copyNote);
  };

  const write = async (list: ZestNote[] = snapshot()) => {
    try {
      if (!(await slice.setNotes(list))) throw new Error(LOCAL_SAVE_FAILED);
    } catch (error) {
      failedList = list;
      failure(error);
      throw error;
    }
    failedList = null;
    success();
  };

  /** Runs after everything queued before it, whether that succeeded or not. */
  const enqueue = <T>(operation: () => Promise<T>): Promise<T> => {
    queued += 1;
    const result = tail.then(operation, operation);
    tail = result.then(
      () => (queued -= 1),
      () => (queued -= 1),
    );
    return result;
  };

  const put = (note: ZestNote) => {
    const list = notes!;
    const index = list.findIndex((n) => n.id === note.id);
    if (index >= 0) list[index] = note;
    else list.push(note);
  };

  return {
    list: () =>
      enqueue(async () => {
        await load();
        return snapshot();
      }),

    upsert: (input) =>
      enqueue(async () => {
        await load();
        put({
          id: input.id,
          title: input.title,
          document: input.document,
          highlights: normalizeHighlights(input.highlights, input.document.length),
          updatedAt: input.updatedAt,
          deletedAt: null,
          purgeAt: null,
        });
        await write();
      }),

    trash: (input) =>
      enqueue(async () => {
        await load();
        const at = now();
        // Every field is set here, so a stored note with this id keeps only its place.
        put({
          id: input.id,
          title: input.title,
          document: input.document,
          highlights: normalizeHighlights(input.highlights, input.document.length),
          updatedAt: isoTime(at),
          deletedAt: isoTime(at),
          purgeAt: isoTime(at + LIBRARY_RETENTION),
        });
        await write();
      }),

    destroy: (id) =>
      enqueue(async () => {
        await load();
        notes = notes!.filter((n) => n.id !== id);
        await write();
      }),

    retry: () =>
      enqueue(async () => {
        if (!notes) {
          await load();
          return snapshot();
        }
        if (failedList) await write(failedList);
        return snapshot();
      }),

    rewrite: () =>
      enqueue(async () => {
        await load();
        await write();
      }),

    async waitForIdle() {
      // An operation queued by a callback of the last one lands within a micro-task; wait it out.
      for (;;) {
        while (queued > 0) await tail;
        await Promise.resolve();
        if (queued === 0) return;
      }
    },

    observe(reporter) {
      reporters.add(reporter);
      return () => reporters.delete(reporter);
    },
  };
}
