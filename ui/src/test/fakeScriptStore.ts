import type { ScriptSettings } from '../model/scriptSettings';
import type { Snippet } from '../model/snippet';
import type { ScriptStore } from '../modules/snippets/runtime';
import { deferred } from './fakeTransport';

type Write = 'setCustomScripts' | 'setScriptSettings';
type Answer = boolean | Error;

/**
 * The custom-script and script-settings store for tests. Writes answer true and store unless an
 * answer is queued; `hold` makes the next write of a kind wait until released. Every write is
 * recorded as a copy taken at call time.
 */
export class FakeScriptStore implements ScriptStore {
  scripts: Snippet[];
  settings: ScriptSettings;
  readonly writes: { op: Write; value: unknown }[] = [];
  readFailure: { scripts?: Error; settings?: Error } = {};
  private readonly answers = new Map<Write, Answer[]>();
  private readonly gates = new Map<Write, Promise<undefined>[]>();

  constructor(scripts: Snippet[] = [], settings: ScriptSettings = { disabledIds: [], bindings: [] }) {
    this.scripts = scripts;
    this.settings = settings;
  }

  answer(op: Write, ...values: Answer[]): this {
    this.answers.set(op, [...(this.answers.get(op) ?? []), ...values]);
    return this;
  }

  /** Makes the next write of `op` wait; answers its release. */
  hold(op: Write): () => Promise<void> {
    const gate = deferred<undefined>();
    this.gates.set(op, [...(this.gates.get(op) ?? []), gate.promise]);
    return async () => {
      gate.resolve(undefined);
      for (let i = 0; i < 20; i += 1) await Promise.resolve();
    };
  }

  writesOf(op: Write): unknown[] {
    return this.writes.filter((w) => w.op === op).map((w) => w.value);
  }

  private async write(op: Write, value: unknown, store: () => void): Promise<boolean> {
    this.writes.push({ op, value: structuredClone(value) });
    const gate = this.gates.get(op)?.shift();
    if (gate) await gate;
    const answer = this.answers.get(op)?.shift() ?? true;
    if (answer instanceof Error) throw answer;
    if (answer) store();
    return answer;
  }

  async getCustomScripts(): Promise<Snippet[]> {
    await Promise.resolve();
    if (this.readFailure.scripts) throw this.readFailure.scripts;
    return structuredClone(this.scripts);
  }

  async getScriptSettings(): Promise<ScriptSettings> {
    await Promise.resolve();
    if (this.readFailure.settings) throw this.readFailure.settings;
    return structuredClone(this.settings);
  }

  setCustomScripts(list: readonly Snippet[]): Promise<boolean> {
    return this.write('setCustomScripts', list, () => (this.scripts = structuredClone([...list])));
  }

  setScriptSettings(settings: ScriptSettings): Promise<boolean> {
    return this.write('setScriptSettings', settings, () => (this.settings = structuredClone(settings)));
  }
}
