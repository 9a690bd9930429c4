import type { TargetedKeyboardEvent } from 'preact';
import { useEffect, useId, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import {
  NETWORK_DEBUG_COPY_LIMITS,
  NETWORK_DEBUG_PAGE_SIZE,
  type NetworkDebugCursor,
  type NetworkDebugEvent,
  type NetworkDebugStorage,
  networkDebugStorage,
  subscribeToNetworkDebugStorageErrors,
} from '../../networkDebug';
import { ConfirmDialog } from '../../dialogs/ConfirmDialog';
import { notifyAppToast } from '../../toast';
import {
  activeFilters,
  appendOlder,
  collectNewest,
  copyFirstFailure,
  copyFirstLabel,
  copyText,
  durationText,
  FAILURES,
  type FilterChoice,
  type FilterOption,
  isAtEnd,
  isAtTop,
  jsonTokens,
  matchesFilters,
  menuKey,
  newEventsText,
  NO_FILTERS,
  PHASE_OPTIONS,
  prependLive,
  resultText,
  resultTone,
  searchOperations,
  SUBSYSTEM_OPTIONS,
  tableHeight,
  timeText,
  TRANSPORT_OPTIONS,
} from './panel';
import './debug.css';

export interface DebugSettingsPanelProps {
  /** Where the events are read and cleared; the page's own store unless given. */
  storage?: NetworkDebugStorage;
  /** Failures of the recorder to store an event; the page's recorder unless given. */
  subscribeToStorageErrors?: (listener: (error: unknown) => void) => () => void;
  /** The browser clipboard unless given. */
  writeClipboard?: (text: string) => Promise<void>;
}

function browserClipboard(text: string): Promise<void> {
  const clipboard = typeof navigator === 'undefined' ? undefined : navigator.clipboard;
  if (!clipboard) return Promise.reject(new Error('The clipboard is not available'));
  return clipboard.writeText(text);
}

function failure(id: string, message: string) {
  notifyAppToast({ id: `network-debug-${id}`, kind: 'error', surface: 'settings', title: 'Network debug', message });
}

/** The "Debug" tab: the stored network events, newest first, with filters, paging, copy and clear. */
export function DebugSettingsPanel({
  storage = networkDebugStorage,
  subscribeToStorageErrors = subscribeToNetworkDebugStorageErrors,
  writeClipboard = browserClipboard,
}: DebugSettingsPanelProps) {
  const available = storage.available;
  const [choice, setChoice] = useState<FilterChoice>(NO_FILTERS);
  const filters = useMemo(() => activeFilters(choice), [choice]);
  const [rows, setRows] = useState<readonly NetworkDebugEvent[]>([]);
  const [cursor, setCursor] = useState<NetworkDebugCursor | null>(null);
  const [loadingNewest, setLoadingNewest] = useState(false);
  const [loadingOlder, setLoadingOlder] = useState(false);
  const [clearing, setClearing] = useState(false);
  const [copying, setCopying] = useState(false);
  const [newCount, setNewCount] = useState(0);
  const [selected, setSelected] = useState<number | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);

  const headingId = useId();
  const scrollRef = useRef<HTMLDivElement>(null);
  const alive = useRef(true);
  // Every newest load and every clear starts a generation; an answer of an older one is dropped.
  const generation = useRef(0);
  const latest = useRef({ filters, rows, cursor, loading: false });
  const loading = loadingNewest || loadingOlder || clearing;
  latest.current = { filters, rows, cursor, loading };

  useLayoutEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const current = (started: number) => alive.current && generation.current === started;

  function loadNewest() {
    if (!storage.available) return;
    const started = ++generation.current;
    setLoadingNewest(true);
    setLoadingOlder(false);
    storage.list({ ...latest.current.filters, limit: NETWORK_DEBUG_PAGE_SIZE }).then(
      (page) => {
        if (!current(started)) return;
        setRows(page.entries);
        setCursor(page.nextCursor);
        setSelected(null);
        setNewCount(0);
        setLoadingNewest(false);
        if (scrollRef.current) scrollRef.current.scrollTop = 0;
      },
      () => {
        if (!current(started)) return;
        setLoadingNewest(false);
        failure('load', FAILURES.load);
      },
    );
  }

  function loadOlder() {
    const { cursor: from, loading: busy, filters: query } = latest.current;
    if (from === null || busy || !storage.available) return;
    const started = generation.current;
    setLoadingOlder(true);
    latest.current = { ...latest.current, loading: true };
    storage.list({ ...query, cursor: from, limit: NETWORK_DEBUG_PAGE_SIZE }).then(
      (page) => {
        if (!current(started)) return;
        setRows((shown) => appendOlder(shown, page.entries));
        setCursor(page.nextCursor);
        setLoadingOlder(false);
      },
      () => {
        if (!current(started)) return;
        setLoadingOlder(false);
        failure('older', FAILURES.older);
      },
    );
  }

  const loadNewestRef = useRef(loadNewest);
  loadNewestRef.current = loadNewest;

  // The filters are part of every query: a change reads the newest page again (the first run is the opening's load).
  useEffect(() => {
    loadNewestRef.current();
  }, [filters]);

  useEffect(() => {
    if (!storage.available) return undefined;
    return storage.subscribe(
      (event) => {
        if (!alive.current || !matchesFilters(event, latest.current.filters)) return;
        const scroller = scrollRef.current;
        if (isAtTop(scroller?.scrollTop ?? 0)) setRows((shown) => prependLive(shown, event));
        else setNewCount((count) => count + 1);
      },
      {
        onReady: () => {
          if (alive.current) loadNewestRef.current();
        },
        onError: () => {
          if (alive.current) failure('live', FAILURES.live);
        },
      },
    );
  }, [storage]);

  useEffect(
    () =>
      subscribeToStorageErrors(() => {
        if (alive.current) failure('store', FAILURES.store);
      }),
    [subscribeToStorageErrors],
  );

  const onScroll = () => {
    const scroller = scrollRef.current;
    if (!scroller) return;
    if (isAtEnd(scroller.scrollTop, scroller.clientHeight, scroller.scrollHeight)) loadOlder();
  };

  function clear() {
    setConfirming(false);
    const started = ++generation.current;
    setClearing(true);
    setLoadingNewest(false);
    setLoadingOlder(false);
    storage.clear().then(
      () => {
        if (!current(started)) return;
        setRows([]);
        setCursor(null);
        setSelected(null);
        setNewCount(0);
        setClearing(false);
      },
      () => {
        if (!current(started)) return;
        setClearing(false);
        failure('clear', FAILURES.clear);
      },
    );
  }

  function copy(entries: () => Promise<readonly NetworkDebugEvent[]>, failureText: string) {
    const copiedFilters = latest.current.filters;
    setCopying(true);
    const end = () => {
      if (alive.current) setCopying(false);
    };
    entries()
      .then((list) => writeClipboard(copyText(copiedFilters, list)))
      .then(end, () => {
        end();
        if (alive.current) failure('copy', failureText);
      });
  }

  const copyAll = () => copy(() => Promise.resolve(latest.current.rows), FAILURES.copyAll);
  const copyFirst = (limit: number) => {
    const query = latest.current.filters;
    copy(() => collectNewest((q) => storage.list(q), query, limit), copyFirstFailure(limit));
  };

  const set = (name: keyof FilterChoice) => (value: string) => setChoice((now) => ({ ...now, [name]: value }));

  const copyDisabled = loading || copying || rows.length === 0;
  const selectedRow = selected === null ? undefined : rows.find((row) => row.id === selected);

  return (
    <div class="settings-body debug-panel">
      <section class="settings-card debug-card" aria-labelledby={headingId}>
        <div class="debug-head">
          <div class="settings-row-text">
            <h3 id={headingId} class="settings-label debug-heading">
              Network debug
            </h3>
            <div class="settings-description">Stored locally for 24 hours. Newest event first.</div>
          </div>
          <div class="debug-actions">
            <button type="button" class="settings-button" disabled={loading || !available} onClick={loadNewest}>
              Refresh
            </button>
            <button
              type="button"
              class="settings-button"
              disabled={loading || !available}
              onClick={() => setConfirming(true)}
            >
              Clear
            </button>
            <div class="debug-copy">
              <button type="button" class="settings-button debug-copy-all" disabled={copyDisabled} onClick={copyAll}>
                Copy all
              </button>
              <CopyMenu
                open={menuOpen}
                disabled={copyDisabled || !available}
                onOpen={setMenuOpen}
                onChoose={(limit) => {
                  setMenuOpen(false);
                  copyFirst(limit);
                }}
              />
            </div>
          </div>
        </div>
        <div class="debug-filters">
          <FilterSelect
            label="Subsystem"
            options={SUBSYSTEM_OPTIONS}
            value={choice.subsystem}
            onChange={set('subsystem')}
          />
          <FilterSelect
            label="Transport"
            options={TRANSPORT_OPTIONS}
            value={choice.transport}
            onChange={set('transport')}
          />
          <FilterSelect label="Phase" options={PHASE_OPTIONS} value={choice.phase} onChange={set('phase')} />
          <OperationFilter value={choice.operation} onChange={set('operation')} />
        </div>
        {newCount > 0 && (
          <button type="button" class="settings-button debug-new-events" disabled={loading} onClick={loadNewest}>
            {newEventsText(newCount)}
          </button>
        )}
        <div
          ref={scrollRef}
          class="debug-table-scroll"
          style={{ height: `${tableHeight(rows.length, loading)}px` }}
          onScroll={onScroll}
          aria-busy={loading}
        >
          <table class="debug-table">
            <thead>
              <tr>
                <th scope="col">Operation</th>
                <th scope="col">Phase</th>
                <th scope="col">Result</th>
                <th scope="col">Duration</th>
                <th scope="col">Time</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((row) => (
                <tr key={row.id} class="debug-row" data-id={row.id}>
                  <td>
                    <button
                      type="button"
                      class="debug-operation"
                      aria-expanded={selected === row.id}
                      onClick={() => setSelected((now) => (now === row.id ? null : row.id))}
                    >
                      {row.operation}
                    </button>
                  </td>
                  <td>{row.phase}</td>
                  <td class={`debug-result debug-result-${resultTone(row)}`}>{resultText(row)}</td>
                  <td>{durationText(row.durationMs)}</td>
                  <td>{timeText(row.timestampMs)}</td>
                </tr>
              ))}
            </tbody>
          </table>
          {rows.length === 0 && !loading && <div class="debug-empty">No network events yet.</div>}
        </div>
      </section>
      {selectedRow && <EventPopover event={selectedRow} onClose={() => setSelected(null)} />}
      {confirming && (
        <ConfirmDialog
          name="Clear all stored events?"
          heading="Clear all stored events?"
          description="This removes all locally stored network diagnostics. It cannot be undone."
          confirmLabel="Clear"
          focusCancel
          onCancel={() => setConfirming(false)}
          onConfirm={clear}
        />
      )}
    </div>
  );
}

