import type { TargetedKeyboardEvent, TargetedWheelEvent } from 'preact';
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useReducer,
  useRef,
  useState,
  useSyncExternalStore,
} from 'preact/compat';
import { Avatar } from './Avatar';
import {
  WHEEL_IDLE,
  type WheelState,
  keyTarget,
  neighbourCount,
  nextActiveId,
  relativeTime,
  visibleRange,
  wheelScrolledText,
  wheelStep,
} from './carousel';
import type { LiveSendItem, LiveSendRuntime } from './types';
import './liveSend.css';

export interface LiveSendPaneProps {
  runtime: LiveSendRuntime;
  /** The clipboard; rejects when the text could not be copied. */
  copyText(text: string): Promise<void>;
  /** The clock the card ages are read against. */
  now?: () => number;
}

/** How long "Copy" shows its check mark. */
export const COPIED_MS = 1_500;
/** Card ages are in whole minutes at best; this keeps them from going stale on screen. */
const CLOCK_TICK_MS = 30_000;

export const senderName = (item: LiveSendItem): string =>
  item.fromUsername.trim() || item.fromName.trim() || item.fromZestId;

/** Text fields and the like keep their own use of the arrows, Home and End. */
const CONTROL = 'input, textarea, select, [contenteditable]:not([contenteditable="false"])';
const CARD_TEXT = '.live-send-card-text';

const overflows = (element: Element) => element.scrollHeight > element.clientHeight;

function canScrollToward(element: Element, deltaY: number): boolean {
  if (deltaY > 0) return element.scrollTop + element.clientHeight < element.scrollHeight - 1;
  if (deltaY < 0) return element.scrollTop > 0;
  return false;
}

function useNeighbours(): number {
  const read = () => neighbourCount(window.innerWidth, window.innerHeight);
  const [count, setCount] = useState(read);
  useEffect(() => {
    const update = () => setCount(read());
    window.addEventListener('resize', update);
    return () => window.removeEventListener('resize', update);
  }, []);
  return count;
}

type FocusRequest = { to: 'card' | 'rail' } | { to: 'after-removal'; ids: readonly string[] } | null;

