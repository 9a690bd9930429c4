import { useCallback, useId, useLayoutEffect, useRef, useState, useSyncExternalStore } from 'preact/compat';
import { Avatar } from './Avatar';
import { LIVE_SEND_MAX_TEXT_BYTES, utf8ByteLength } from './realtimePayloads';
import {
  LIVE_SEND_SEND_FAILURE_CODES,
  isSuperseded,
  type LiveSendContact,
  type LiveSendRuntime,
  type LiveSendSendAck,
  type LiveSendSendFailureCode,
  type LiveSendSendOutcome,
} from './types';
import { useSelectedInView } from '../overlay/useSelectedInView';
import '../overlay/overlay.css';
import './liveSend.css';

const FAILURE_TEXTS: Record<LiveSendSendFailureCode, string> = {
  recipient_offline: 'Recipient is offline.',
  not_contact: 'Recipient is no longer an accepted contact.',
  payload_too_large: 'The selected text is too large.',
  rate_limited: 'Live Send rate limit reached.',
  delivery_unknown: 'Delivery unknown; not retried.',
};

/** Failures that mean the picker's list is out of date. */
const STALE_DIRECTORY_CODES: readonly LiveSendSendFailureCode[] = ['recipient_offline', 'not_contact'];

const isFailureCode = (value: unknown): value is LiveSendSendFailureCode =>
  (LIVE_SEND_SEND_FAILURE_CODES as readonly unknown[]).includes(value);

const collator = new Intl.Collator(undefined, { sensitivity: 'base' });

/** Online first, then by name ignoring case and accents, then by Zest ID. */
export function sortContacts(contacts: readonly LiveSendContact[]): LiveSendContact[] {
  return [...contacts].sort(
    (a, b) =>
      Number(b.online) - Number(a.online) ||
      collator.compare(a.username, b.username) ||
      (a.zestId < b.zestId ? -1 : a.zestId > b.zestId ? 1 : 0),
  );
}

export function filterContacts(contacts: readonly LiveSendContact[], query: string): LiveSendContact[] {
  const needle = query.trim().toLowerCase();
  if (needle === '') return [...contacts];
  return contacts.filter(
    (contact) => contact.username.toLowerCase().includes(needle) || contact.zestId.toLowerCase().includes(needle),
  );
}

/** Why the captured text cannot go anywhere, or null when it can. */
function textProblem(text: string): string | null {
  if (text === '') return 'Select text to Live Send.';
  // Every UTF-16 unit takes at least a byte: a longer text is too large without counting.
  if (text.length > LIVE_SEND_MAX_TEXT_BYTES || utf8ByteLength(text) > LIVE_SEND_MAX_TEXT_BYTES)
    return 'Selected text exceeds the 16 KiB Live Send limit.';
  return null;
}

/** The acknowledgement, typed as the socket may deliver it: an empty answer counts as delivered. */
const ackOf = (outcome: { ack?: LiveSendSendAck }): LiveSendSendAck | undefined => outcome.ack;

function ackFailureText(ack: Extract<LiveSendSendAck, { ok: false }>): string {
  if (ack.code === 'delivery_unknown') return FAILURE_TEXTS.delivery_unknown;
  return ack.message || FAILURE_TEXTS[ack.code];
}

function errorFailure(error: unknown): { text: string; code: LiveSendSendFailureCode | null } {
  const fields = typeof error === 'object' && error !== null ? (error as { code?: unknown; message?: unknown }) : {};
  if (isFailureCode(fields.code)) return { text: FAILURE_TEXTS[fields.code], code: fields.code };
  const message = typeof fields.message === 'string' ? fields.message : '';
  return { text: message || 'Live Send could not be completed.', code: null };
}

export interface LiveSendPickerProps {
  runtime: LiveSendRuntime;
  /** The selection captured when the picker opened. */
  text: string;
  /** The caller unmounts the picker and gives the editor its focus back. */
  onClose(): void;
}

