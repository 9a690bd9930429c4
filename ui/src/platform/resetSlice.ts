/*
 * The local data reset command. Its answer is read strictly: a shape that does not read rejects,
 * which the reset bridge then treats like a failed call (state unknown, the page must reload).
 *
 *   reset_local_app_data  -> { ok, error?, rollback?: { store, runtime, finalStore }, issues?: [{ kind, ... }] }
 *
 * A refusal or a rolled-back failure is an answer with `ok` false, never a rejection.
 */
import type { BridgeTransport } from './transport';

export interface ResetRollback {
  /** The first restore of the store succeeded. */
  store: boolean;
  /** Re-applying the previous hotkey map succeeded. */
  runtime: boolean;
  /** The final restore of the store succeeded. */
  finalStore: boolean;
}

/** One issue of a failed hotkey apply; members other than `kind` are passed on as they came. */
export interface ResetIssue {
  kind: string;
  [member: string]: unknown;
}

export interface ResetAnswer {
  ok: boolean;
  error?: string;
  rollback?: ResetRollback;
  issues?: ResetIssue[];
}

export interface ResetSlice {
  /** Rejects when the call fails or its answer does not read. */
  resetLocalAppData(): Promise<ResetAnswer>;
}

type Fields = Record<string, unknown>;

const isFields = (value: unknown): value is Fields =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

function readRollback(value: unknown): ResetRollback | null {
  if (!isFields(value)) return null;
  const { store, runtime, finalStore } = value;
  if (typeof store !== 'boolean' || typeof runtime !== 'boolean' || typeof finalStore !== 'boolean') return null;
  return { store, runtime, finalStore };
}

function readIssues(value: unknown): ResetIssue[] | null {
  if (!Array.isArray(value)) return null;
  const issues: ResetIssue[] = [];
  for (const item of value) {
    if (!isFields(item) || typeof item.kind !== 'string') return null;
    issues.push({ ...item, kind: item.kind });
  }
  return issues;
}

export function readResetAnswer(value: unknown): ResetAnswer | null {
  if (!isFields(value) || typeof value.ok !== 'boolean') return null;
  const answer: ResetAnswer = { ok: value.ok };
  if (value.error !== undefined) {
    if (typeof value.error !== 'string') return null;
    answer.error = value.error;
  }
  if (value.rollback !== undefined) {
    const rollback = readRollback(value.rollback);
    if (rollback === null) return null;
    answer.rollback = rollback;
  }
  if (value.issues !== undefined) {
    const issues = readIssues(value.issues);
    if (issues === null) return null;
    answer.issues = issues;
  }
  return answer;
}

export function createResetSlice(transport: BridgeTransport): ResetSlice {
  return {
    async resetLocalAppData() {
      const answer = readResetAnswer(await transport.invoke('reset_local_app_data'));
      if (answer === null) throw new Error('Malformed answer to reset_local_app_data');
      return answer;
    },
  };
}
