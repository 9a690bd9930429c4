import type { TargetedKeyboardEvent, TargetedPointerEvent } from 'preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';

export interface StripTab {
  id: string;
  title: string;
}

export interface TabStripProps {
  tabs: readonly StripTab[];
  activeId: string;
  /** No tab is drawn active while another pane fills the main area. */
  inactive: boolean;
  onActivate(id: string): void;
  onClose(id: string): void;
  onRename(id: string, title: string): void;
  onReorder(ids: string[]): void;
}

/** Every tab is this wide; reordering works in whole slots of it. */
export const TAB_WIDTH = 120;
const SCROLL_LEAD = 12;
const SCROLL_TRAIL = 20;
/** Pointer travel that turns a press into a drag rather than a click. */
const DRAG_THRESHOLD = 4;
const PRIMARY_BUTTON = 0;
const MIDDLE_BUTTON = 1;

interface Drag {
  id: string;
  pointerId: number;
  startX: number;
  fromIndex: number;
  offset: number;
  moving: boolean;
}

/** The order after moving the tab at `from` to slot `to`. */
export function moveTab(ids: readonly string[], from: number, to: number): string[] {
  const order = [...ids];
  const [moved] = order.splice(from, 1);
  order.splice(Math.max(0, Math.min(order.length, to)), 0, moved!);
  return order;
}

