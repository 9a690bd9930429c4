export type { HighlightMark } from './highlights';
export { MAX_HIGHLIGHT_OFFSET, normalizeHighlights } from './highlights';
