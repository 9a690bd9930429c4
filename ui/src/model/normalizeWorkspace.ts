import { normalizeHighlights } from './highlights';
import { newTabId } from './tabId';
import { UNTITLED_TAB, type ZestTab, type ZestWorkspace } from './workspace';

/** One empty untitled tab, active. */
export function freshWorkspace(): ZestWorkspace {
  const tab: ZestTab = { id: newTabId(), title: UNTITLED_TAB, document: '', highlights: [] };
  return { tabs: [tab], activeTabId: tab.id };
}

export function normalizeTitle(title: string): string {
  return title.trim() || UNTITLED_TAB;
}

/**
 * All or nothing: a workspace with any structural defect is replaced whole by a fresh one,
 * because half a workspace (a tab missing, an order changed) would be silently saved back
 * over the stored one. Malformed highlight marks alone are dropped, keeping their tab.
 */
export function normalizeWorkspace(value: unknown): ZestWorkspace {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return freshWorkspace();
  const { tabs, activeTabId } = value as Record<string, unknown>;
  if (!Array.isArray(tabs) || tabs.length === 0) return freshWorkspace();

  const seen = new Set<string>();
  const kept: ZestTab[] = [];
  for (const entry of tabs) {
    if (typeof entry !== 'object' || entry === null || Array.isArray(entry)) return freshWorkspace();
    const { id, title, document, highlights } = entry as Record<string, unknown>;
    if (typeof id !== 'string' || id.length === 0 || seen.has(id)) return freshWorkspace();
    if (typeof title !== 'string' || typeof document !== 'string') return freshWorkspace();
    seen.add(id);
    kept.push({
      id,
      title: normalizeTitle(title),
      document,
      highlights: normalizeHighlights(highlights, document.length),
    });
  }

  const active = typeof activeTabId === 'string' && seen.has(activeTabId) ? activeTabId : kept[0]!.id;
  return { tabs: kept, activeTabId: active };
}

/**
 * The rows a `get_workspace` or `get_notes` answer names in `repairedHighlights`: rows whose
 * stored highlights could not be read and were dropped so that their text still loads. Each
 * row is named by its id where the answer gives one ('' where it names none); anything that is
 * not a list names no row.
 */
export function repairedRows(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  const rows: string[] = [];
  for (const entry of value) {
    if (entry === null || entry === undefined) continue;
    if (typeof entry === 'string') rows.push(entry);
    else if (typeof entry === 'object' && typeof (entry as { id?: unknown }).id === 'string') {
      rows.push((entry as { id: string }).id);
    } else rows.push('');
  }
  return rows;
}