function FilterSelect({
  label,
  options,
  value,
  onChange,
}: {
  label: string;
  options: readonly FilterOption[];
  value: string;
  onChange(value: string): void;
}) {
  const id = useId();
  return (
    <label class="debug-filter" for={id}>
      <span class="debug-filter-label">{label}</span>
      <select
        id={id}
        class="settings-input debug-select"
        value={value}
        onChange={(e) => onChange(e.currentTarget.value)}
      >
        {options.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
    </label>
  );
}

/** Closes whatever it guards when a press lands outside every given element. */
function usePressOutside(active: boolean, inside: () => (Element | null)[], close: () => void) {
  const latest = useRef({ inside, close });
  latest.current = { inside, close };
  useLayoutEffect(() => {
    if (!active) return undefined;
    const onPress = (event: Event) => {
      const target = event.target as Node | null;
      if (latest.current.inside().some((element) => element !== null && target !== null && element.contains(target)))
        return;
      latest.current.close();
    };
    document.addEventListener('pointerdown', onPress, true);
    document.addEventListener('mousedown', onPress, true);
    return () => {
      document.removeEventListener('pointerdown', onPress, true);
      document.removeEventListener('mousedown', onPress, true);
    };
  }, [active]);
}

function OperationFilter({ value, onChange }: { value: string; onChange(value: string): void }) {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState('');
  const buttonRef = useRef<HTMLButtonElement>(null);
  const boxRef = useRef<HTMLDivElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const labelId = useId();
  const found = searchOperations(search);
  const close = (refocus: boolean) => {
    setOpen(false);
    setSearch('');
    if (refocus) buttonRef.current?.focus();
  };
  usePressOutside(
    open,
    () => [boxRef.current, buttonRef.current],
    () => close(false),
  );
  useLayoutEffect(() => {
    if (open) inputRef.current?.focus();
  }, [open]);
  const onKeyDown = (event: TargetedKeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    event.stopPropagation();
    close(true);
  };
  return (
    <div class="debug-filter debug-operation-filter">
      <span class="debug-filter-label" id={labelId}>
        Operation
      </span>
      <button
        ref={buttonRef}
        type="button"
        class="settings-input debug-select debug-operation-choice"
        aria-labelledby={labelId}
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => (open ? close(false) : setOpen(true))}
      >
        {value === '' ? 'All' : value}
      </button>
      {open && (
        <div ref={boxRef} class="debug-operation-list" onKeyDown={onKeyDown}>
          <input
            ref={inputRef}
            type="text"
            class="settings-input"
            placeholder="Search operations…"
            aria-label="Search operations…"
            spellcheck={false}
            autoComplete="off"
            value={search}
            onInput={(event) => setSearch(event.currentTarget.value)}
          />
          <div role="listbox" aria-labelledby={labelId}>
            {found.map((option) => (
              <button
                key={option.value}
                type="button"
                role="option"
                class="debug-operation-option"
                aria-selected={option.value === value}
                onClick={() => {
                  onChange(option.value);
                  close(true);
                }}
              >
                {option.label}
              </button>
            ))}
          </div>
          {found.length === 0 && <div class="debug-operation-empty">No operations found.</div>}
        </div>
      )}
    </div>
  );
}

