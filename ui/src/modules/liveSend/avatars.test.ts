import { describe, expect, it } from 'vitest';
import { deferred } from '../../test/fakeTransport';
import { type AvatarOwner, createAvatarLoader } from './avatars';
import type { LiveSendAvatarAsset, LiveSendAvatarMetadata } from './types';

const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

const owner = (zestId: string, avatar: Partial<LiveSendAvatarMetadata> = {}): AvatarOwner => ({
  zestId,
  avatar: { hasAvatar: true, contentType: 'image/png', version: 1, ...avatar },
});
const asset = (tag: string): LiveSendAvatarAsset => ({
  hasAvatar: true,
  data: `data:image/png;base64,${tag}`,
  contentType: 'image/png',
});

function setup(limit?: number) {
  const requests: { key: string; answer: ReturnType<typeof deferred<LiveSendAvatarAsset | null>> }[] = [];
  let loaded = 0;
  const loader = createAvatarLoader({
    fetch: (zestId, version, animated) => {
      const answer = deferred<LiveSendAvatarAsset | null>();
      requests.push({ key: `${zestId}:${String(version)}:${String(animated)}`, answer });
      return answer.promise;
    },
    onLoaded: () => (loaded += 1),
    ...(limit === undefined ? {} : { limit }),
  });
  const answer = async (key: string, value: LiveSendAvatarAsset | null | Error) => {
    const request = requests.find((r) => r.key === key);
    if (!request) throw new Error(`no request ${key}`);
    if (value instanceof Error) request.answer.reject(value);
    else request.answer.resolve(value);
    await settle();
  };
  return { loader, requests, answer, keys: () => requests.map((r) => r.key), loaded: () => loaded };
}

describe('avatar loader', () => {
  it.each([
    ['no picture', owner('abc001', { hasAvatar: false })],
    ['no version', owner('abc001', { version: undefined })],
    ['a version of zero', owner('abc001', { version: 0 })],
    ['a bad Zest ID', owner('nope')],
  ])('fetches nothing for %s', (_name, who) => {
    const h = setup();
    h.loader.ensure(who);
    expect(h.keys()).toEqual([]);
    expect(h.loader.source(who)).toBeNull();
  });

  it('fetches a picture once while it is on its way, and keeps it once it came', async () => {
    const h = setup();
    const ada = owner(' ABC001 ', { animated: true });
    h.loader.ensure(ada);
    h.loader.ensure(ada);
    expect(h.keys()).toEqual(['abc001:1:true']);
    await h.answer('abc001:1:true', asset('A'));
    expect(h.loaded()).toBe(1);
    expect(h.loader.source(ada)).toBe('data:image/png;base64,A');
    h.loader.ensure(ada);
    expect(h.keys()).toHaveLength(1);
  });

  it('asks again after a failure, but not after an answer of no picture', async () => {
    const h = setup();
    const ada = owner('abc001');
    const bob = owner('b0b001');
    h.loader.ensure(ada);
    h.loader.ensure(bob);
    await h.answer('abc001:1:false', new Error('offline'));
    await h.answer('b0b001:1:false', null);
    h.loader.ensure(ada);
    h.loader.ensure(bob);
    expect(h.keys()).toEqual(['abc001:1:false', 'b0b001:1:false', 'abc001:1:false']);
    expect(h.loaded()).toBe(0);
  });

  it('keeps only the newest version of a user, ignoring older ones seen later', async () => {
    const h = setup();
    h.loader.ensure(owner('abc001', { version: 2 }));
    h.loader.ensure(owner('abc001', { version: 3 }));
    h.loader.ensure(owner('abc001', { version: 1 }));
    expect(h.keys()).toEqual(['abc001:2:false', 'abc001:3:false']);
    // The older answer arrives after the newer version was asked for: it is not kept.
    await h.answer('abc001:2:false', asset('old'));
    expect(h.loader.source(owner('abc001', { version: 2 }))).toBeNull();
    await h.answer('abc001:3:false', asset('new'));
    expect(h.loader.source(owner('abc001', { version: 3 }))).toBe('data:image/png;base64,new');

    // A change of animation at the same version replaces the picture too.
    h.loader.ensure(owner('abc001', { version: 3, animated: true }));
    expect(h.loader.source(owner('abc001', { version: 3 }))).toBeNull();
    expect(h.keys().at(-1)).toBe('abc001:3:true');
  });

  it('keeps the most recently used pictures within its limit', async () => {
    const h = setup(2);
    const [a, b, c] = [owner('aaaaa1'), owner('aaaaa2'), owner('aaaaa3')];
    for (const who of [a, b]) h.loader.ensure(who);
    await h.answer('aaaaa1:1:false', asset('1'));
    await h.answer('aaaaa2:1:false', asset('2'));
    expect(h.loader.source(a)).not.toBeNull();
    h.loader.ensure(c);
    await h.answer('aaaaa3:1:false', asset('3'));
    expect([h.loader.source(a), h.loader.source(b), h.loader.source(c)].map((s) => s !== null)).toEqual([
      true,
      false,
      true,
    ]);
  });

  it('drops what is loaded and what is on its way when reset', async () => {
    const h = setup();
    const [a, b] = [owner('aaaaa1'), owner('aaaaa2')];
    h.loader.ensure(a);
    h.loader.ensure(b);
    await h.answer('aaaaa1:1:false', asset('1'));
    h.loader.reset();
    await h.answer('aaaaa2:1:false', asset('2'));
    expect([h.loader.source(a), h.loader.source(b)]).toEqual([null, null]);
    expect(h.loaded()).toBe(1);
  });
});
