/*
 * The pictures the Live Send views show, loaded once per user and version. A user who changes
 * their picture gets a new version; only the newest one is worth fetching or keeping, so an
 * older version seen later (a stale directory entry, an old card) is never fetched again.
 */
import { normalizeZestId } from '../../model/zestId';
import { isPositiveSafeInteger } from './checks';
import type { LiveSendAvatarAsset, LiveSendIdentity } from './types';

/** Enough for a full picker and pane; each entry is a whole picture as a data URL. */
export const LIVE_SEND_RENDERED_AVATAR_LIMIT = 64;

export type AvatarOwner = Pick<LiveSendIdentity, 'zestId' | 'avatar'>;

export interface AvatarLoaderOptions {
  fetch(zestId: string, version: number, animated: boolean): Promise<LiveSendAvatarAsset | null>;
  /** A picture arrived; views should ask again. */
  onLoaded(): void;
  limit?: number;
}

export interface AvatarLoader {
  /** Starts loading the owner's picture when it has one that is neither loaded nor on its way. */
  ensure(owner: AvatarOwner): void;
  /** The data URL, or null while the initials stand in. */
  source(owner: AvatarOwner): string | null;
  /** Forgets every picture and drops the answers still on their way. */
  reset(): void;
}

interface Wanted {
  zestId: string;
  version: number;
  animated: boolean;
  key: string;
}

function wanted(owner: AvatarOwner): Wanted | null {
  const { avatar } = owner;
  const zestId = normalizeZestId(owner.zestId);
  if (!avatar.hasAvatar || zestId === null || !isPositiveSafeInteger(avatar.version)) return null;
  const animated = avatar.animated === true;
  return {
    zestId,
    version: avatar.version,
    animated,
    key: `${zestId}:${String(avatar.version)}:${animated ? 'animated' : 'static'}`,
  };
}

export function createAvatarLoader(options: AvatarLoaderOptions): AvatarLoader {
  const limit = options.limit ?? LIVE_SEND_RENDERED_AVATAR_LIMIT;
  /** Least recently used first. */
  const loaded = new Map<string, string>();
  /** Per Zest ID, the key of the newest picture known. */
  const newest = new Map<string, Wanted>();
  /** The request each key waits on; a key asked for again after it was dropped gets a new one. */
  const inFlight = new Map<string, object>();
  /** Keys the service answered with "no picture"; asking again would get the same answer. */
  const missing = new Set<string>();

  const dropOwner = (zestId: string) => {
    for (const key of [...loaded.keys(), ...inFlight.keys(), ...missing]) {
      if (!key.startsWith(`${zestId}:`)) continue;
      loaded.delete(key);
      inFlight.delete(key);
      missing.delete(key);
    }
  };

  /** False for a version older than the newest known; a newer one replaces what came before. */
  const admit = (want: Wanted): boolean => {
    const known = newest.get(want.zestId);
    if (known !== undefined) {
      if (want.version < known.version) return false;
      if (known.key === want.key) return true;
      dropOwner(want.zestId);
    }
    newest.set(want.zestId, want);
    return true;
  };

  const store = (key: string, data: string) => {
    loaded.delete(key);
    loaded.set(key, data);
    while (loaded.size > limit) {
      const oldest = loaded.keys().next();
      if (oldest.done === true) break;
      loaded.delete(oldest.value);
    }
  };

  async function load(want: Wanted, request: object) {
    const current = () => inFlight.get(want.key) === request;
    try {
      const asset = await options.fetch(want.zestId, want.version, want.animated);
      if (!current() || newest.get(want.zestId)?.key !== want.key) return;
      inFlight.delete(want.key);
      if (asset === null) {
        missing.add(want.key);
        return;
      }
      store(want.key, asset.data);
      options.onLoaded();
    } catch {
      // The caller has reported the failure; the initials stay and a later sighting asks again.
      if (current()) inFlight.delete(want.key);
    }
  }

  return {
    ensure(owner) {
      const want = wanted(owner);
      if (want === null || !admit(want)) return;
      if (loaded.has(want.key) || inFlight.has(want.key) || missing.has(want.key)) return;
      const request = {};
      inFlight.set(want.key, request);
      void load(want, request);
    },
    source(owner) {
      const want = wanted(owner);
      if (want === null) return null;
      const data = loaded.get(want.key);
      if (data === undefined) return null;
      store(want.key, data);
      return data;
    },
    reset() {
      loaded.clear();
      newest.clear();
      inFlight.clear();
      missing.clear();
    },
  };
}
