import type { ZestNote } from '../../model/notes';

export const UNTITLED_NOTE = 'untitled';

export function noteTitle(note: Pick<ZestNote, 'title'>): string {
  return note.title.trim() === '' ? UNTITLED_NOTE : note.title;
}

/** Case-insensitive match on title or text; a blank query matches everything. */
export function filterNotes(notes: readonly ZestNote[], query: string): ZestNote[] {
  const needle = query.trim().toLowerCase();
  if (needle === '') return [...notes];
  return notes.filter(
    (note) => note.title.toLowerCase().includes(needle) || note.document.toLowerCase().includes(needle),
  );
}

export type NoteAgeGroupName = 'Today' | 'Yesterday' | 'Older';

export interface NoteAgeGroup {
  name: NoteAgeGroupName;
  notes: ZestNote[];
}

const DAY_MS = 86_400_000;

/** When the note last moved: its deletion when it has one, else its last update; 0 when unreadable. */
export function noteTime(note: ZestNote): number {
  const time = Date.parse(note.deletedAt ?? note.updatedAt);
  return Number.isNaN(time) ? 0 : time;
}

/**
 * Newest first, split at the local midnight that began today and 24 hours before it. Notes
 * of equal time keep their order. Empty groups are left out.
 */
export function groupNotesByAge(notes: readonly ZestNote[], now: number = Date.now()): NoteAgeGroup[] {
  const midnight = new Date(now);
  midnight.setHours(0, 0, 0, 0);
  const today = midnight.getTime();
  const yesterday = today - DAY_MS;

  const timed = notes.map((note, index) => ({ note, index, time: noteTime(note) }));
  timed.sort((a, b) => b.time - a.time || a.index - b.index);

  const groups: NoteAgeGroup[] = [
    { name: 'Today', notes: [] },
    { name: 'Yesterday', notes: [] },
    { name: 'Older', notes: [] },
  ];
  for (const { note, time } of timed) {
    const group = time >= today ? 0 : time >= yesterday ? 1 : 2;
    groups[group]!.notes.push(note);
  }
  return groups.filter((group) => group.notes.length > 0);
}

export interface LibraryLists {
  /** Live notes that are not open as a tab. */
  library: ZestNote[];
  /** Notes with a deletion time. */
  recycle: ZestNote[];
}

/** Both lists keep the store's order; a repeated id counts once, as its first note. */
export function splitLibraryNotes(notes: readonly ZestNote[], openTabIds: Iterable<string>): LibraryLists {
  const open = new Set(openTabIds);
  const seen = new Set<string>();
  const lists: LibraryLists = { library: [], recycle: [] };
  for (const note of notes) {
    if (seen.has(note.id)) continue;
    seen.add(note.id);
    if (note.deletedAt !== null) lists.recycle.push(note);
    else if (!open.has(note.id)) lists.library.push(note);
  }
  return lists;
}