export function TabStrip({ tabs, activeId, inactive, onActivate, onClose, onRename, onReorder }: TabStripProps) {
  const stripRef = useRef<HTMLDivElement>(null);
  const [editing, setEditing] = useState<string | null>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const ids = tabs.map((t) => t.id);

  // Keeps the active tab in view whenever it changes.
  useLayoutEffect(() => {
    const strip = stripRef.current;
    const index = ids.indexOf(activeId);
    if (!strip || index < 0) return;
    const left = index * TAB_WIDTH;
    const right = left + TAB_WIDTH;
    if (left - SCROLL_LEAD < strip.scrollLeft) strip.scrollLeft = Math.max(0, left - SCROLL_LEAD);
    else if (right + SCROLL_TRAIL > strip.scrollLeft + strip.clientWidth)
      strip.scrollLeft = right + SCROLL_TRAIL - strip.clientWidth;
  }, [activeId, tabs.length]);

  const focusTab = (id: string) =>
    stripRef.current?.querySelector<HTMLElement>(`[data-tab-id="${CSS.escape(id)}"]`)?.focus();

  const onWheel = (event: WheelEvent) => {
    const strip = stripRef.current;
    if (!strip || strip.scrollWidth <= strip.clientWidth) return;
    const delta = Math.abs(event.deltaX) > Math.abs(event.deltaY) ? event.deltaX : event.deltaY;
    strip.scrollLeft += delta;
    event.preventDefault();
  };

  const onKeyDown = (id: string) => (event: TargetedKeyboardEvent<HTMLElement>) => {
    if (editing === id) return;
    const index = ids.indexOf(id);
    if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
    const step = event.key === 'ArrowLeft' ? -1 : 1;
    event.preventDefault();
    if (event.altKey) {
      const to = index + step;
      if (to < 0 || to >= ids.length) return;
      onReorder(moveTab(ids, index, to));
      requestAnimationFrame(() => focusTab(id));
      return;
    }
    const next = ids[(index + step + ids.length) % ids.length]!;
    onActivate(next);
    requestAnimationFrame(() => focusTab(next));
  };

  const onPointerDown = (id: string) => (event: TargetedPointerEvent<HTMLElement>) => {
    if (editing === id) return;
    if (event.button === MIDDLE_BUTTON) {
      event.preventDefault();
      onClose(id);
      return;
    }
    if (event.button !== PRIMARY_BUTTON || (event.target as Element).closest('.tab-close')) return;
    event.currentTarget.setPointerCapture(event.pointerId);
    setDrag({
      id,
      pointerId: event.pointerId,
      startX: event.clientX,
      fromIndex: ids.indexOf(id),
      offset: 0,
      moving: false,
    });
  };

  const onPointerMove = (event: TargetedPointerEvent<HTMLElement>) => {
    if (drag?.pointerId !== event.pointerId) return;
    const raw = event.clientX - drag.startX;
    if (!drag.moving && Math.abs(raw) < DRAG_THRESHOLD) return;
    // A dragged tab stays between the strip's start and one slot past its last tab.
    const min = -drag.fromIndex * TAB_WIDTH;
    const max = (ids.length - 1 - drag.fromIndex) * TAB_WIDTH;
    setDrag({ ...drag, moving: true, offset: Math.max(min, Math.min(max, raw)) });
  };

  const endDrag = (event: TargetedPointerEvent<HTMLElement>) => {
    if (drag?.pointerId !== event.pointerId) return;
    setDrag(null);
    if (!drag.moving) return;
    const to = drag.fromIndex + Math.round(drag.offset / TAB_WIDTH);
    if (to !== drag.fromIndex) onReorder(moveTab(ids, drag.fromIndex, to));
  };

  return (
    <div class="tab-strip" ref={stripRef} role="tablist" aria-label="Zest tabs" onWheel={onWheel}>
      {tabs.map((tab, index) => {
        const active = !inactive && tab.id === activeId;
        const dragging = drag?.moving && drag.id === tab.id;
        let shift = 0;
        if (drag?.moving && !dragging) {
          // Tabs between the dragged tab's old and new slot make room for it.
          const to = drag.fromIndex + Math.round(drag.offset / TAB_WIDTH);
          if (drag.fromIndex < index && index <= to) shift = -TAB_WIDTH;
          if (to <= index && index < drag.fromIndex) shift = TAB_WIDTH;
        }
        const offset = dragging ? drag.offset : shift;
        return (
          <div
            key={tab.id}
            role="tab"
            class={`tab${active ? ' tab-active' : ''}${dragging ? ' tab-dragging' : ''}`}
            data-tab-id={tab.id}
            aria-selected={active}
            aria-controls="zest-editor-panel"
            tabIndex={tab.id === activeId ? 0 : -1}
            style={offset ? { transform: `translateX(${offset}px)` } : undefined}
            title={tab.title}
            onPointerDown={onPointerDown(tab.id)}
            onPointerMove={onPointerMove}
            onPointerUp={endDrag}
            onPointerCancel={endDrag}
            onClick={() => !drag?.moving && editing !== tab.id && onActivate(tab.id)}
            onDblClick={() => setEditing(tab.id)}
            onKeyDown={onKeyDown(tab.id)}
          >
            {editing === tab.id ? (
              <RenameField
                title={tab.title}
                onDone={(title) => {
                  setEditing(null);
                  if (title !== null) onRename(tab.id, title);
                  requestAnimationFrame(() => focusTab(tab.id));
                }}
              />
            ) : (
              <span class="tab-title">{tab.title}</span>
            )}
            <button
              type="button"
              class="tab-close"
              aria-label={`Close ${tab.title}`}
              tabIndex={-1}
              onClick={(event) => {
                event.stopPropagation();
                onClose(tab.id);
              }}
            >
              <svg viewBox="0 0 10 10" aria-hidden="true">
                <path d="M2.5 2.5l5 5M7.5 2.5l-5 5" />
              </svg>
            </button>
          </div>
        );
      })}
    </div>
  );
}

function RenameField({ title, onDone }: { title: string; onDone(title: string | null): void }) {
  const inputRef = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  useLayoutEffect(() => {
    inputRef.current?.focus();
    inputRef.current?.select();
  }, []);
  // Enter and blur both end the edit; only the first of them counts.
  const finish = (value: string | null) => {
    if (done.current) return;
    done.current = true;
    onDone(value);
  };
  return (
    <input
      ref={inputRef}
      class="tab-rename"
      aria-label={`Rename ${title}`}
      defaultValue={title}
      spellcheck={false}
      onPointerDown={(e) => e.stopPropagation()}
      onClick={(e) => e.stopPropagation()}
      onDblClick={(e) => e.stopPropagation()}
      onKeyDown={(event) => {
        event.stopPropagation();
        if (event.key === 'Enter') finish(event.currentTarget.value);
        else if (event.key === 'Escape') finish(null);
      }}
      onBlur={(event) => finish(event.currentTarget.value)}
    />
  );
}
