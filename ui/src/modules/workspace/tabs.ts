import type { HighlightMark } from '../../model/highlights';
import { newTabId } from '../../model/tabId';
import { UNTITLED_TAB, type ZestTab, type ZestWorkspace } from '../../model/workspace';

/** Same length and, position by position, the same `from`, `to` and `className`. */
export function highlightsEqual(a: readonly HighlightMark[], b: readonly HighlightMark[]): boolean {
  if (a.length !== b.length) return false;
  return a.every((mark, i) => mark.from === b[i]!.from && mark.to === b[i]!.to && mark.className === b[i]!.className);
}

/** Whether a tab is still exactly what it was when a snapshot of it was taken. */
export function sameTabSnapshot(a: ZestTab, b: ZestTab): boolean {
  return (
    a.id === b.id && a.title === b.title && a.document === b.document && highlightsEqual(a.highlights, b.highlights)
  );
}

export function emptyTab(): ZestTab {
  return { id: newTabId(), title: UNTITLED_TAB, document: '', highlights: [] };
}

/**
 * The workspace without the tab. The last tab gives way to a new empty one; a removed active
 * tab hands over to the tab that followed it, or to the one before when it was the last.
 */
export function withoutTab(workspace: ZestWorkspace, id: string): ZestWorkspace {
  const index = workspace.tabs.findIndex((tab) => tab.id === id);
  if (index < 0) return workspace;
  if (workspace.tabs.length === 1) {
    const tab = emptyTab();
    return { tabs: [tab], activeTabId: tab.id };
  }
  const tabs = workspace.tabs.filter((tab) => tab.id !== id);
  if (workspace.activeTabId !== id) return { tabs, activeTabId: workspace.activeTabId };
  return { tabs, activeTabId: tabs[Math.min(index, tabs.length - 1)]!.id };
}

/**
 * The tabs in the given order, or null unless the known ids of the list name every tab
 * exactly once.
 */
export function reorderedTabs(workspace: ZestWorkspace, ids: readonly string[]): ZestTab[] | null {
  const byId = new Map(workspace.tabs.map((tab) => [tab.id, tab]));
  const known = ids.filter((id) => byId.has(id));
  if (known.length !== workspace.tabs.length || new Set(known).size !== known.length) return null;
  return known.map((id) => byId.get(id)!);
}
