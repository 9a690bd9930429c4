import { normalizeHighlights, type HighlightMark } from './highlights';

/**
 * A library note: a closed tab's content plus library times. Times are ISO 8601 UTC strings
 * with milliseconds; `updatedAt` is "" when unknown; `deletedAt` and `purgeAt` are null for
 * a live note and both set for a note in the recycle bin.
 */
export interface ZestNote {
  id: string;
  title: string;
  document: string;
  highlights: HighlightMark[];
  updatedAt: string;
  deletedAt: string | null;
  purgeAt: string | null;
}

/**
 * Drops malformed notes one by one (unlike the workspace, one bad note must not cost the
 * user the whole library). A repeated id keeps the first note, because the native core
 * refuses a list with duplicate ids.
 */
export function normalizeNotes(value: unknown): ZestNote[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  const notes: ZestNote[] = [];
  for (const entry of value) {
    if (typeof entry !== 'object' || entry === null || Array.isArray(entry)) continue;
    const { id, title, document, highlights, updatedAt, deletedAt, purgeAt } = entry as Record<string, unknown>;
    if (typeof id !== 'string' || id.length === 0 || seen.has(id)) continue;
    if (typeof title !== 'string' || typeof document !== 'string') continue;
    seen.add(id);
    notes.push({
      id,
      title,
      document,
      highlights: normalizeHighlights(highlights, document.length),
      updatedAt: typeof updatedAt === 'string' ? updatedAt : '',
      deletedAt: typeof deletedAt === 'string' ? deletedAt : null,
      purgeAt: typeof purgeAt === 'string' ? purgeAt : null,
    });
  }
  return notes;
}

/** How long a note stays in the recycle bin: 30 days. */
export const LIBRARY_RETENTION = 2_592_000_000;

/** What a tab contributes to a note; the library adds the times. */
export interface NoteInput {
  id: string;
  title: string;
  document: string;
  highlights: HighlightMark[];
  updatedAt: string;
}

export const isoTime = (ms: number): string => new Date(ms).toISOString();

/**
 * The note a closing tab leaves behind, or null when there is nothing worth keeping (only
 * white space and no marks).
 */
export function noteFromClosingTab(
  tab: { id: string; title: string; document: string; highlights: HighlightMark[] },
  now: number,
): ZestNote | null {
  if (tab.document.trim() === '' && tab.highlights.length === 0) return null;
  return {
    id: tab.id,
    title: tab.title,
    document: tab.document,
    highlights: tab.highlights.map((mark) => ({ ...mark })),
    updatedAt: isoTime(now),
    deletedAt: null,
    purgeAt: null,
  };
}

/** Whether the note's recycle-bin time is up; an unreadable `purgeAt` never expires. */
export function isExpired(note: ZestNote, now: number): boolean {
  if (note.purgeAt === null) return false;
  const purgeAt = Date.parse(note.purgeAt);
  return !Number.isNaN(purgeAt) && purgeAt <= now;
}

export function copyNote(note: ZestNote): ZestNote {
  return { ...note, highlights: note.highlights.map((mark) => ({ ...mark })) };
}
