/*
 * The shortcut settings controller: recording a chord for a slot or a script, applying maps
 * through the native hotkey service, and telling the user what collided or could not be
 * registered.
 *
 * Recording happens in the page, so the global hotkeys are taken away from the system while the
 * user presses keys (or the toggle chord would hide the pad mid-recording). Every suspend,
 * resume and apply goes through one promise chain, so the native service never sees them
 * overlap, and the global hotkeys are withheld exactly while a recording is pending or active.
 */
import { type Chord, formatHotkeyLabel, parseChord, serializeChord } from '../../../model/chords';
import {
  GLOBAL_HOTKEY_SLOTS,
  FIXED_HOTKEYS,
  type GlobalHotkeySlot,
  type HotkeySlot,
  hotkeySlotLabel,
} from '../../../model/hotkeyManifest';
import {
  cloneHotkeyMap,
  defaultHotkeyMap,
  type HotkeyMap,
  type HotkeyValidationIssue,
  sameHotkeyMap,
  validateHotkeyMap,
} from '../../../model/hotkeyMap';
import {
  type ScriptSettings,
  type ScriptSettingsIssue,
  scriptSettingsHotkeyIssues,
} from '../../../model/scriptSettings';
import type { HotkeyRegistration, HotkeysSlice, HotkeySnapshot } from '../../../platform/hotkeysSlice';
import { type AppToastInput, dismissToast, notifyShortcut, UNDO_TOAST_DURATION } from '../../toast';
import type { PreparedBinding } from '../scripts/types';
import { applyHeldCode, type CaptureKeyEvent, LISTENING_LABEL, readingFromHeld } from './capture';
import { createListeners } from '../../../model/listeners';

export const UPDATE_FAILED_TITLE = 'Shortcut update failed';
export const CONFLICT_TITLE = 'Shortcut already in use';
export const NOT_APPLIED_MESSAGE = 'The shortcut could not be applied.';
export const LOAD_FAILED_PREFIX = 'Shortcuts could not be loaded: ';
export const SUSPEND_FAILED_PREFIX = 'Shortcuts could not be suspended: ';
export const RESUME_FAILED_PREFIX = 'Shortcuts could not be resumed: ';
export const REGISTRATION_TOAST_ID = 'shortcut-registration-issue';
export const RESTORED_TITLE = 'Shortcuts restored';
export const RESTORED_MESSAGE = 'All shortcuts were restored to their defaults.';
export const UNDO_LABEL = 'Undo';
export const UNKNOWN_SHORTCUT = 'Unknown shortcut';
export const ANOTHER_SHORTCUT = 'another shortcut';
export const UNTITLED_SCRIPT = '(untitled)';

export type CaptureTarget = { kind: 'slot'; slot: HotkeySlot } | { kind: 'script'; id: string };

export interface RegistrationIssue {
  title: string;
  message: string;
  /** Tells one set of failures from another, so each new one is announced once. */
  signature: string;
}

export interface CaptureState {
  target: CaptureTarget | null;
  label: string;
  modifierHeld: boolean;
  /** The global hotkeys are being taken away (or given back) for this recording. */
  pending: boolean;
  /** The chord just recorded, shown on its row until the apply that saves it ends. */
  accepted: { target: CaptureTarget; label: string } | null;
}

export interface ShortcutSettingsState {
  ready: boolean;
  loadError: string | null;
  /** The map as shown: a global slot the system refused shows what is really registered. */
  hotkeys: HotkeyMap;
  effectiveLabels: Partial<Record<GlobalHotkeySlot, string>>;
  registrationIssue: RegistrationIssue | null;
  unassigned: ReadonlySet<GlobalHotkeySlot>;
  busy: boolean;
  capture: CaptureState;
  committed: HotkeyMap;
  defaults: HotkeyMap;
}

/** The script-binding side of a recording; the script settings runtime provides it. */
export interface ScriptBindingAdapter {
  prepareBinding(id: string, chord: string, hotkeys: HotkeyMap): PreparedBinding;
  commitPreparedBinding(prepared: PreparedBinding): Promise<boolean>;
}

