import type { JSX } from 'preact';
import { useEffect, useId, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { LineIcon } from '../../icons/LineIcon';
import { Avatar } from '../../liveSend/Avatar';
import {
  isSuperseded,
  type LiveSendActionOutcome,
  type LiveSendDirectoryEntry,
  type LiveSendSettings,
} from '../../liveSend/types';
import { notifyAppToast } from '../../toast';
import { SearchField } from '../controls/SettingsControls';
import {
  actionKey,
  connectionBadge,
  CONNECTION_FAILED_DETAIL,
  CONTACT_UPDATE_FAILED,
  type ContactAction,
  directoryStatus,
  emptyListText,
  errorMessage,
  filterPeople,
  identityLabel,
  identityPlaceholder,
  INVALID_ZEST_ID,
  isOnline,
  isValidZestId,
  normalizeZestId,
  PEOPLE_FILTERS,
  type PeopleFilter,
  type Person,
  peopleList,
  removalHeading,
  removalText,
  zestIdFieldError,
} from './rules';
import './liveSend.css';

/** How long the identity card shows that the Zest ID was copied. */
export const COPIED_VISIBLE_MS = 1_500;

export interface LiveSendTabProps {
  settings: LiveSendSettings;
  /** A new value shows the requests, unfiltered (a friend-request toast's "View"). */
  requestCounter?: number | undefined;
  /** The view the tab opens on; later changes are ignored. */
  initialFilter?: PeopleFilter | undefined;
  /** Shows the Connect tab, where Live Send is switched on. */
  onOpenConnect?: (() => void) | undefined;
}

const ACTIONS: Readonly<Record<ContactAction, (settings: LiveSendSettings) => LiveSendSettings['onAcceptContact']>> = {
  accept: (settings) => settings.onAcceptContact,
  decline: (settings) => settings.onDeclineContact,
  cancel: (settings) => settings.onCancelContact,
  remove: (settings) => settings.onRemoveContact,
  request: (settings) => settings.onRequestContact,
};

const INVITE_TOAST_ID = 'live-send-invite';
const CONTACT_TOAST_ID = 'live-send-contact-update';

const GLYPHS = {
  copy: <path d="M5.5 5.5h7v8h-7zM3.5 10.5v-8h7" />,
  check: <path d="m3 8.5 3.2 3L13 4.5" />,
  refresh: <path d="M12.5 8a4.5 4.5 0 1 1-1.4-3.3M12.5 2.5v2.7H9.8" />,
  error: <path d="M8 2.5a5.5 5.5 0 1 0 0 11 5.5 5.5 0 0 0 0-11ZM8 5v3.6M8 10.8v.2" />,
  warning: <path d="M8 2.5 14 13H2L8 2.5ZM8 6.5v3M8 11.3v.2" />,
} satisfies Record<string, JSX.Element>;

const STEPS: readonly [string, string][] = [
  ['Connect your account', 'Turn on Live Send in Connect.'],
  ['Add a friend', 'Exchange Zest IDs and accept the invite.'],
  ['Send a selection', 'Select text in your pad and choose a contact.'],
];

/** The Live Send tab: the user's own identity, and the people they send to. */
export function LiveSendTab({ settings, requestCounter, initialFilter, onOpenConnect }: LiveSendTabProps) {
  const [typedId, setTypedId] = useState('');
  const [submitted, setSubmitted] = useState(false);
  const [running, setRunning] = useState<string | null>(null);
  const [removing, setRemoving] = useState<string | null>(null);
  const [filter, setFilter] = useState<PeopleFilter>(initialFilter ?? 'contacts');
  const [filterText, setFilterText] = useState('');
  const [copied, setCopied] = useState(false);
  const [refreshing, setRefreshing] = useState(false);

  // Answers arrive after renders; they read what is current through these.
  const latest = useRef(settings);
  latest.current = settings;
  const alive = useRef(true);
  /** The run whose answer still counts; a newer run or an epoch change orphans older ones. */
  const current = useRef({ action: 0, refresh: 0, copy: 0 });
  const actionRunning = useRef(false);
  const copyTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      clearTimeout(copyTimer.current);
    };
  }, []);

  // Another account or session: nothing begun for the last one means anything now.
  const epoch = settings.runtimeEpoch;
  const seenEpoch = useRef(epoch);
  useLayoutEffect(() => {
    if (seenEpoch.current === epoch) return;
    seenEpoch.current = epoch;
    const runs = current.current;
    current.current = { action: runs.action + 1, refresh: runs.refresh + 1, copy: runs.copy + 1 };
    actionRunning.current = false;
    clearTimeout(copyTimer.current);
    setRunning(null);
    setTypedId('');
    setSubmitted(false);
    setRemoving(null);
    setRefreshing(false);
    setCopied(false);
  }, [epoch]);

  const seenCounter = useRef(requestCounter);
  useEffect(() => {
    if (seenCounter.current === requestCounter) return;
    seenCounter.current = requestCounter;
    setFilter('requests');
    setFilterText('');
  }, [requestCounter]);

  const people = peopleList(settings.directory);
  const removalTarget =
    removing === null
      ? undefined
      : people.find((candidate) => candidate.relationship === 'Contact' && candidate.entry.zestId === removing);

  // The other side may remove the contact first; the question then answers itself.
  useEffect(() => {
    if (removing !== null && removalTarget === undefined) setRemoving(null);
  }, [removing, removalTarget]);

  const stillCurrent = (kind: keyof typeof current.current, run: number, startedIn: number) =>
    alive.current && current.current[kind] === run && latest.current.runtimeEpoch === startedIn;

  const blocked = () => actionRunning.current || latest.current.busy;

  /** Runs one directory action, unless one is running; answers whether it started. */
  function run(action: ContactAction, zestId: string, done?: () => void): boolean {
    const now = latest.current;
    const call = ACTIONS[action](now);
    if (call === undefined || blocked()) return false;
    const startedIn = now.runtimeEpoch;
    const id = current.current.action + 1;
    current.current = { ...current.current, action: id };
    actionRunning.current = true;
    setRunning(actionKey(action, zestId));

    const settle = (outcome: 'done' | 'superseded' | { error: unknown }) => {
      if (!stillCurrent('action', id, startedIn)) return;
      actionRunning.current = false;
      setRunning(null);
      if (outcome === 'superseded') return;
      if (outcome === 'done') {
        done?.();
        return;
      }
      const retry = {
        label: 'Retry',
        onInvoke: () => {
          if (alive.current && latest.current.runtimeEpoch === startedIn) run(action, zestId, done);
        },
      };
      notifyAppToast(
        action === 'request'
          ? {
              id: INVITE_TOAST_ID,
              kind: 'error',
              surface: 'settings',
              title: 'Friend invite failed',
              message: errorMessage(outcome.error),
              action: retry,
            }
          : {
              id: CONTACT_TOAST_ID,
              kind: 'error',
              surface: 'settings',
              title: 'Contact update failed',
              message: errorMessage(outcome.error, CONTACT_UPDATE_FAILED),
              action: retry,
            },
      );
    };

    let answer: Promise<LiveSendActionOutcome>;
    try {
      answer = call(zestId);
    } catch (error) {
      answer = Promise.reject(error instanceof Error ? error : new Error(errorMessage(error)));
    }
    answer.then(
      (outcome) => settle(isSuperseded(outcome) ? 'superseded' : 'done'),
      (error: unknown) => settle({ error }),
    );
    return true;
  }

  function copyZestId() {
    const now = latest.current;
    if (!now.connected || now.profile === null || blocked()) return;
    const startedIn = now.runtimeEpoch;
    const id = current.current.copy + 1;
    current.current = { ...current.current, copy: id };
    now.onCopyZestId().then(
      () => {
        if (!stillCurrent('copy', id, startedIn)) return;
        setCopied(true);
        clearTimeout(copyTimer.current);
        copyTimer.current = setTimeout(() => setCopied(false), COPIED_VISIBLE_MS);
      },
      () => {
        if (!stillCurrent('copy', id, startedIn)) return;
        notifyAppToast({
          id: 'live-send-copy',
          kind: 'error',
          surface: 'settings',
          title: 'Copy failed',
          message: 'Couldn’t copy your Zest ID.',
          action: {
            label: 'Retry',
            onInvoke: () => {
              if (alive.current) copyZestId();
            },
          },
        });
      },
    );
  }

  function refresh() {
    if (refreshing) return;
    const startedIn = latest.current.runtimeEpoch;
    const id = current.current.refresh + 1;
    current.current = { ...current.current, refresh: id };
    setRefreshing(true);
    const end = () => {
      if (stillCurrent('refresh', id, startedIn)) setRefreshing(false);
    };
    // A failed refresh shows as the directory's own error.
    latest.current.onRefreshDirectory().then(end, end);
  }

  function invite(event: Event) {
    event.preventDefault();
    setSubmitted(true);
    const zestId = normalizeZestId(typedId);
    if (!isValidZestId(zestId)) {
      notifyAppToast({
        id: INVITE_TOAST_ID,
        kind: 'error',
        surface: 'settings',
        title: 'Friend invite failed',
        message: INVALID_ZEST_ID,
      });
      return;
    }
    run('request', zestId, () => {
      setTypedId('');
      setSubmitted(false);
      notifyAppToast({
        id: INVITE_TOAST_ID,
        surface: 'settings',
        title: 'Friend invite sent',
        message: `Invite sent to #${zestId}.`,
      });
    });
  }

  if (!settings.runtimeEnabled) return <Introduction onOpenConnect={onOpenConnect} />;

  const actionsBlocked = running !== null || settings.busy;

  return (
    <div class="settings-body live-send-tab">
      <IdentityCard settings={settings} copied={copied} copyDisabled={actionsBlocked} onCopy={copyZestId} />
      <section class="settings-card live-send-people" aria-label="People">
        {!settings.loading && <DirectoryStatusLine settings={settings} refreshing={refreshing} onRefresh={refresh} />}
        <div class="live-send-filters" role="group" aria-label="Show">
          {PEOPLE_FILTERS.map(({ id, label }) => (
            <button
              key={id}
              type="button"
              class={`live-send-filter${filter === id ? ' live-send-filter-active' : ''}`}
              aria-pressed={filter === id}
              data-filter={id}
              onClick={() => setFilter(id)}
            >
              {label}
            </button>
          ))}
        </div>
        {filter === 'add-friend' ? (
          <InviteForm
            typed={typedId}
            submitted={submitted}
            disabled={actionsBlocked || settings.onRequestContact === undefined}
            sending={running?.startsWith('request:') === true}
            onInput={setTypedId}
            onSubmit={invite}
          />
        ) : (
          <>
            <div class="live-send-search">
              <SearchField label="Filter people" value={filterText} onInput={setFilterText} />
            </div>
            <PeopleList
              settings={settings}
              people={filterPeople(people, filter, filterText)}
              filter={filter}
              filterText={filterText}
              running={running}
              disabled={actionsBlocked}
              onAction={(action, entry) => {
                if (action === 'remove') {
                  if (!actionsBlocked) setRemoving(entry.zestId);
                } else {
                  run(action, entry.zestId);
                }
              }}
            />
          </>
        )}
      </section>
      {removalTarget && (
        <RemovalConfirmation
          person={removalTarget}
          running={running === actionKey('remove', removalTarget.entry.zestId)}
          disabled={actionsBlocked}
          onCancel={() => setRemoving(null)}
          onConfirm={() => {
            const zestId = removalTarget.entry.zestId;
            run('remove', zestId, () => setRemoving(null));
          }}
        />
      )}
    </div>
  );
}

