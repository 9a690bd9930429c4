import { createShortcutSettingsController, type ShortcutSettingsOptions } from '../modules/settings/hotkeys/controller';
import { canonicalizeChord } from '../model/chords';
import { DEFAULT_HOTKEYS, GLOBAL_HOTKEY_SLOTS, HOTKEY_SLOTS } from '../model/hotkeyManifest';
import { createHotkeysSlice, type HotkeysSlice } from '../platform/hotkeysSlice';
import type { BridgeTransport } from '../platform/transport';
import { deferred } from './fakeTransport';

type WireMap = Record<string, string | null>;

interface WireRecord {
  requested: string | null;
  persisted: string | null;
  registered: string | null;
  active: boolean;
  suspended: boolean;
  error: string | null;
}

const HOTKEY_COMMANDS = ['get_hotkey_snapshot', 'apply_hotkey_map', 'suspend_global_hotkeys', 'resume_global_hotkeys'];

/**
 * The native hotkey service as the page sees it through the bridge: a stored map, one
 * registration record per global slot, and chords "another program" holds, which this side can
 * never register. Apply is transactional as the real one is: a new global chord that cannot be
 * registered fails the apply and changes nothing, while a slot that was already failing and
 * keeps its chord stays failing without failing the apply. Any command can be made to throw or
 * to wait for the test.
 */
export class FakeHotkeyService implements BridgeTransport {
  map: WireMap;
  readonly records = new Map<string, WireRecord>();
  /** Chords another program holds. */
  readonly held = new Set<string>();
  readonly calls: string[] = [];
  /** Each sent map, in order. */
  readonly applied: WireMap[] = [];
  /** Issues the next apply answers with (ok false) instead of applying, e.g. a script conflict. */
  refuseNextApply: Record<string, unknown>[] | null = null;
  private readonly failures = new Map<string, unknown>();
  private readonly holds = new Map<string, ReturnType<typeof deferred<undefined>>>();

  constructor(map: Partial<WireMap> = {}) {
    this.map = {};
    for (const slot of HOTKEY_SLOTS) this.map[slot] = slot in map ? (map[slot] ?? null) : DEFAULT_HOTKEYS[slot];
  }

  /** Registers the global slots as the service does at start-up. */
  start(): this {
    for (const slot of GLOBAL_HOTKEY_SLOTS) this.register(slot, this.map[slot] ?? null, false);
    return this;
  }

  /** The next call of `cmd` throws `reason`. */
  fail(cmd: string, reason: unknown): this {
    this.failures.set(cmd, reason);
    return this;
  }

  /** The next call of `cmd` waits until the returned release is called. */
  hold(cmd: string): () => Promise<void> {
    const gate = deferred<undefined>();
    this.holds.set(cmd, gate);
    return async () => {
      gate.resolve(undefined);
      for (let i = 0; i < 20; i += 1) await Promise.resolve();
    };
  }

  count(cmd: string): number {
    return this.calls.filter((c) => c === cmd).length;
  }

  slice(): HotkeysSlice {
    return createHotkeysSlice(this);
  }

  async invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
    if (!HOTKEY_COMMANDS.includes(cmd)) return null;
    this.calls.push(cmd);
    const gate = this.holds.get(cmd);
    if (gate) {
      this.holds.delete(cmd);
      await gate.promise;
    }
    if (this.failures.has(cmd)) {
      const reason = this.failures.get(cmd);
      this.failures.delete(cmd);
      throw reason;
    }
    switch (cmd) {
      case 'apply_hotkey_map':
        return this.apply((args?.hotkeys ?? {}) as WireMap);
      case 'suspend_global_hotkeys':
        return this.suspend();
      case 'resume_global_hotkeys':
        return this.resume();
      default:
        return this.snapshot([]);
    }
  }

  host(): Promise<void> {
    return Promise.resolve();
  }

  listen(): Promise<() => void> {
    return Promise.resolve(() => undefined);
  }

  private canonical(chord: string | null) {
    return chord === null ? null : canonicalizeChord(chord);
  }

  private register(slot: string, chord: string | null, suspended: boolean): boolean {
    if (chord === null) {
      this.records.delete(slot);
      return true;
    }
    const refused = this.held.has(this.canonical(chord)!);
    this.records.set(slot, {
      requested: chord,
      persisted: chord,
      registered: refused ? null : chord,
      active: !refused,
      suspended: refused && suspended,
      error: refused ? 'Registration failed: the chord is held by another program' : null,
    });
    return !refused;
  }

  private snapshot(issues: Record<string, unknown>[], ok?: boolean) {
    const registrations: Record<string, WireRecord> = {};
    for (const [slot, record] of this.records) registrations[slot] = { ...record };
    return {
      hotkeys: { ...this.map },
      defaults: { ...DEFAULT_HOTKEYS },
      registrations,
      issues,
      ...(ok === undefined ? {} : { ok }),
    };
  }

  private apply(next: WireMap) {
    this.applied.push({ ...next });
    if (this.refuseNextApply) {
      const issues = this.refuseNextApply;
      this.refuseNextApply = null;
      return this.snapshot(issues, false);
    }
    for (const slot of GLOBAL_HOTKEY_SLOTS) {
      const chord = next[slot] ?? null;
      const record = this.records.get(slot);
      const stillFailing = record?.registered === null && record.error !== null && record.requested === chord;
      if (chord !== null && !stillFailing && this.held.has(this.canonical(chord)!)) {
        const message = 'Registration failed: the chord is held by another program';
        this.records.set(slot, { ...(record ?? this.blank(chord)), requested: chord, error: message });
        return this.snapshot([{ kind: 'registration', slot, message }], false);
      }
    }
    const before = new Map(this.records);
    this.map = { ...next };
    for (const slot of GLOBAL_HOTKEY_SLOTS) {
      const chord = next[slot] ?? null;
      const record = before.get(slot);
      if (record?.registered === null && record.error !== null && record.requested === chord) {
        this.records.set(slot, { ...record, suspended: false });
      } else {
        this.register(slot, chord, false);
      }
    }
    return this.snapshot([], true);
  }

  private blank(chord: string): WireRecord {
    return { requested: chord, persisted: chord, registered: chord, active: true, suspended: false, error: null };
  }

  private suspend() {
    for (const slot of GLOBAL_HOTKEY_SLOTS) {
      const chord = this.map[slot] ?? null;
      if (chord === null) continue;
      this.records.set(slot, { ...this.blank(chord), registered: null, active: false, suspended: true });
    }
    return this.snapshot([]);
  }

  private resume() {
    const issues: Record<string, unknown>[] = [];
    for (const slot of GLOBAL_HOTKEY_SLOTS) {
      if (!this.register(slot, this.map[slot] ?? null, true)) {
        issues.push({ kind: 'registration', slot, message: this.records.get(slot)?.error });
      }
    }
    return this.snapshot(issues);
  }
}

/** A controller over `hotkeys` with no scripts and nothing blocking; options override. */
export function testShortcutController(hotkeys: HotkeysSlice, options: Partial<ShortcutSettingsOptions> = {}) {
  return createShortcutSettingsController({
    hotkeys,
    scriptSettings: () => ({ disabledIds: [], bindings: [] }),
    scriptName: () => null,
    isBlocked: () => false,
    onHotkeyMapChange: () => undefined,
    ...options,
  });
}
