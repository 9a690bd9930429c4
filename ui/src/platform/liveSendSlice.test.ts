import { describe, expect, it } from 'vitest';
import { FakeTransport } from '../test/fakeTransport';
import { createZestBridge } from './bridge';
import type { LiveSendSlice } from './liveSendSlice';

const setup = () => {
  const transport = new FakeTransport();
  return { transport, liveSend: createZestBridge(transport).liveSend };
};

const calls: [string, (slice: LiveSendSlice) => Promise<unknown>, Record<string, unknown> | undefined][] = [
  ['zest_get_profile', (s) => s.getProfile(), undefined],
  ['zest_get_directory', (s) => s.getDirectory(), undefined],
  ['zest_create_contact_request', (s) => s.createContactRequest('abc123'), { zestId: 'abc123' }],
  ['zest_accept_contact_request', (s) => s.acceptContactRequest('abc123'), { zestId: 'abc123' }],
  ['zest_decline_contact_request', (s) => s.declineContactRequest('abc123'), { zestId: 'abc123' }],
  ['zest_cancel_contact_request', (s) => s.cancelContactRequest('abc123'), { zestId: 'abc123' }],
  ['zest_remove_contact', (s) => s.removeContact('abc123'), { zestId: 'abc123' }],
  ['zest_issue_realtime_ticket', (s) => s.issueRealtimeTicket(), undefined],
  ['zest_fetch_avatar', (s) => s.fetchAvatar('abc123', 7, true), { zestId: 'abc123', version: 7, animated: true }],
];

describe('Live Send slice', () => {
  it.each(calls)('%s is invoked with its arguments and answers the raw answer', async (cmd, call, args) => {
    const { transport, liveSend } = setup();
    const answer = { data: { anything: ['as', 'it', 'came'] } };
    transport.answer(cmd, answer);
    await expect(call(liveSend)).resolves.toBe(answer);
    expect(transport.invokes).toEqual([{ cmd, args }]);
  });

  it.each(calls)('%s rejects with the core failure unchanged', async (cmd, call) => {
    const { transport, liveSend } = setup();
    const failure = { status: 409, code: 'request_already_pending', message: 'service text' };
    transport.fail(cmd, failure);
    await expect(call(liveSend)).rejects.toBe(failure);
  });
});
