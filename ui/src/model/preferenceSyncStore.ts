/*
 * What preference sync keeps on this device for one account: the record the service last
 * confirmed and the changes not yet confirmed, so that a change made offline or cut short by a
 * restart is still pushed later.
 */
import type { CloudPreferenceRecord, CloudPreferenceWrite, PreferencePath } from './preferenceShape';

export const CURRENT_PREFERENCE_SYNC_STORE_VERSION = 1;

export interface PreferenceSyncPending {
  desired: CloudPreferenceWrite;
  /** Never empty, no repeats, in any order. */
  dirtyPaths: PreferencePath[];
}

/** One account's saved sync state; both members are optional. */
export interface PreferenceSyncState {
  acknowledged?: CloudPreferenceRecord;
  pending?: PreferenceSyncPending;
}