function Introduction({ onOpenConnect }: { onOpenConnect: (() => void) | undefined }) {
  return (
    <div class="settings-body live-send-tab">
      <section class="settings-card live-send-intro">
        <h3 class="live-send-intro-title">From your pad to theirs.</h3>
        <p class="live-send-intro-line">Send text straight to a friend in Zest.</p>
        <p class="live-send-intro-line">Connect once, then share whenever you're both online.</p>
        {onOpenConnect ? (
          <button type="button" class="settings-button settings-button-primary" onClick={onOpenConnect}>
            Set up Live Send
          </button>
        ) : (
          <p class="settings-meta live-send-intro-hint">Enable Live Send in Connect to get started.</p>
        )}
        <ol class="live-send-steps">
          {STEPS.map(([title, text]) => (
            <li key={title} class="live-send-step">
              <span class="live-send-step-title">{title}</span>
              <span class="live-send-step-text">{text}</span>
            </li>
          ))}
        </ol>
      </section>
    </div>
  );
}

interface IdentityCardProps {
  settings: LiveSendSettings;
  copied: boolean;
  copyDisabled: boolean;
  onCopy(): void;
}

function IdentityCard({ settings, copied, copyDisabled, onCopy }: IdentityCardProps) {
  const badge = connectionBadge(settings);
  const profile = settings.connected ? settings.profile : null;
  const failure = badge.failure;
  return (
    <section class="settings-card live-send-identity" aria-label="Your Live Send identity">
      <div class="settings-row">
        <div class="settings-row-main">
          {profile !== null ? (
            <button
              type="button"
              class="live-send-own"
              aria-label="Copy Zest ID"
              title="Copy Zest ID"
              disabled={copyDisabled}
              onClick={onCopy}
            >
              <Avatar
                username={profile.username}
                zestId={profile.zestId}
                source={settings.avatarSource(profile)}
                size="large"
              />
              <span class="live-send-own-label">{identityLabel(profile)}</span>
              <LineIcon class={`live-send-copy-icon${copied ? ' live-send-copied' : ''}`}>
                {copied ? GLYPHS.check : GLYPHS.copy}
              </LineIcon>
            </button>
          ) : (
            <div class="live-send-own live-send-own-placeholder">
              <span class="live-send-avatar live-send-avatar-large live-send-avatar-empty" aria-hidden="true" />
              <span class="live-send-own-label">{identityPlaceholder(settings)}</span>
            </div>
          )}
          <div class="settings-row-control">
            {failure && (
              <button
                type="button"
                class="live-send-status-icon live-send-status-error"
                aria-label={failure.label}
                title={failure.detail === '' ? failure.label : failure.detail}
                onClick={() =>
                  notifyAppToast({
                    id: 'live-send-connection-error',
                    kind: 'error',
                    surface: 'settings',
                    title: failure.label,
                    message: failure.detail === '' ? CONNECTION_FAILED_DETAIL : failure.detail,
                  })
                }
              >
                <LineIcon>{GLYPHS.error}</LineIcon>
              </button>
            )}
            <span class={`live-send-badge connect-badge connect-badge-${badge.tone}`} role="status">
              {badge.text}
            </span>
          </div>
        </div>
        {failure && failure.detail !== '' && <div class="settings-meta live-send-error-detail">{failure.detail}</div>}
      </div>
    </section>
  );
}

