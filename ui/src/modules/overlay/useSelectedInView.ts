import { useLayoutEffect } from 'preact/hooks';

/** Keeps an overlay list's selected option in view as the arrows or the search move it. */
export function useSelectedInView(
  listRef: { readonly current: HTMLElement | null },
  index: number,
  query: string,
): void {
  useLayoutEffect(() => {
    listRef.current?.querySelector<HTMLElement>('[aria-selected="true"]')?.scrollIntoView({ block: 'nearest' });
  }, [listRef, index, query]);
}
