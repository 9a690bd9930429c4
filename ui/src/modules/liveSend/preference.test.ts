import { describe, expect, it } from 'vitest';
import { MemoryStorage } from '../../test/fakeCloudBridge';
import { LIVE_SEND_ENABLED_STORAGE_KEY, readLiveSendEnabled, writeLiveSendEnabled } from './preference';

const storing = (value: string | null) => {
  const storage = new MemoryStorage();
  if (value !== null) storage.setItem(LIVE_SEND_ENABLED_STORAGE_KEY, value);
  return storage;
};

const broken = {
  getItem: (): string | null => {
    throw new Error('storage refused');
  },
  setItem: () => {
    throw new Error('storage refused');
  },
};

describe('Live Send preference', () => {
  it.each([
    ['"1"', storing('1'), true],
    ['"true"', storing('true'), true],
    ['"0"', storing('0'), false],
    ['anything else', storing('yes'), false],
    ['no value', storing(null), true],
    ['no storage', null, true],
    ['storage that cannot be read', broken, true],
  ])('reads %s', (_name, storage, expected) => {
    expect(readLiveSendEnabled(storage)).toBe(expected);
  });

  it.each([
    [true, '1'],
    [false, '0'],
  ])('writes %s as "%s" and reads it back', (enabled, stored) => {
    const storage = new MemoryStorage();
    writeLiveSendEnabled(storage, enabled);
    expect(storage.getItem(LIVE_SEND_ENABLED_STORAGE_KEY)).toBe(stored);
    expect(readLiveSendEnabled(storage)).toBe(enabled);
  });

  it('ignores a write the device refuses', () => {
    expect(() => {
      writeLiveSendEnabled(broken, false);
    }).not.toThrow();
  });
});