function CopyMenu({
  open,
  disabled,
  onOpen,
  onChoose,
}: {
  open: boolean;
  disabled: boolean;
  onOpen(open: boolean): void;
  onChoose(limit: number): void;
}) {
  const buttonRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const items = () => [...(menuRef.current?.querySelectorAll<HTMLButtonElement>('[role="menuitem"]') ?? [])];
  usePressOutside(
    open && !disabled,
    () => [menuRef.current, buttonRef.current],
    () => onOpen(false),
  );
  useLayoutEffect(() => {
    if (open && !disabled) items()[0]?.focus();
  }, [open, disabled]);
  const onKeyDown = (event: TargetedKeyboardEvent<HTMLDivElement>) => {
    const list = items();
    const move = menuKey(event.key, list.indexOf(document.activeElement as HTMLButtonElement), list.length);
    if (move === null) return;
    if ('focus' in move) {
      event.preventDefault();
      list[move.focus]?.focus();
      return;
    }
    onOpen(false);
    if (move.close === 'escape') {
      event.preventDefault();
      event.stopPropagation();
      buttonRef.current?.focus();
    }
  };
  return (
    <>
      <button
        ref={buttonRef}
        type="button"
        class="settings-button settings-button-icon debug-copy-more"
        aria-label="More network copy options"
        title="More network copy options"
        aria-haspopup="menu"
        aria-expanded={open && !disabled}
        disabled={disabled}
        onClick={() => onOpen(!open)}
      >
        <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
          <path d="M4 6l4 4 4-4" fill="none" stroke="currentColor" stroke-width="1.5" />
        </svg>
      </button>
      {open && !disabled && (
        <div
          ref={menuRef}
          class="debug-copy-menu"
          role="menu"
          aria-label="More network copy options"
          onKeyDown={onKeyDown}
        >
          {NETWORK_DEBUG_COPY_LIMITS.map((limit) => (
            <button
              key={limit}
              type="button"
              role="menuitem"
              tabIndex={-1}
              onClick={() => {
                // The item goes away with the menu; the focus stays by the menu's button.
                buttonRef.current?.focus();
                onChoose(limit);
              }}
            >
              {copyFirstLabel(limit)}
            </button>
          ))}
        </div>
      )}
    </>
  );
}

