import { describe, expect, it } from 'vitest';
import { FakeTransport } from '../test/fakeTransport';
import { createZestBridge } from './bridge';
import { readResetAnswer } from './resetSlice';

const setup = () => {
  const transport = new FakeTransport();
  return { transport, slice: createZestBridge(transport).reset };
};

describe('readResetAnswer', () => {
  it.each([
    ['success', { ok: true }, { ok: true }],
    ['a refusal', { ok: false, error: 'busy' }, { ok: false, error: 'busy' }],
    [
      'a rolled-back failure',
      { ok: false, error: 'x', rollback: { store: true, runtime: false, finalStore: true } },
      { ok: false, error: 'x', rollback: { store: true, runtime: false, finalStore: true } },
    ],
    [
      'a failed hotkey apply with its issues',
      { ok: false, issues: [{ kind: 'rollback-register', action: 'pad' }] },
      { ok: false, issues: [{ kind: 'rollback-register', action: 'pad' }] },
    ],
    ['an empty issue list', { ok: false, issues: [] }, { ok: false, issues: [] }],
  ])('reads %s', (_name, value, expected) => {
    expect(readResetAnswer(value)).toEqual(expected);
  });

  it.each([
    ['null', null],
    ['a bare true', true],
    ['an array', [{ ok: true }]],
    ['ok missing', { error: 'x' }],
    ['ok as a string', { ok: 'true' }],
    ['error as a number', { ok: false, error: 3 }],
    ['error as null', { ok: false, error: null }],
    ['rollback missing a member', { ok: false, rollback: { store: true, runtime: true } }],
    ['rollback member as 1', { ok: false, rollback: { store: 1, runtime: true, finalStore: true } }],
    ['rollback as an array', { ok: false, rollback: [true, true, true] }],
    ['issues as an object', { ok: false, issues: { kind: 'x' } }],
    ['an issue without kind', { ok: false, issues: [{ action: 'pad' }] }],
    ['an issue whose kind is a number', { ok: false, issues: [{ kind: 4 }] }],
    ['an issue that is a string', { ok: false, issues: ['rollback-x'] }],
  ])('refuses %s', (_name, value) => {
    expect(readResetAnswer(value)).toBeNull();
  });
});

describe('reset slice', () => {
  it('sends the command without arguments and answers what it read', async () => {
    const { transport, slice } = setup();
    transport.answer('reset_local_app_data', { ok: false, error: 'busy' });
    await expect(slice.resetLocalAppData()).resolves.toEqual({ ok: false, error: 'busy' });
    expect(transport.invokes).toEqual([{ cmd: 'reset_local_app_data', args: undefined }]);
  });

  it('rejects an answer that does not read', async () => {
    const { transport, slice } = setup();
    transport.answer('reset_local_app_data', { ok: 'yes' });
    await expect(slice.resetLocalAppData()).rejects.toThrow('Malformed answer to reset_local_app_data');
  });

  it('passes a rejection on unchanged', async () => {
    const { transport, slice } = setup();
    transport.fail('reset_local_app_data', 'bridge gone');
    await expect(slice.resetLocalAppData()).rejects.toBe('bridge gone');
  });
});