function DirectoryStatusLine({
  settings,
  refreshing,
  onRefresh,
}: {
  settings: LiveSendSettings;
  refreshing: boolean;
  onRefresh(): void;
}) {
  const status = directoryStatus(settings);
  if (status === null) return null;
  const label = refreshing ? 'Refreshing contacts' : 'Refresh contacts';
  return (
    <div class={`live-send-directory-status live-send-directory-${status.tone}`} role="status">
      <LineIcon class="live-send-directory-glyph">{status.tone === 'error' ? GLYPHS.error : GLYPHS.warning}</LineIcon>
      <div class="live-send-directory-text">
        <div class="live-send-directory-title">{status.title}</div>
        <div class="settings-meta">{status.detail}</div>
      </div>
      <button
        type="button"
        class={`settings-button settings-button-icon live-send-refresh${refreshing ? ' live-send-refreshing' : ''}`}
        aria-label={label}
        title={label}
        aria-busy={refreshing}
        disabled={refreshing}
        onClick={onRefresh}
      >
        <LineIcon>{GLYPHS.refresh}</LineIcon>
      </button>
    </div>
  );
}

interface PeopleListProps {
  settings: LiveSendSettings;
  people: Person[];
  filter: 'contacts' | 'requests';
  filterText: string;
  running: string | null;
  disabled: boolean;
  onAction(action: Exclude<ContactAction, 'request'>, entry: LiveSendDirectoryEntry): void;
}

