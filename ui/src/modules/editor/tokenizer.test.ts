import { afterEach, describe, expect, it, vi } from 'vitest';
import { createWorkerTokenizer, type TokenizeRequest, type TokenizeResponse } from './tokenizer';

const NO_TOKENS = { language: 'text', relevance: 0, tokens: [] };

/** Stands in for the module worker, which happy-dom cannot run. */
class FakeWorker extends EventTarget {
  posted: TokenizeRequest[] = [];
  terminated = false;
  failPost = false;
  postMessage(message: TokenizeRequest) {
    if (this.failPost) throw new Error('DataCloneError');
    this.posted.push(message);
  }
  terminate() {
    this.terminated = true;
  }
  answer(response: TokenizeResponse) {
    this.dispatchEvent(new MessageEvent('message', { data: response }));
  }
}

function harness(timeoutMs = 1000) {
  const workers: FakeWorker[] = [];
  const tokenize = createWorkerTokenizer(() => {
    const worker = new FakeWorker();
    workers.push(worker);
    return worker as unknown as Worker;
  }, timeoutMs);
  return { tokenize, workers };
}

afterEach(() => {
  vi.useRealTimers();
});

describe('createWorkerTokenizer', () => {
  it('matches answers to requests by id, in any order, over one worker', async () => {
    const { tokenize, workers } = harness();
    const first = tokenize('a');
    const second = tokenize('b', 'javascript');
    expect(workers).toHaveLength(1);
    const [a, b] = workers[0]!.posted;
    expect([a!.language, b!.language]).toEqual([undefined, 'javascript']);
    const result = { language: 'sql', relevance: 6, tokens: [{ from: 0, to: 1, kind: 'keyword' }] };
    workers[0]!.answer({ id: b!.id, ok: true, result });
    workers[0]!.answer({ id: a!.id, ok: false, error: 'boom' });
    expect(await second).toEqual(result);
    expect(await first).toEqual(NO_TOKENS);
  });

  it('ignores answers it did not ask for', async () => {
    const { tokenize, workers } = harness();
    const pending = tokenize('a');
    workers[0]!.answer({ id: 999, ok: true, result: { language: 'go', relevance: 9, tokens: [] } });
    workers[0]!.dispatchEvent(new MessageEvent('message', { data: 'noise' }));
    workers[0]!.answer({ id: workers[0]!.posted[0]!.id, ok: true, result: NO_TOKENS });
    expect(await pending).toEqual(NO_TOKENS);
  });

  it('answers no tokens for everything in flight when the worker dies, and starts a new one', async () => {
    const { tokenize, workers } = harness();
    const pending = [tokenize('a'), tokenize('b')];
    workers[0]!.dispatchEvent(new Event('error'));
    expect(await Promise.all(pending)).toEqual([NO_TOKENS, NO_TOKENS]);
    expect(workers[0]!.terminated).toBe(true);
    void tokenize('c');
    expect(workers).toHaveLength(2);
  });

  it('gives up on a stuck worker after the time limit', async () => {
    vi.useFakeTimers();
    const { tokenize, workers } = harness(500);
    const pending = tokenize('a');
    vi.advanceTimersByTime(500);
    expect(await pending).toEqual(NO_TOKENS);
    expect(workers[0]!.terminated).toBe(true);
  });

  it('answers no tokens when the text cannot be sent', async () => {
    const workers: FakeWorker[] = [];
    const tokenize = createWorkerTokenizer(() => {
      const worker = new FakeWorker();
      worker.failPost = true;
      workers.push(worker);
      return worker as unknown as Worker;
    });
    expect(await tokenize('a')).toEqual(NO_TOKENS);
  });

  it('answers no tokens when no worker can be made', async () => {
    const tokenize = createWorkerTokenizer(() => {
      throw new Error('module workers unsupported');
    });
    expect(await tokenize('a')).toEqual(NO_TOKENS);
  });
});