export interface ShortcutSettingsOptions {
  hotkeys: Pick<HotkeysSlice, 'getHotkeySnapshot' | 'applyHotkeyMap' | 'suspendGlobalHotkeys' | 'resumeGlobalHotkeys'>;
  scripts?: ScriptBindingAdapter;
  /** The script bindings in force, so a slot never takes a script's chord unnoticed. */
  scriptSettings: () => ScriptSettings;
  scriptName: (id: string) => string | null;
  /** A reset of the local data runs: nothing may change. */
  isBlocked: () => boolean;
  /** Something else that a restore of defaults must not run over is in progress. */
  isRestoreBlocked?: () => boolean;
  /** False while another owner (a cloud restore, say) holds the map. */
  allowsLocalChanges?: () => boolean;
  /** The application adopts a changed map (its in-pad shortcuts and its saved preferences). */
  onHotkeyMapChange: (map: HotkeyMap) => void;
  notify?: (toast: AppToastInput) => void;
  /** Where recording listens for keys. */
  target?: Pick<Window, 'addEventListener' | 'removeEventListener'>;
}

export interface ShortcutSettingsController {
  getState(): ShortcutSettingsState;
  subscribe(listener: () => void): () => void;
  /** The dialog opened: load a fresh snapshot. */
  open(): void;
  /** The dialog closed: any recording ends and the global hotkeys come back. */
  close(): void;
  setTabActive(active: boolean): void;
  startCapture(target: CaptureTarget): void;
  stopCapture(): void;
  resetHotkey(slot: HotkeySlot): Promise<boolean>;
  restoreDefaults(): Promise<boolean>;
  showRegistrationIssue(): void;
  /** Resolves once every queued suspend, resume and apply has ended. */
  settled(): Promise<void>;
}

const errorMessage = (error: unknown) => (error instanceof Error ? error.message : String(error));

const sameChord = (a: Chord | null, b: Chord | null) => serializeChord(a) === serializeChord(b);

/**
 * A global slot the system does not give us. A record withheld by a suspend is not a failure,
 * unless the suspend or a later resume reported an error for it.
 */
function isFailing(record: HotkeyRegistration): boolean {
  if (record.requested === null) return false;
  if (record.suspended) return record.error !== null;
  return record.error !== null || !record.active || !sameChord(record.registered, record.requested);
}

export function registrationIssue(snapshot: Pick<HotkeySnapshot, 'registrations'>): RegistrationIssue | null {
  const failures: { slot: GlobalHotkeySlot; record: HotkeyRegistration }[] = [];
  for (const slot of GLOBAL_HOTKEY_SLOTS) {
    const record = snapshot.registrations[slot];
    if (record && isFailing(record)) failures.push({ slot, record });
  }
  if (failures.length === 0) return null;
  const signature = failures
    .map(
      ({ slot, record }) =>
        `${slot}:${serializeChord(record.requested) ?? ''}:${serializeChord(record.registered) ?? ''}`,
    )
    .join('|');
  if (failures.length === 1) {
    const { slot, record } = failures[0]!;
    return {
      title: 'Global shortcut unavailable',
      message: `${formatHotkeyLabel(serializeChord(record.requested))} for ${hotkeySlotLabel(slot)} could not be registered.`,
      signature,
    };
  }
  return {
    title: 'Global shortcuts unavailable',
    message: `${String(failures.length)} configured global shortcuts could not be registered.`,
    signature,
  };
}

/** What the tab shows for a snapshot: the map with refused global slots at what really holds. */
export function effectiveView(snapshot: HotkeySnapshot): {
  hotkeys: HotkeyMap;
  effectiveLabels: Partial<Record<GlobalHotkeySlot, string>>;
  unassigned: Set<GlobalHotkeySlot>;
} {
  const hotkeys = cloneHotkeyMap(snapshot.hotkeys);
  const effectiveLabels: Partial<Record<GlobalHotkeySlot, string>> = {};
  const unassigned = new Set<GlobalHotkeySlot>();
  for (const slot of GLOBAL_HOTKEY_SLOTS) {
    const record = snapshot.registrations[slot];
    if (!record) continue;
    if (record.error !== null && !record.active) {
      hotkeys[slot] = record.registered ? { ...record.registered } : null;
      if (record.registered === null) unassigned.add(slot);
    } else if (record.active && record.triggerDescription !== null) {
      effectiveLabels[slot] = record.triggerDescription;
    }
  }
  return { hotkeys, effectiveLabels, unassigned };
}

