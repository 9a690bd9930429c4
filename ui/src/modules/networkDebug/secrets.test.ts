import { describe, expect, it } from 'vitest';
import type { NetworkDebugEvent, NetworkDebugEventInput } from '../../platform/networkDebugSlice';
import { liveSendDebugRecorder } from './ports';
import { createNetworkDebugRecorder } from './recorder';
import type { NetworkDebugRecordInput } from './sanitize';

/** Rejects with any reason, as the bridge may reject with a bare failure object. */
const rejectWith = async (reason: unknown): Promise<never> => {
  throw reason;
};

async function drain(): Promise<void> {
  for (let i = 0; i < 50; i += 1) await Promise.resolve();
}

/** What the store is handed, as the text that would go over the bridge. */
function capturingRecorder() {
  const sent: string[] = [];
  const recorder = createNetworkDebugRecorder({
    enabled: true,
    apiKeyPrefix: 'zestkey_',
    storage: {
      available: true,
      append: (event: NetworkDebugEventInput) => {
        sent.push(JSON.stringify(event));
        return Promise.resolve({ id: sent.length, timestampMs: 0, ...event } as NetworkDebugEvent);
      },
    },
  });
  return { sent, recorder };
}

/** Each with the part of it that must not show up anywhere in what is stored. */
const SECRETS: [string, string, string][] = [
  ['an API key', 'zestkey_Q3vN8xLm2Pa7Rt5Y', 'Q3vN8xLm2Pa7Rt5Y'],
  ['a realtime ticket', 'tkt_9f8e7d6c5b4a3210ffee', '9f8e7d6c5b4a3210'],
  ['a bearer header', 'Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.e30.sig', 'eyJhbGciOiJIUzI1NiJ9'],
  ['a sent text', 'Meet me by the red door at nine', 'red door'],
  ['a URL with a query', 'https://api.example.test/api/v1/zest/snippets?force=1&user=ann', 'user=ann'],
  ['a bare query string', '/api/v1/zest/snippets?apiKey=abc', 'apiKey=abc'],
];

const FIELDS = [
  'sessionId',
  'correlationId',
  'subsystem',
  'transport',
  'phase',
  'operation',
  'method',
  'route',
  'code',
  'message',
] as const;

/** Metadata keys that hold text: the listed ones with free strings, and keys off the list. */
const METADATA_KEYS = ['reason', 'state', 'source', 'result', 'variant', 'category', 'text', 'ticket', 'authorization'];

/*
 * A sent text under a listed metadata key is not among these: the listed keys hold short free
 * words (a disconnect reason such as "transport close"), which no filter can tell from a short
 * message. Callers never put a text there; the other secrets are caught by their form.
 */
const metadataSecrets = SECRETS.filter(([name]) => name !== 'a sent text');

describe('secrets never reach the store', () => {
  describe.each(SECRETS)('%s', (_name, secret, mark) => {
    it.each(FIELDS)('given as %s', async (field) => {
      const { sent, recorder } = capturingRecorder();
      await recorder.recordNetworkDebugEvent({ operation: 'snippets.fetch', [field]: secret });
      await recorder.traceNetworkDebugOperation({ operation: 'snippets.fetch', [field]: secret }, async () => 1);
      await drain();
      expect(sent).toHaveLength(3);
      for (const text of sent) expect(text).not.toContain(mark);
    });

    it('given as the failure of a traced call', async () => {
      const { sent, recorder } = capturingRecorder();
      const failure = { status: 401, code: secret, message: secret, body: secret, headers: { authorization: secret } };
      await expect(
        recorder.traceNetworkDebugOperation({ operation: 'profile.get' }, () => rejectWith(failure)),
      ).rejects.toBe(failure);
      await drain();
      expect(sent).toHaveLength(2);
      for (const text of sent) expect(text).not.toContain(mark);
    });

    it('given through the Live Send port', async () => {
      const { sent, recorder } = capturingRecorder();
      const port = liveSendDebugRecorder(recorder);
      port.record({ transport: 'socket.io', phase: 'event', operation: secret, code: secret, route: secret });
      await port.trace({ transport: 'http', operation: 'ticket.issue', message: secret }, async () => ({
        ticket: secret,
      }));
      await drain();
      expect(sent).toHaveLength(3);
      for (const text of sent) expect(text).not.toContain(mark);
    });
  });

  describe.each(metadataSecrets)('%s', (_name, secret, mark) => {
    it.each(METADATA_KEYS)('given as metadata %s', async (key) => {
      const { sent, recorder } = capturingRecorder();
      const input: NetworkDebugRecordInput = { operation: 'socket.state', metadata: { [key]: secret, count: 1 } };
      await recorder.recordNetworkDebugEvent(input);
      expect(sent).toHaveLength(1);
      expect(sent[0]).not.toContain(mark);
      expect(JSON.parse(sent[0]!)).toMatchObject({ metadata: { count: 1 } });
    });
  });

  it.each(['text', 'body', 'message'])('a sent text under the metadata key %s is dropped', async (key) => {
    const { sent, recorder } = capturingRecorder();
    await recorder.recordNetworkDebugEvent({
      operation: 'message.send',
      metadata: { [key]: 'Meet me by the red door' },
    });
    expect(sent[0]).not.toContain('red door');
  });
});
