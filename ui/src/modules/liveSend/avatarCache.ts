/*
 * The client's avatar cache. Avatars are data URLs of up to a few megabytes, so the cache is
 * bounded by size as well as by count. It also remembers, per Zest ID, the newest avatar
 * version asked for: a contact's older avatar must never come back into the cache after the
 * newer one was seen, whichever of the two requests answers last.
 */
import type { LiveSendAvatarAsset } from './types';

export const AVATAR_CACHE_MAX_ENTRIES = 32;
/** Characters of `data`, over all cached assets. */
export const AVATAR_CACHE_MAX_CHARS = 16 * 1024 * 1024;

/** A request as the cache saw it begin; hand it back with the answer. */
export interface AvatarRequest {
  readonly zestId: string;
  readonly version: number;
  readonly key: string;
  /** The cache's reset count when the request began. */
  readonly generation: number;
}

const copy = (asset: LiveSendAvatarAsset): LiveSendAvatarAsset => ({ ...asset });

export const avatarCacheKey = (zestId: string, version: number, animated: boolean) =>
  `${zestId}:${String(version)}:${animated ? 'animated' : 'static'}`;

export class AvatarCache {
  /** In use order: the first entry is the least recently used. */
  private readonly entries = new Map<string, { zestId: string; asset: LiveSendAvatarAsset }>();
  private readonly newestVersions = new Map<string, number>();
  private chars = 0;
  private generation = 0;

  /**
   * Notes a request for an avatar (a newer version than any before drops the Zest ID's cached
   * assets) and answers a copy of the cached asset, if there is one.
   */
  begin(zestId: string, version: number, animated: boolean): { request: AvatarRequest; hit?: LiveSendAvatarAsset } {
    const newest = this.newestVersions.get(zestId);
    if (newest === undefined || version > newest) {
      if (newest !== undefined) this.dropZestId(zestId);
      this.newestVersions.set(zestId, version);
    }
    const key = avatarCacheKey(zestId, version, animated);
    const request: AvatarRequest = { zestId, version, key, generation: this.generation };
    const entry = this.entries.get(key);
    if (entry === undefined) return { request };
    this.entries.delete(key);
    this.entries.set(key, entry);
    return { request, hit: copy(entry.asset) };
  }

  /**
   * Keeps the answer of `request`, unless the cache was reset since it began or a newer
   * version of the avatar was asked for meanwhile.
   */
  finish(request: AvatarRequest, asset: LiveSendAvatarAsset): void {
    if (request.generation !== this.generation) return;
    if (this.newestVersions.get(request.zestId) !== request.version) return;
    const size = asset.data.length;
    // An asset larger than the whole cache would push out everything else, then itself.
    if (size > AVATAR_CACHE_MAX_CHARS) return;
    this.remove(request.key);
    this.entries.set(request.key, { zestId: request.zestId, asset: copy(asset) });
    this.chars += size;
    for (const key of this.entries.keys()) {
      if (this.entries.size <= AVATAR_CACHE_MAX_ENTRIES && this.chars <= AVATAR_CACHE_MAX_CHARS) break;
      this.remove(key);
    }
  }

  /** Empties the cache and the version memory; answers of requests in flight are not kept. */
  reset(): void {
    this.entries.clear();
    this.newestVersions.clear();
    this.chars = 0;
    this.generation += 1;
  }

  private dropZestId(zestId: string): void {
    for (const [key, entry] of this.entries) if (entry.zestId === zestId) this.remove(key);
  }

  private remove(key: string): void {
    const entry = this.entries.get(key);
    if (entry === undefined) return;
    this.entries.delete(key);
    this.chars -= entry.asset.data.length;
  }
}
