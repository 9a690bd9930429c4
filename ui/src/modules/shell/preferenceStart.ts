/*
 * Preference sync's first start on this page. The first start after a local data reset has
 * nothing of the user's own yet: its defaults must not be pushed over the account's record as if
 * they were a change. The reset marker says so; it is cleared once that start has completed, so a
 * later reload of the same process starts normally.
 */
import * as lifecycle from '../reset/lifecycle';

export type ChangeSource = (listener: () => void) => () => void;

/** Runs `start` once, the first time `ready` holds, checking again on every change it hears of. */
export function runOnceReady(ready: () => boolean, sources: readonly ChangeSource[], start: () => void): void {
  const stops: (() => void)[] = [];
  let done = false;
  const check = () => {
    if (done || !ready()) return;
    done = true;
    for (const stop of stops) stop();
    start();
  };
  for (const source of sources) stops.push(source(check));
  check();
}

export interface ResetMarker {
  consumeLocalAppReset(): boolean;
  clearLocalAppReset(): void;
}

const pageMarker: ResetMarker = {
  consumeLocalAppReset: lifecycle.consumeLocalAppReset,
  clearLocalAppReset: lifecycle.clearLocalAppReset,
};

export interface FirstPreferenceStart {
  /** This page began right after a local data reset. */
  readonly suppressInitialWrite: boolean;
  /** Preference sync completed a start; the first one after a reset clears the marker. */
  initialized(): void;
}

/**
 * Reads the marker now, at start. `isResetRunning` keeps a start that completes in the middle of
 * a new reset from taking away the marker that reset has just set for the next page.
 */
export function readFirstPreferenceStart(
  isResetRunning: () => boolean,
  marker: ResetMarker = pageMarker,
): FirstPreferenceStart {
  const suppressInitialWrite = marker.consumeLocalAppReset();
  let owed = suppressInitialWrite;
  return {
    suppressInitialWrite,
    initialized() {
      if (!owed || isResetRunning()) return;
      owed = false;
      marker.clearLocalAppReset();
    },
  };
}

export interface PreferenceStartOptions<W> {
  sync: { initialize(local: W, enabled: boolean, suppressInitialWrite: boolean): Promise<unknown> };
  start: FirstPreferenceStart;
  /** The pad's own preferences are loaded and the session has given its first verdict. */
  ready(): boolean;
  /** Where a change of `ready` is heard. */
  sources: readonly ChangeSource[];
  local(): W;
  enabled(): boolean;
}

/**
 * The first binding waits for the pad's own preferences and for the session's first verdict, so
 * it neither pushes defaults nor binds to an account that is about to be replaced.
 */
export function startPreferenceSyncWhenReady<W>(options: PreferenceStartOptions<W>): void {
  runOnceReady(
    () => options.ready(),
    options.sources,
    () => {
      void options.sync.initialize(options.local(), options.enabled(), options.start.suppressInitialWrite);
    },
  );
}