function PeopleList({ settings, people, filter, filterText, running, disabled, onAction }: PeopleListProps) {
  if (people.length === 0) return <p class="settings-empty">{emptyListText(filter, filterText)}</p>;
  const row = (person: Person) => (
    <PersonRow
      key={person.entry.zestId}
      settings={settings}
      person={person}
      running={running}
      disabled={disabled}
      onAction={onAction}
    />
  );
  if (filter === 'contacts') return <ul class="live-send-list">{people.map(row)}</ul>;
  const incoming = people.filter((candidate) => candidate.relationship === 'Incoming');
  const outgoing = people.filter((candidate) => candidate.relationship === 'Outgoing');
  return (
    <>
      {incoming.length > 0 && <RequestGroup title="Incoming requests">{incoming.map(row)}</RequestGroup>}
      {outgoing.length > 0 && <RequestGroup title="Outgoing requests">{outgoing.map(row)}</RequestGroup>}
    </>
  );
}

function RequestGroup({ title, children }: { title: string; children: JSX.Element[] }) {
  const headingId = useId();
  return (
    <section class="live-send-group" aria-labelledby={headingId}>
      <h4 class="live-send-group-title" id={headingId}>
        {title}
      </h4>
      <ul class="live-send-list">{children}</ul>
    </section>
  );
}