function EventPopover({ event, onClose }: { event: NetworkDebugEvent; onClose(): void }) {
  const boxRef = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  // The row's own button toggles the pop-over; a press on it is not a press outside.
  usePressOutside(
    true,
    () => [boxRef.current, document.querySelector('.debug-operation[aria-expanded="true"]')],
    () => closeRef.current(),
  );
  useLayoutEffect(() => {
    boxRef.current?.focus({ preventScroll: true });
    const onKey = (key: KeyboardEvent) => {
      if (key.key !== 'Escape' || key.defaultPrevented) return;
      key.preventDefault();
      closeRef.current();
    };
    // Ahead of the dialog's own Escape, which would otherwise close the whole settings.
    document.addEventListener('keydown', onKey, true);
    return () => document.removeEventListener('keydown', onKey, true);
  }, []);
  return (
    <div ref={boxRef} class="debug-event-popover" role="dialog" aria-labelledby={titleId} tabIndex={-1}>
      <div class="debug-event-head">
        <h4 id={titleId} class="debug-event-title">
          {event.operation}
        </h4>
        <button type="button" class="settings-button debug-event-close" aria-label="Close event" onClick={onClose}>
          ×
        </button>
      </div>
      <pre class="debug-event-json">
        {jsonTokens(JSON.stringify(event, null, 2)).map((token, index) =>
          token.kind === 'space' || token.kind === 'punctuation' ? (
            token.text
          ) : (
            <span key={index} class={`debug-json-${token.kind}`}>
              {token.text}
            </span>
          ),
        )}
      </pre>
    </div>
  );
}