/** Picks the contact that receives the captured text: type to filter, arrows to move, Enter or a click to send. */
export function LiveSendPicker({ runtime, text, onClose }: LiveSendPickerProps) {
  const subscribe = useCallback((listener: () => void) => runtime.subscribe(listener), [runtime]);
  const snapshot = useSyncExternalStore(subscribe, () => runtime.getSnapshot());
  const contacts = sortContacts(snapshot.pickerContacts);

  const [query, setQuery] = useState('');
  // The highlight follows a contact, not a row: a contact going offline moves down the list, and
  // Enter must never reach whoever slid into its place. Null means the first row.
  const [highlightId, setHighlightId] = useState<string | null>(null);
  const [pendingId, setPendingId] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const baseId = useId();
  const optionId = (contact: LiveSendContact) => `${baseId}-${contact.zestId}`;

  const rows = filterContacts(contacts, query);
  const found = rows.findIndex((contact) => contact.id === highlightId);
  const index = found < 0 ? 0 : found;
  const highlighted = rows[index];
  const problem = textProblem(text);

  // The key handler reads what is current now, not what the last render saw: "type, then Enter"
  // must send to the row the query selects, even before the next render.
  const live = useRef({ rows, index, pendingId, problem, onClose, mounted: true });
  live.current = { ...live.current, rows, index, problem, onClose };

  const changeQuery = (value: string) => {
    const next = filterContacts(sortContacts(runtime.getSnapshot().pickerContacts), value);
    live.current.rows = next;
    live.current.index = 0;
    setQuery(value);
    setHighlightId(null);
    setFailure(null);
  };
  const highlight = (i: number) => {
    const contact = live.current.rows[i];
    if (!contact) return;
    live.current.index = i;
    setHighlightId(contact.id);
  };

  const fail = (message: string, code: LiveSendSendFailureCode | null) => {
    live.current.pendingId = null;
    setPendingId(null);
    setFailure(message);
    if (code !== null && STALE_DIRECTORY_CODES.includes(code)) {
      // The reload shows its own failure in the contacts panel; here the list simply stays.
      runtime.refreshDirectory().catch(() => undefined);
    }
  };
  const send = async (contact: LiveSendContact) => {
    const now = live.current;
    if (now.pendingId !== null || now.problem !== null || !contact.online) return;
    now.pendingId = contact.id;
    setPendingId(contact.id);
    setFailure(null);
    let outcome: LiveSendSendOutcome;
    try {
      outcome = await runtime.send(contact, text);
    } catch (error) {
      if (!live.current.mounted) return;
      const { text: message, code } = errorFailure(error);
      fail(message, code);
      return;
    }
    if (!live.current.mounted) return;
    if (isSuperseded(outcome)) {
      live.current.pendingId = null;
      setPendingId(null);
      return;
    }
    const ack = ackOf(outcome);
    if (ack === undefined || ack.ok) {
      live.current.onClose();
      return;
    }
    fail(ackFailureText(ack), ack.code);
  };

  const sendRef = useRef(send);
  sendRef.current = send;

  useLayoutEffect(() => {
    inputRef.current?.focus();
    return () => {
      live.current.mounted = false;
    };
  }, []);

  useSelectedInView(listRef, index, query);

  // The picker's keys work wherever the focus is while it is open, and they are the picker's
  // alone: taken on the way down from the window, before the editor's or a dialog's handlers.
  // Listening from the commit, not after the first paint: "shortcut, then Enter" typed quickly
  // must not lose the Enter to the input.
  useLayoutEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.isComposing) return;
      const now = live.current;
      const take = () => {
        event.preventDefault();
        event.stopPropagation();
      };
      if (now.pendingId !== null) {
        // Until the answer comes, nothing may close the picker or change what it sends to.
        take();
        return;
      }
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        take();
        if (now.rows.length === 0) return;
        const step = event.key === 'ArrowDown' ? 1 : -1;
        highlight((now.index + step + now.rows.length) % now.rows.length);
      } else if (event.key === 'Enter' && !event.shiftKey) {
        take();
        const contact = now.rows[now.index];
        if (contact) void sendRef.current(contact);
      } else if (event.key === 'Escape') {
        take();
        now.onClose();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  const pending = pendingId !== null;
  const listId = `${baseId}-list`;
  const emptyText = contacts.length > 0 ? 'No people match.' : 'No accepted contacts yet.';

  return (
    <div
      class="live-send-backdrop overlay-backdrop"
      onClick={(event) => {
        if (event.target === event.currentTarget && live.current.pendingId === null) onClose();
      }}
    >
      <div
        class={`live-send-picker overlay-panel${pending ? ' live-send-picker-pending' : ''}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby={`${baseId}-title`}
        aria-busy={pending}
      >
        <h2 class="live-send-picker-title" id={`${baseId}-title`}>
          Live Send
        </h2>
        <div class="overlay-search">
          <input
            ref={inputRef}
            type="text"
            class="live-send-picker-input overlay-input"
            placeholder="Send to…"
            aria-label="Send to"
            role="combobox"
            aria-expanded="true"
            aria-controls={listId}
            aria-autocomplete="list"
            aria-activedescendant={highlighted ? optionId(highlighted) : undefined}
            dir="auto"
            spellcheck={false}
            autoComplete="off"
            readOnly={pending}
            value={query}
            onInput={(event) => changeQuery(event.currentTarget.value)}
          />
        </div>
        {problem !== null && (
          <p class="live-send-picker-note live-send-picker-problem" role="alert">
            {problem}
          </p>
        )}
        <div class="live-send-picker-list overlay-list" role="listbox" id={listId} aria-label="Contacts" ref={listRef}>
          {rows.length === 0 ? (
            <div class="live-send-picker-empty" role="presentation">
              {emptyText}
            </div>
          ) : (
            rows.map((contact, i) => {
              const sending = contact.id === pendingId;
              const enabled = contact.online && problem === null && !pending;
              const status = sending ? 'Sending…' : contact.online ? 'Online' : 'Offline';
              return (
                <div
                  key={contact.id}
                  id={optionId(contact)}
                  role="option"
                  class={[
                    'live-send-picker-row overlay-row',
                    i === index && 'overlay-row-selected',
                    !contact.online && 'live-send-picker-row-offline',
                    sending && 'live-send-picker-row-sending',
                  ]
                    .filter(Boolean)
                    .join(' ')}
                  aria-selected={i === index}
                  aria-disabled={!enabled}
                  data-zest-id={contact.zestId}
                  onMouseMove={() => !pending && i !== index && highlight(i)}
                  onClick={() => enabled && void send(contact)}
                >
                  <Avatar username={contact.username} zestId={contact.zestId} source={runtime.pickerAvatar(contact)} />
                  <span class="live-send-picker-name" dir="auto">
                    {contact.name.trim() || contact.username.trim() || contact.zestId}
                  </span>
                  <span class="live-send-picker-zest-id">{contact.zestId}</span>
                  <span class="live-send-picker-status">
                    {contact.online && <span class="live-send-presence" aria-hidden="true" />}
                    {status}
                  </span>
                </div>
              );
            })
          )}
        </div>
        <div class="live-send-picker-footer">
          {/* Always in the document, so that a screen reader hears the wait begin. */}
          <p class="live-send-picker-note" role="status">
            {pending ? 'Waiting for delivery acknowledgement…' : ''}
          </p>
          {!pending && failure !== null && (
            <p class="live-send-picker-note live-send-picker-failure" role="alert">
              {failure}
            </p>
          )}
        </div>
      </div>
    </div>
  );
}
