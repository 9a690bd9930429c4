/*
 * The page's half of the local data reset. The browser storage keys are cleared before the
 * native reset so that a failure can put them back from a backup taken here; the core restores
 * its own store. Whenever either restore may not have completed, the page must reload to show
 * whatever the stores now hold, which `LocalAppResetReloadRequiredError` demands of the caller.
 */
import type { ResetAnswer, ResetSlice } from '../../platform/resetSlice';

/** Every browser storage key the reset clears (and puts back when it fails). */
export const LOCAL_RESET_STORAGE_KEYS: readonly string[] = [
  ...new Set([
    'corvane.zest.hotkeys',
    'corvane.zest.cloudAccountId',
    'corvane.zest.browserWorkspace',
    'corvane.zest.memoryNotes',
    'corvane.zest.scriptSettings',
    'corvane.zest.customScripts',
    'corvane.zest.preferenceSyncStore',
    'corvane.zest.bgColor',
    'corvane.zest.transparent',
    'corvane.zest.opacity',
    'corvane.zest.fontFamily',
    'corvane.zest.editorFontSize',
    'corvane.zest.fontColor',
    'corvane.zest.googleFonts',
    'corvane.zest.syntaxTheme',
    'corvane.zest.autoCloseBrackets',
    'corvane.zest.alwaysOnTop',
    'corvane.zest.titlebarActionOrder',
    'corvane.zest.titlebarCollapsedCount',
    'corvane.zest.retention',
    'corvane.zest.cloudCategories',
    'corvane.zest.liveSendEnabled',
  ]),
];

export const RESTORE_AFTER_PREPARATION_FAILED = 'Couldn’t restore local app data after reset preparation failed';
export const ROLLBACK_INCOMPLETE = 'Local reset rollback did not complete';

/** Local state may be inconsistent: the only safe answer is reloading the page. */
export class LocalAppResetReloadRequiredError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'LocalAppResetReloadRequiredError';
  }
}

export type ResetStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export interface ResetBridgeOptions {
  slice: Pick<ResetSlice, 'resetLocalAppData'>;
  /** Answers the browser storage, or throws when it cannot be used. */
  storage?: () => ResetStorage;
  keys?: readonly string[];
}

type Backup = [key: string, value: string | null][];

/** Puts every backed-up value back; false when any write-back threw or did not take. */
function restore(storage: ResetStorage, backup: Backup): boolean {
  let complete = true;
  for (const [key, value] of backup) {
    try {
      if (value === null) storage.removeItem(key);
      else storage.setItem(key, value);
      if (storage.getItem(key) !== value) complete = false;
    } catch {
      complete = false;
    }
  }
  return complete;
}

function rollbackIncomplete(answer: ResetAnswer): boolean {
  const rollback = answer.rollback;
  if (rollback && (!rollback.store || !rollback.runtime || !rollback.finalStore)) return true;
  return answer.issues?.some((issue) => issue.kind.startsWith('rollback-')) ?? false;
}

const failureText = (reason: unknown): string => (reason instanceof Error ? reason.message : String(reason));

/**
 * True when everything was reset, false when nothing was changed; throws a plain error (nothing
 * changed, the core's message) or `LocalAppResetReloadRequiredError`.
 */
export function createResetLocalAppData(options: ResetBridgeOptions): () => Promise<boolean> {
  const storageOf = options.storage ?? (() => globalThis.localStorage);
  const keys = [...new Set(options.keys ?? LOCAL_RESET_STORAGE_KEYS)];

  return async () => {
    let storage: ResetStorage;
    const backup: Backup = [];
    try {
      storage = storageOf();
      for (const key of keys) backup.push([key, storage.getItem(key)]);
    } catch {
      return false;
    }

    try {
      for (const key of keys) storage.removeItem(key);
    } catch {
      if (!restore(storage, backup)) throw new LocalAppResetReloadRequiredError(RESTORE_AFTER_PREPARATION_FAILED);
      return false;
    }

    let answer: ResetAnswer;
    try {
      answer = await options.slice.resetLocalAppData();
    } catch (reason) {
      restore(storage, backup);
      throw new LocalAppResetReloadRequiredError(failureText(reason));
    }
    if (answer.ok) return true;

    const restored = restore(storage, backup);
    if (!restored || rollbackIncomplete(answer)) {
      throw new LocalAppResetReloadRequiredError(answer.error ?? ROLLBACK_INCOMPLETE);
    }
    if (answer.error !== undefined) throw new Error(answer.error);
    return false;
  };
}
