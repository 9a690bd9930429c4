/*
 * The four hotkey commands. Every answer is a snapshot of the native hotkey service; it is read
 * into the page's form here, once, so callers never see native chord strings or unknown issue
 * kinds:
 *
 *   { hotkeys:       { <slot>: "shift+control+KeyK" | null, ... }   the persisted map
 *     defaults:      { <slot>: "CmdOrCtrl+Shift+KeyK", ... }
 *     registrations: { <global slot>: { requested, persisted, registered, active,
 *                                       triggerDescription, suspended, error } }
 *     issues:        [ { kind, slot?, hotkey?, message?, conflictingSlot? | conflictingFixedId?
 *                        | conflictingScriptId? } ]
 *     ok:            boolean   (apply_hotkey_map only) }
 */
import { type Chord, parseChord } from '../model/chords';
import {
  defaultHotkeyMap,
  type HotkeyMap,
  type HotkeyValidationIssue,
  parseHotkeyMap,
  serializeHotkeyMap,
  validateHotkeyMap,
} from '../model/hotkeyMap';
import { GLOBAL_HOTKEY_SLOTS, type GlobalHotkeySlot, isHotkeySlot } from '../model/hotkeyManifest';
import { member } from './answers';
import type { BridgeTransport } from './transport';

export interface HotkeyRegistration {
  requested: Chord | null;
  persisted: Chord | null;
  registered: Chord | null;
  active: boolean;
  triggerDescription: string | null;
  suspended: boolean;
  error: string | null;
}

export interface HotkeySnapshot {
  hotkeys: HotkeyMap;
  defaults: HotkeyMap;
  registrations: Partial<Record<GlobalHotkeySlot, HotkeyRegistration>>;
  issues: HotkeyValidationIssue[];
  ok?: boolean;
}

export interface ApplyHotkeyMapResult {
  ok: boolean;
  snapshot: HotkeySnapshot;
  issues: HotkeyValidationIssue[];
}

export interface HotkeysSlice {
  getHotkeySnapshot(): Promise<HotkeySnapshot>;
  /** Validated in the page first; a map that fails never reaches the native core. */
  applyHotkeyMap(map: HotkeyMap): Promise<ApplyHotkeyMapResult>;
  suspendGlobalHotkeys(): Promise<HotkeySnapshot>;
  resumeGlobalHotkeys(): Promise<HotkeySnapshot>;
}

const DEFAULT_ISSUE_MESSAGE = 'Invalid shortcut';

const readChord = (value: unknown): Chord | null => {
  if (typeof value !== 'string') return null;
  try {
    return parseChord(value);
  } catch {
    return null;
  }
};

/** Native kinds the page has no use for distinguishing collapse into "invalid". */
export function normalizeHotkeyIssue(raw: unknown): HotkeyValidationIssue | null {
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return null;
  const wire = raw as Record<string, unknown>;
  const issue: HotkeyValidationIssue = {
    kind: wire.kind === 'conflict' ? 'conflict' : 'invalid',
    message: typeof wire.message === 'string' ? wire.message : DEFAULT_ISSUE_MESSAGE,
  };
  if (isHotkeySlot(wire.slot)) issue.slot = wire.slot;
  if (typeof wire.hotkey === 'string' || wire.hotkey === null) issue.hotkey = wire.hotkey;
  if (isHotkeySlot(wire.conflictingSlot)) issue.conflictingSlot = wire.conflictingSlot;
  if (typeof wire.conflictingFixedId === 'string') issue.conflictingFixedId = wire.conflictingFixedId;
  if (typeof wire.conflictingScriptId === 'string') issue.conflictingScriptId = wire.conflictingScriptId;
  return issue;
}

export function normalizeHotkeyRegistration(raw: unknown): HotkeyRegistration | null {
  if (typeof raw === 'string') {
    const registered = readChord(raw);
    return {
      requested: null,
      persisted: null,
      registered,
      active: registered !== null,
      triggerDescription: null,
      suspended: false,
      error: null,
    };
  }
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return null;
  const wire = raw as Record<string, unknown>;
  const registered = readChord(wire.registered);
  return {
    requested: readChord(wire.requested),
    persisted: readChord(wire.persisted),
    registered,
    active: typeof wire.active === 'boolean' ? wire.active : registered !== null,
    triggerDescription: typeof wire.triggerDescription === 'string' ? wire.triggerDescription : null,
    suspended: wire.suspended === true,
    error: typeof wire.error === 'string' ? wire.error : null,
  };
}

export function normalizeHotkeySnapshot(answer: unknown): HotkeySnapshot {
  const read = parseHotkeyMap(member(answer, 'hotkeys'));
  const defaults = parseHotkeyMap(member(answer, 'defaults')).hotkeys;

  const registrations: HotkeySnapshot['registrations'] = {};
  const wireRegistrations = member(answer, 'registrations');
  for (const slot of GLOBAL_HOTKEY_SLOTS) {
    const record = normalizeHotkeyRegistration(member(wireRegistrations, slot));
    if (record) registrations[slot] = record;
  }

  const issues = [...read.issues];
  const wireIssues = member(answer, 'issues');
  if (Array.isArray(wireIssues)) {
    for (const raw of wireIssues) {
      const issue = normalizeHotkeyIssue(raw);
      if (issue) issues.push(issue);
    }
  }

  const snapshot: HotkeySnapshot = { hotkeys: read.hotkeys, defaults, registrations, issues };
  const ok = member(answer, 'ok');
  if (typeof ok === 'boolean') snapshot.ok = ok;
  return snapshot;
}

/** What the page knows without asking: the manifest defaults and nothing registered. */
export function freshHotkeySnapshot(): HotkeySnapshot {
  return { hotkeys: defaultHotkeyMap(), defaults: defaultHotkeyMap(), registrations: {}, issues: [] };
}

export function createHotkeysSlice(transport: BridgeTransport): HotkeysSlice {
  return {
    async getHotkeySnapshot() {
      return normalizeHotkeySnapshot(await transport.invoke('get_hotkey_snapshot'));
    },
    async applyHotkeyMap(map) {
      const validation = validateHotkeyMap(map);
      if (!validation.ok) {
        return { ok: false, snapshot: { ...freshHotkeySnapshot(), ok: false }, issues: validation.errors };
      }
      const answer = await transport.invoke('apply_hotkey_map', { hotkeys: serializeHotkeyMap(map) });
      const snapshot = normalizeHotkeySnapshot(answer);
      return { ok: member(answer, 'ok') !== false, snapshot, issues: snapshot.issues };
    },
    async suspendGlobalHotkeys() {
      return normalizeHotkeySnapshot(await transport.invoke('suspend_global_hotkeys'));
    },
    async resumeGlobalHotkeys() {
      return normalizeHotkeySnapshot(await transport.invoke('resume_global_hotkeys'));
    },
  };
}