/** A toast speaks about the slot being recorded, so a clash it owns is turned around. */
function aboutCaptured(issue: HotkeyValidationIssue, slot: HotkeySlot): HotkeyValidationIssue {
  if (issue.kind !== 'conflict' || issue.conflictingSlot !== slot || issue.slot === undefined) return issue;
  return { ...issue, slot, conflictingSlot: issue.slot };
}

function aboutCapturedScript(issue: ScriptSettingsIssue, id: string): ScriptSettingsIssue {
  if (issue.kind !== 'conflict' || issue.conflictingScriptId !== id) return issue;
  return { ...issue, scriptId: id, conflictingScriptId: issue.scriptId };
}

/** One string per target, to compare two of them. */
export const captureTargetKey = (which: CaptureTarget) =>
  which.kind === 'slot' ? `slot:${which.slot}` : `script:${which.id}`;

export function createShortcutSettingsController(options: ShortcutSettingsOptions): ShortcutSettingsController {
  const service = options.hotkeys;
  const notify = options.notify ?? ((toast: AppToastInput) => void notifyShortcut(toast));
  const target = options.target ?? window;
  const isRestoreBlocked = options.isRestoreBlocked ?? (() => false);
  const allowsLocalChanges = options.allowsLocalChanges ?? (() => true);
  const listeners = createListeners();

  const idleCapture: CaptureState = {
    target: null,
    label: LISTENING_LABEL,
    modifierHeld: false,
    pending: false,
    accepted: null,
  };
  let state: ShortcutSettingsState = {
    ready: false,
    loadError: null,
    hotkeys: defaultHotkeyMap(),
    effectiveLabels: {},
    registrationIssue: null,
    unassigned: new Set(),
    busy: false,
    capture: idleCapture,
    committed: defaultHotkeyMap(),
    defaults: defaultHotkeyMap(),
  };

  let dialogOpen = false;
  let tabActive = false;
  /** Counts openings of the dialog, so a load that outlives its opening is ignored. */
  let opening = 0;
  /** Counts recording requests, so a suspend that outlives its request stands down. */
  let captureRequest = 0;
  let suspended = false;
  let announcedSignature: string | null = null;
  let held = new Set<string>();
  let chain: Promise<unknown> = Promise.resolve();

  const publish = (patch: Partial<ShortcutSettingsState>) => {
    state = { ...state, ...patch };
    listeners.notify();
  };
  const patchCapture = (patch: Partial<CaptureState>) => {
    publish({ capture: { ...state.capture, ...patch } });
  };

  const toast = (input: AppToastInput) => {
    notify({ ...input, surface: 'settings' });
  };
  const failureToast = (message: string) => {
    toast({ kind: 'error', title: UPDATE_FAILED_TITLE, message });
  };

  /** Runs `work` after everything queued before it; a failure does not stop what follows. */
  const enqueue = <T>(work: () => Promise<T>): Promise<T> => {
    const run = chain.then(work, work);
    chain = run.catch(() => undefined);
    return run;
  };

  const scriptTitle = (id: string) => {
    const name = options.scriptName(id);
    return name === null || name.trim() === '' ? UNTITLED_SCRIPT : name;
  };

  const fixedLabel = (id: string) => FIXED_HOTKEYS.find((fixed) => fixed.id === id)?.label;

  const conflictToast = (hotkey: string | null | undefined, owner: string) => {
    let canonical: string | null = null;
    try {
      canonical = serializeChord(parseChord(hotkey ?? null));
    } catch {
      canonical = null;
    }
    const label = (canonical && formatHotkeyLabel(canonical)) || hotkey || UNKNOWN_SHORTCUT;
    toast({
      kind: 'conflict',
      title: CONFLICT_TITLE,
      message: `${label} is already assigned to ${owner}.`,
      ...(canonical ? { canonicalChord: canonical } : {}),
    });
  };

  const ownerOf = (
    issue: Pick<HotkeyValidationIssue, 'conflictingSlot' | 'conflictingFixedId' | 'conflictingScriptId'>,
  ) => {
    // A clash with a script may name the slot on both sides; the script is the other party.
    if (issue.conflictingScriptId !== undefined) return scriptTitle(issue.conflictingScriptId);
    if (issue.conflictingSlot !== undefined) return hotkeySlotLabel(issue.conflictingSlot);
    if (issue.conflictingFixedId !== undefined) return fixedLabel(issue.conflictingFixedId) ?? ANOTHER_SHORTCUT;
    return ANOTHER_SHORTCUT;
  };

  const toastIssue = (issue: HotkeyValidationIssue | ScriptSettingsIssue) => {
    if (issue.kind === 'conflict') conflictToast(issue.hotkey, ownerOf(issue));
    else failureToast(issue.message || NOT_APPLIED_MESSAGE);
  };

  // ---- snapshots and the registration warning ----

  const announceRegistrationIssue = () => {
    const issue = state.registrationIssue;
    if (!issue) {
      announcedSignature = null;
      return;
    }
    if (!dialogOpen || !tabActive || !state.ready || issue.signature === announcedSignature) return;
    announcedSignature = issue.signature;
    showRegistrationIssue();
  };

  function showRegistrationIssue() {
    const issue = state.registrationIssue;
    if (!issue) return;
    toast({ id: REGISTRATION_TOAST_ID, kind: 'error', title: issue.title, message: issue.message });
  }

  const applySnapshot = (snapshot: HotkeySnapshot) => {
    const view = effectiveView(snapshot);
    let issue = registrationIssue(snapshot);
    if (suspended) {
      // A withheld slot says nothing about whether the system would give it to us: what failed
      // before the recording is shown as failing until the hotkeys come back.
      for (const slot of state.unassigned) {
        const record = snapshot.registrations[slot];
        if (record?.suspended !== true || record.error !== null) continue;
        view.unassigned.add(slot);
        view.hotkeys[slot] = null;
      }
      issue ??= state.registrationIssue;
    }
    publish({
      hotkeys: view.hotkeys,
      effectiveLabels: view.effectiveLabels,
      unassigned: view.unassigned,
      committed: cloneHotkeyMap(snapshot.hotkeys),
      defaults: cloneHotkeyMap(snapshot.defaults),
      registrationIssue: issue,
    });
    announceRegistrationIssue();
  };

  const hasRegistrationError = (snapshot: HotkeySnapshot) =>
    Object.values(snapshot.registrations).some((record) => record.error !== null);

  const load = async (mine: number) => {
    try {
      const snapshot = await service.getHotkeySnapshot();
      if (mine !== opening || !dialogOpen) return;
      applySnapshot(snapshot);
      publish({ ready: true, loadError: null });
      announceRegistrationIssue();
    } catch (error) {
      if (mine !== opening || !dialogOpen) return;
      const message = errorMessage(error);
      publish({ loadError: message });
      failureToast(LOAD_FAILED_PREFIX + message);
    }
  };

  // ---- suspend and resume (always inside the chain) ----

  /**
   * Gives the global hotkeys back if this controller took them. A resume that reports errors
   * (another program took a chord meanwhile) keeps the flag, so the next transition tries
   * again; only a resume that could not be asked at all counts as failed.
   */
  const resumeNow = async (): Promise<boolean> => {
    if (!suspended) return true;
    try {
      const snapshot = await service.resumeGlobalHotkeys();
      suspended = hasRegistrationError(snapshot);
      applySnapshot(snapshot);
      return true;
    } catch (error) {
      failureToast(RESUME_FAILED_PREFIX + errorMessage(error));
      return false;
    }
  };

  // ---- recording ----

  const capturing = () => state.capture.target !== null && !state.capture.pending;

  const onKey = (event: KeyboardEvent) => {
    if (state.capture.target === null) return;
    if (event.type === 'keydown') {
      event.preventDefault();
      event.stopImmediatePropagation();
      if (event.key === 'Escape') {
        stopCapture();
        return;
      }
    }
    const capture = event as CaptureKeyEvent;
    held = applyHeldCode(held, capture);
    const reading = readingFromHeld(event, held);
    patchCapture({ label: reading.label, modifierHeld: reading.hasModifier });
    if (event.type === 'keydown' && !event.repeat && reading.ready && reading.chord !== null && capturing()) {
      commit(state.capture.target, reading.chord, reading.label);
    }
  };

  // Only the window's own blur: focus moving between the dialog's controls keeps the keys held.
  const onBlur = (event: Event) => {
    if (event.target instanceof Node || state.capture.target === null) return;
    held = new Set();
    patchCapture({ label: LISTENING_LABEL, modifierHeld: false });
  };

  let listening = false;
  const listen = (on: boolean) => {
    if (on === listening) return;
    listening = on;
    const method = on ? target.addEventListener.bind(target) : target.removeEventListener.bind(target);
    method('keydown', onKey as EventListener, true);
    method('keyup', onKey as EventListener, true);
    method('blur', onBlur);
  };

  function startCapture(next: CaptureTarget) {
    if (!dialogOpen || !tabActive || options.isBlocked() || state.busy) return;
    if (!state.ready || state.loadError !== null) return;
    if (state.capture.target !== null || state.capture.pending) return;
    if (next.kind === 'script' && !options.scripts) return;
    const mine = (captureRequest += 1);
    held = new Set();
    listen(true);
    publish({
      capture: { target: next, label: LISTENING_LABEL, modifierHeld: false, pending: true, accepted: null },
    });
    void enqueue(async () => {
      const stillWanted = () => mine === captureRequest && dialogOpen && tabActive;
      if (suspended && !(await resumeNow())) {
        if (mine === captureRequest) endCapture();
        return;
      }
      suspended = true;
      let snapshot: HotkeySnapshot;
      try {
        snapshot = await service.suspendGlobalHotkeys();
      } catch (error) {
        failureToast(SUSPEND_FAILED_PREFIX + errorMessage(error));
        await resumeNow();
        if (mine === captureRequest) endCapture();
        return;
      }
      applySnapshot(snapshot);
      // Never leave the user recording without global hotkeys that could not be withheld cleanly.
      if (hasRegistrationError(snapshot) || !stillWanted()) {
        await resumeNow();
        if (mine === captureRequest) endCapture();
        return;
      }
      patchCapture({ pending: false });
    });
  }

  /** Clears the recording without touching the global hotkeys. */
  const endCapture = () => {
    held = new Set();
    listen(false);
    patchCapture({ target: null, label: LISTENING_LABEL, modifierHeld: false, pending: false });
  };

  function stopCapture() {
    captureRequest += 1;
    endCapture();
    void enqueue(resumeNow);
  }

  const clearAccepted = (which: CaptureTarget) => {
    const accepted = state.capture.accepted;
    if (accepted && captureTargetKey(accepted.target) === captureTargetKey(which)) patchCapture({ accepted: null });
  };

  function commit(which: CaptureTarget, chord: string, label: string) {
    if (which.kind === 'slot') commitSlot(which, chord, label);
    else commitScript(which, chord, label);
  }

  /** The map with `slot` at `chord`, checked here first: clashes keep the recording going. */
  function commitSlot(which: { kind: 'slot'; slot: HotkeySlot }, chord: string, label: string) {
    const parsed = parseChord(chord);
    const next = { ...cloneHotkeyMap(state.committed), [which.slot]: parsed };
    const issues = [
      ...validateHotkeyMap(next).errors,
      ...scriptSettingsHotkeyIssues(options.scriptSettings(), next).filter((issue) => issue.hotkey === chord),
    ].map((issue) => aboutCaptured(issue, which.slot));
    if (issues.length > 0) {
      for (const issue of issues) toastIssue(issue);
      if (!issues.every((issue) => issue.kind === 'conflict')) stopCapture();
      return;
    }
    patchCapture({ accepted: { target: which, label } });
    stopCapture();
    void applyMap((map) => ({ ...map, [which.slot]: parsed })).finally(() => clearAccepted(which));
  }

  function commitScript(which: { kind: 'script'; id: string }, chord: string, label: string) {
    const adapter = options.scripts;
    if (!adapter) return;
    const prepared = adapter.prepareBinding(which.id, chord, state.committed);
    if (!prepared.ok) {
      if (prepared.issues.length === 0) {
        failureToast(prepared.message);
        stopCapture();
        return;
      }
      const issues = prepared.issues.map((issue) => aboutCapturedScript(issue, which.id));
      for (const issue of issues) toastIssue(issue);
      if (!issues.every((issue) => issue.kind === 'conflict')) stopCapture();
      return;
    }
    patchCapture({ accepted: { target: which, label } });
    stopCapture();
    // The script runtime reports a failed save itself.
    void adapter
      .commitPreparedBinding(prepared)
      .catch((error: unknown) => {
        failureToast(errorMessage(error));
        return false;
      })
      .finally(() => clearAccepted(which));
  }

  // ---- applying maps ----

  /** Changed slots that failed on the native side, for the message of a failed apply. */
  const failedApplyMessage = (issues: HotkeyValidationIssue[], changed: Set<HotkeySlot>) =>
    issues.find((issue) => issue.kind !== 'conflict' && (issue.slot === undefined || changed.has(issue.slot)))
      ?.message ?? NOT_APPLIED_MESSAGE;

  function applyMap(change: (committed: HotkeyMap) => HotkeyMap): Promise<boolean> {
    if (!allowsLocalChanges() || options.isBlocked() || !state.ready || state.loadError !== null) {
      return Promise.resolve(false);
    }
    return enqueue(async () => {
      publish({ busy: true });
      try {
        if (suspended && !(await resumeNow())) return false;
        const before = cloneHotkeyMap(state.committed);
        const next = change(cloneHotkeyMap(before));
        const validation = validateHotkeyMap(next);
        if (!validation.ok) {
          for (const issue of validation.errors) toastIssue(issue);
          return false;
        }
        const result = await service.applyHotkeyMap(next);
        if (!result.ok) {
          const conflicts = result.issues.filter((issue) => issue.kind === 'conflict');
          for (const issue of conflicts) toastIssue(issue);
          if (conflicts.length === 0) {
            const changed = new Set(
              (Object.keys(next) as HotkeySlot[]).filter((slot) => !sameChord(next[slot], before[slot])),
            );
            failureToast(failedApplyMessage(result.issues, changed));
          }
          applySnapshot(result.snapshot);
          return false;
        }
        applySnapshot(result.snapshot);
        if (!sameHotkeyMap(before, result.snapshot.hotkeys))
          options.onHotkeyMapChange(cloneHotkeyMap(result.snapshot.hotkeys));
        return true;
      } catch (error) {
        failureToast(errorMessage(error));
        try {
          applySnapshot(await service.getHotkeySnapshot());
        } catch {
          // The next opening of the dialog loads again.
        }
        return false;
      } finally {
        publish({ busy: false });
      }
    });
  }

  function resetHotkey(slot: HotkeySlot): Promise<boolean> {
    const current = state.capture.target;
    if (current?.kind === 'slot' && current.slot === slot) stopCapture();
    return applyMap((map) => ({ ...map, [slot]: state.defaults[slot] ? { ...state.defaults[slot] } : null }));
  }

  async function restoreDefaults(): Promise<boolean> {
    if (options.isBlocked() || isRestoreBlocked() || state.busy) return false;
    // A recording being set up finishes its transition first, then ends like any other.
    await chain;
    if (state.capture.target !== null) stopCapture();
    const previous = cloneHotkeyMap(state.committed);
    const restored = await applyMap(() => cloneHotkeyMap(state.defaults));
    if (restored) {
      toast({
        kind: 'undo',
        title: RESTORED_TITLE,
        message: RESTORED_MESSAGE,
        duration: UNDO_TOAST_DURATION,
        action: { label: UNDO_LABEL, onInvoke: () => void applyMap(() => previous) },
      });
    }
    return restored;
  }

  return {
    getState: () => state,
    subscribe: (listener) => listeners.add(listener),
    open() {
      dialogOpen = true;
      opening += 1;
      publish({ ready: false, loadError: null });
      void load(opening);
    },
    close() {
      dialogOpen = false;
      tabActive = false;
      opening += 1;
      dismissToast(REGISTRATION_TOAST_ID);
      stopCapture();
    },
    setTabActive(active) {
      if (active === tabActive) return;
      tabActive = active;
      if (active) announceRegistrationIssue();
      else stopCapture();
    },
    startCapture,
    stopCapture,
    resetHotkey,
    restoreDefaults,
    showRegistrationIssue,
    async settled() {
      for (;;) {
        const current = chain;
        await current;
        if (current === chain) return;
      }
    },
  };
}
