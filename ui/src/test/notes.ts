import type { ZestNote } from '../model/notes';

/** A live note as stored, with the given members replaced (any value, for malformed input). */
export function rawNote(id: string, extra: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    id,
    title: `title ${id}`,
    document: `text ${id}`,
    highlights: [],
    updatedAt: '2025-01-31T09:15:00.000Z',
    deletedAt: null,
    purgeAt: null,
    ...extra,
  };
}

export const testNote = (id: string, extra: Partial<ZestNote> = {}): ZestNote =>
  rawNote(id, extra) as unknown as ZestNote;