const ROW_ACTIONS: Readonly<
  Record<Person['relationship'], readonly { action: Exclude<ContactAction, 'request'>; label: string }[]>
> = {
  Incoming: [
    { action: 'accept', label: 'Accept' },
    { action: 'decline', label: 'Decline' },
  ],
  Outgoing: [{ action: 'cancel', label: 'Cancel' }],
  Contact: [{ action: 'remove', label: 'Remove' }],
};

interface PersonRowProps {
  settings: LiveSendSettings;
  person: Person;
  running: string | null;
  disabled: boolean;
  onAction: PeopleListProps['onAction'];
}

function PersonRow({ settings, person, running, disabled, onAction }: PersonRowProps) {
  const { entry } = person;
  const online = isOnline(settings, entry.zestId);
  return (
    <li class="live-send-person" data-zest-id={entry.zestId} data-relationship={person.relationship}>
      <Avatar username={entry.username} zestId={entry.zestId} source={settings.avatarSource(entry)} />
      <span class="live-send-person-label">{person.label}</span>
      {person.relationship === 'Contact' && (
        <span
          class={`live-send-presence${online ? ' live-send-presence-online' : ''}`}
          role="img"
          aria-label={online ? 'Online' : 'Offline'}
          title={online ? 'Online' : 'Offline'}
        />
      )}
      <span class="live-send-person-actions">
        {ROW_ACTIONS[person.relationship].map(({ action, label }) => (
          <button
            key={action}
            type="button"
            class={`settings-button live-send-action${action === 'accept' ? ' settings-button-primary' : ''}`}
            aria-label={`${label} ${person.label}`}
            aria-busy={running === actionKey(action, entry.zestId)}
            disabled={disabled}
            onClick={() => onAction(action, entry)}
          >
            {label}
          </button>
        ))}
      </span>
    </li>
  );
}

interface InviteFormProps {
  typed: string;
  submitted: boolean;
  disabled: boolean;
  sending: boolean;
  onInput(typed: string): void;
  onSubmit(event: Event): void;
}

function InviteForm({ typed, submitted, disabled, sending, onInput, onSubmit }: InviteFormProps) {
  const fieldId = useId();
  const errorId = useId();
  const error = zestIdFieldError(typed, submitted);
  return (
    <form class="live-send-invite" onSubmit={onSubmit} noValidate>
      <label class="settings-label live-send-invite-label" for={fieldId}>
        Zest ID
      </label>
      <div class="live-send-invite-line">
        <input
          id={fieldId}
          class="settings-input live-send-invite-field"
          type="text"
          autocomplete="off"
          spellcheck={false}
          placeholder="a1b2c3"
          value={typed}
          aria-invalid={error !== null}
          aria-describedby={error !== null ? errorId : undefined}
          onInput={(event) => onInput(event.currentTarget.value)}
        />
        <button type="submit" class="settings-button settings-button-primary" disabled={disabled} aria-busy={sending}>
          Send invite
        </button>
      </div>
      {error !== null && (
        <div id={errorId} class="settings-meta live-send-invite-error">
          {error}
        </div>
      )}
    </form>
  );
}

interface RemovalConfirmationProps {
  person: Person;
  running: boolean;
  disabled: boolean;
  onCancel(): void;
  onConfirm(): void;
}

function RemovalConfirmation({ person, running, disabled, onCancel, onConfirm }: RemovalConfirmationProps) {
  const headingId = useId();
  const textId = useId();
  const cancelRef = useRef<HTMLButtonElement>(null);
  useLayoutEffect(() => {
    cancelRef.current?.focus();
  }, []);
  // Escape answers this question before it reaches the settings dialog, which would close.
  const onKey = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    onCancel();
  };
  return (
    <div
      class="live-send-confirm-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onCancel();
      }}
    >
      <div
        class="live-send-confirm"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={headingId}
        aria-describedby={textId}
        onKeyDown={onKey}
      >
        <h3 class="live-send-confirm-title" id={headingId}>
          {removalHeading(person.entry)}
        </h3>
        <p class="live-send-confirm-text" id={textId}>
          {removalText(person.entry)}
        </p>
        <div class="live-send-confirm-buttons">
          <button ref={cancelRef} type="button" class="settings-button" onClick={onCancel}>
            Cancel
          </button>
          <button
            type="button"
            class="settings-button settings-button-destructive"
            disabled={disabled}
            aria-busy={running}
            onClick={onConfirm}
          >
            Remove
          </button>
        </div>
      </div>
    </div>
  );
}