/** The scratchpad of received texts: one active card among its neighbours, and a rail of all of them. */
export function LiveSendPane({ runtime, copyText, now = Date.now }: LiveSendPaneProps) {
  const subscribe = useCallback((listener: () => void) => runtime.subscribe(listener), [runtime]);
  const snapshot = useSyncExternalStore(subscribe, () => runtime.getSnapshot());
  const items = snapshot.paneItems;
  const [, rerender] = useReducer((n: number) => n + 1, 0);

  // The active card is worked out from how the list changed since the last render, so it is
  // right in the very render that shows the change.
  const active = useRef<{ items: readonly LiveSendItem[]; id: string | null }>({ items: [], id: null });
  if (active.current.items !== items) {
    active.current = { items, id: nextActiveId(active.current.items, items, active.current.id) };
  }
  const activeIndex = items.findIndex((item) => item.id === active.current.id);

  const neighbours = useNeighbours();
  const { start, end } = visibleRange(items.length, activeIndex, neighbours);
  const time = now();

  const [copied, setCopied] = useState<{ id: string; ok: boolean } | null>(null);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const wheel = useRef<WheelState>(WHEEL_IDLE);
  const focusRequest = useRef<FocusRequest>(null);
  const stageRef = useRef<HTMLDivElement>(null);
  const railRef = useRef<HTMLOListElement>(null);
  const emptyRef = useRef<HTMLHeadingElement>(null);

  useEffect(() => {
    const timer = setInterval(rerender, CLOCK_TICK_MS);
    return () => {
      clearInterval(timer);
      clearTimeout(copiedTimer.current);
    };
  }, []);

  const activeCard = () => stageRef.current?.querySelector<HTMLElement>('.live-send-card-active') ?? null;
  const activeEntry = () => railRef.current?.querySelector<HTMLElement>('[aria-current="true"]') ?? null;

  const activate = (index: number, focus: 'card' | 'rail' | null) => {
    const item = items[index];
    if (!item || item.id === active.current.id) return;
    active.current = { items, id: item.id };
    if (focus) focusRequest.current = { to: focus };
    rerender(0);
  };

  // Opening the pane puts the keyboard on it.
  useLayoutEffect(() => {
    (activeCard() ?? emptyRef.current)?.focus();
  }, []);

  useLayoutEffect(() => {
    const request = focusRequest.current;
    if (request === null) return;
    if (request.to === 'after-removal') {
      // Waits for the store to drop the card; the runtime may publish after this render.
      if (request.ids.some((id) => items.some((item) => item.id === id))) return;
      focusRequest.current = null;
      (activeCard() ?? emptyRef.current)?.focus();
      return;
    }
    focusRequest.current = null;
    (request.to === 'rail' ? activeEntry() : activeCard())?.focus();
  });

  // The rail keeps the active entry in sight. A card that left the carousel's window took the
  // focus with it; the new active card gets it.
  useLayoutEffect(() => {
    activeEntry()?.scrollIntoView({ block: 'nearest' });
    const focused = document.activeElement;
    if (focused === document.body || (focused instanceof Node && !focused.isConnected)) activeCard()?.focus();
  }, [active.current.id]);

  const dismiss = (item: LiveSendItem) => {
    focusRequest.current = { to: 'after-removal', ids: [item.id] };
    runtime.dismiss(item.id);
  };
  const clearAll = () => {
    focusRequest.current = { to: 'after-removal', ids: items.map((item) => item.id) };
    runtime.clear();
  };

  const copy = (item: LiveSendItem) => {
    clearTimeout(copiedTimer.current);
    setCopied(null);
    copyText(item.text).then(
      () => {
        setCopied({ id: item.id, ok: true });
        copiedTimer.current = setTimeout(() => setCopied(null), COPIED_MS);
      },
      () => setCopied({ id: item.id, ok: false }),
    );
  };

  const onKeyDown = (event: TargetedKeyboardEvent<HTMLElement>) => {
    if (event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    const target = event.target instanceof Element ? event.target : null;
    if (target?.closest(CONTROL)) return;
    const text = target?.closest(CARD_TEXT);
    if (text && overflows(text)) return;
    const next = keyTarget(event.key, activeIndex, items.length);
    if (next === null) return;
    event.preventDefault();
    activate(next, target?.closest('.live-send-rail') ? 'rail' : 'card');
  };

  const onWheel = (event: TargetedWheelEvent<HTMLDivElement>) => {
    if (event.ctrlKey || event.deltaY === 0) return;
    const at = performance.now();
    const text = event.target instanceof Element ? event.target.closest(CARD_TEXT) : null;
    if (text && canScrollToward(text, event.deltaY)) {
      wheel.current = wheelScrolledText(at);
      return;
    }
    event.preventDefault();
    const step = wheelStep(wheel.current, {
      deltaY: event.deltaY,
      deltaMode: event.deltaMode,
      now: at,
      pageHeight: event.currentTarget.clientHeight,
    });
    wheel.current = step.state;
    if (step.move !== 0) activate(Math.min(items.length - 1, Math.max(0, activeIndex + step.move)), null);
  };

  return (
    // Focusable, so that a click on the pane's background keeps its keys working.
    <section class="live-send-pane" aria-label="Live Send" tabIndex={-1} onKeyDown={onKeyDown}>
      <header class="live-send-pane-header">
        <h2 class="live-send-pane-title">Live Send</h2>
        {items.length > 0 && (
          <button type="button" class="live-send-button live-send-clear" onClick={clearAll}>
            Clear all
          </button>
        )}
      </header>
      {items.length === 0 ? (
        <div class="live-send-empty">
          <EmptyArtwork />
          <h3 class="live-send-empty-heading" tabIndex={-1} ref={emptyRef}>
            Nothing here yet.
          </h3>
          <p>When a contact sends you text, it lands here.</p>
          <p>Browse, copy, or dismiss it whenever you need.</p>
        </div>
      ) : (
        <div class="live-send-body">
          <div
            class="live-send-stage"
            ref={stageRef}
            style={{ '--live-send-neighbours': neighbours }}
            role="region"
            aria-roledescription="carousel"
            aria-label="Received messages"
            onWheel={onWheel}
          >
            {items.slice(start, end).map((item, i) => {
              const index = start + i;
              const offset = index - activeIndex;
              const name = senderName(item);
              const isActive = offset === 0;
              const copyState = copied?.id === item.id ? copied : null;
              return (
                <article
                  key={item.id}
                  class={`live-send-card ${isActive ? 'live-send-card-active' : 'live-send-card-neighbour'}`}
                  style={{ gridRow: String(neighbours + 1 + offset), '--live-send-distance': Math.abs(offset) }}
                  data-message-id={item.id}
                  tabIndex={isActive ? 0 : -1}
                  aria-label={`Message ${String(index + 1)} of ${String(items.length)} from ${name}`}
                  aria-current={isActive ? 'true' : undefined}
                  onClick={isActive ? undefined : () => activate(index, 'card')}
                >
                  <div class="live-send-card-header">
                    <Avatar username={name} zestId={item.fromZestId} source={runtime.paneAvatar(item)} />
                    <span class="live-send-card-name" dir="auto">
                      {name}
                    </span>
                    <time
                      class="live-send-card-time"
                      dateTime={new Date(item.receivedAt).toISOString()}
                      title={new Date(item.receivedAt).toLocaleString()}
                    >
                      {relativeTime(item.receivedAt, time)}
                    </time>
                    {isActive && (
                      <button
                        type="button"
                        class="live-send-icon-button live-send-dismiss"
                        aria-label={`Dismiss message from ${name}`}
                        title="Dismiss"
                        onClick={() => dismiss(item)}
                      >
                        <svg class="small-glyph" viewBox="0 0 10 10" aria-hidden="true">
                          <path d="M2.5 2.5l5 5M7.5 2.5l-5 5" />
                        </svg>
                      </button>
                    )}
                  </div>
                  {/* Always text, never markup: whatever a contact sends is shown exactly as sent. */}
                  <div class="live-send-card-text" dir="auto" tabIndex={isActive ? 0 : -1}>
                    {item.text}
                  </div>
                  {isActive && (
                    <div class="live-send-card-footer">
                      {copyState?.ok === false && (
                        <span class="live-send-copy-failed" role="alert">
                          Live Send text could not be copied.
                        </span>
                      )}
                      <button
                        type="button"
                        class={`live-send-button live-send-copy${copyState?.ok ? ' live-send-copy-done' : ''}`}
                        onClick={() => copy(item)}
                      >
                        {copyState?.ok ? <CheckIcon /> : <CopyIcon />}
                        {copyState?.ok ? 'Copied' : 'Copy'}
                      </button>
                    </div>
                  )}
                </article>
              );
            })}
          </div>
          <nav class="live-send-rail" aria-label="Live Send history">
            <ol ref={railRef}>
              {items.map((item, index) => {
                const name = senderName(item);
                const label = `Message ${String(index + 1)} of ${String(items.length)} from ${name}, received ${relativeTime(item.receivedAt, time)}`;
                const isActive = index === activeIndex;
                return (
                  <li key={item.id}>
                    <button
                      type="button"
                      class={`live-send-rail-entry${isActive ? ' live-send-rail-entry-active' : ''}`}
                      aria-label={label}
                      title={label}
                      aria-current={isActive ? 'true' : undefined}
                      // One stop on the Tab path; the arrows move along the rail from there.
                      tabIndex={isActive ? 0 : -1}
                      onClick={() => activate(index, 'rail')}
                    >
                      <Avatar username={name} zestId={item.fromZestId} source={runtime.paneAvatar(item)} />
                    </button>
                  </li>
                );
              })}
            </ol>
          </nav>
        </div>
      )}
    </section>
  );
}

function CopyIcon() {
  return (
    <svg class="live-send-button-icon" viewBox="0 0 16 16" aria-hidden="true">
      <rect x="5.5" y="5.5" width="8" height="8" rx="1.5" />
      <path d="M10.5 3.5v-.5a1.5 1.5 0 0 0-1.5-1.5H4A1.5 1.5 0 0 0 2.5 3v5A1.5 1.5 0 0 0 4 9.5h.5" />
    </svg>
  );
}

function CheckIcon() {
  return (
    <svg class="live-send-button-icon" viewBox="0 0 16 16" aria-hidden="true">
      <path d="M3 8.5l3.2 3L13 4.5" />
    </svg>
  );
}

function EmptyArtwork() {
  return (
    <svg class="live-send-empty-art" viewBox="0 0 64 64" width="64" height="64" aria-hidden="true">
      <g fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round" stroke-linecap="round">
        <path d="M8 30L56 10 44 54 30 38z" />
        <path d="M30 38l26-28M30 38v14l7-7" />
      </g>
    </svg>
  );
}
