export type { ZestNote } from './notes';
export { normalizeNotes } from './notes';
