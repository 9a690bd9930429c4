import { describe, expect, it, vi } from 'vitest';
import { deferred } from '../../test/fakeTransport';
import { WorkspaceSaveQueue, copyWorkspace } from './saveQueue';
import type { ZestWorkspace } from '../../model/workspace';

const ws = (document: string): ZestWorkspace => ({
  tabs: [{ id: 'a', title: 'a', document, highlights: [] }],
  activeTabId: 'a',
});

const settle = async () => {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
};

/** A writer whose every call waits for the test's answer. */
function gatedWriter() {
  const calls: { text: string; answer: ReturnType<typeof deferred<boolean>> }[] = [];
  const write = (workspace: ZestWorkspace) => {
    const answer = deferred<boolean>();
    calls.push({ text: workspace.tabs[0]!.document, answer });
    return answer.promise;
  };
  return { calls, write };
}

describe('copyWorkspace', () => {
  it('copies the tab list and every mark, and keeps only whole in-range offsets', () => {
    const good = { from: 0, to: 2, className: 'cm-hljs-string' };
    const source: ZestWorkspace = {
      tabs: [
        {
          id: 'a',
          title: 't',
          document: 'abc',
          highlights: [good, { from: 0.5, to: 2, className: 'x' }, { from: 1, to: 9, className: 'x' }],
        },
      ],
      activeTabId: 'a',
    };
    const copy = copyWorkspace(source);
    expect(copy.tabs[0]!.highlights).toEqual([good]);
    source.tabs[0]!.document = 'changed';
    good.to = 3;
    expect(copy.tabs[0]!.document).toBe('abc');
    expect(copy.tabs[0]!.highlights[0]!.to).toBe(2);
  });
});

describe('WorkspaceSaveQueue', () => {
  it('writes a copy, so a later change of the live workspace does not leak into the write', async () => {
    const written: ZestWorkspace[] = [];
    const queue = new WorkspaceSaveQueue(async (w) => {
      written.push(w);
      return true;
    });
    const live = ws('one');
    const done = queue.request(live);
    live.tabs[0]!.document = 'two';
    await done;
    expect(written.map((w) => w.tabs[0]!.document)).toEqual(['one']);
  });

  it('keeps one write in flight and writes only the newest of the requests made meanwhile', async () => {
    const { calls, write } = gatedWriter();
    const queue = new WorkspaceSaveQueue(write);
    void queue.request(ws('1'));
    void queue.request(ws('2'));
    void queue.request(ws('3'));
    await settle();
    expect(calls.map((c) => c.text)).toEqual(['1']);
    calls[0]!.answer.resolve(true);
    await settle();
    expect(calls.map((c) => c.text)).toEqual(['1', '3']);
    calls[1]!.answer.resolve(true);
    await settle();
    expect(calls).toHaveLength(2);
  });

  it('keeps the state that arrived during a failed write as the failed snapshot, and retry writes it', async () => {
    const { calls, write } = gatedWriter();
    const onFailure = vi.fn();
    const onSuccess = vi.fn();
    const queue = new WorkspaceSaveQueue(write, { onFailure, onSuccess });
    const first = queue.request(ws('old'));
    void queue.request(ws('new')).catch(() => undefined);
    await settle();
    calls[0]!.answer.reject('disk full');
    await expect(first).rejects.toBe('disk full');
    await settle();
    expect(calls).toHaveLength(1);
    expect(onFailure).toHaveBeenCalledWith('workspace', 'disk full');
    expect(queue.hasFailed).toBe(true);

    const retried = queue.retry();
    await settle();
    expect(calls.map((c) => c.text)).toEqual(['old', 'new']);
    calls[1]!.answer.resolve(true);
    await retried;
    expect(onSuccess).toHaveBeenCalledWith('workspace');
    expect(queue.hasFailed).toBe(false);
  });

  it('turns an answer of false into "Local save failed" and keeps that snapshot', async () => {
    const onFailure = vi.fn();
    const texts: string[] = [];
    const answers = [false, true];
    const queue = new WorkspaceSaveQueue(
      async (w) => {
        texts.push(w.tabs[0]!.document);
        return answers.shift()!;
      },
      { onFailure },
    );
    await expect(queue.request(ws('x'))).rejects.toThrow('Local save failed');
    expect(onFailure).toHaveBeenCalledOnce();
    await queue.flush();
    expect(texts).toEqual(['x', 'x']);
    expect(queue.hasFailed).toBe(false);
  });

  it.each([
    ['retry', (q: WorkspaceSaveQueue) => q.retry()],
    ['flush without a workspace', (q: WorkspaceSaveQueue) => q.flush()],
  ])('%s writes nothing when nothing failed or waits', async (_name, run) => {
    const write = vi.fn(async () => true);
    const queue = new WorkspaceSaveQueue(write);
    await run(queue);
    expect(write).not.toHaveBeenCalled();
  });

  it('flush with a workspace writes it rather than the failed one', async () => {
    const texts: string[] = [];
    const answers = [false, true];
    const queue = new WorkspaceSaveQueue(async (w) => {
      texts.push(w.tabs[0]!.document);
      return answers.shift()!;
    });
    await queue.request(ws('failed')).catch(() => undefined);
    await queue.flush(ws('newer'));
    expect(texts).toEqual(['failed', 'newer']);
    expect(queue.hasFailed).toBe(false);
  });

  // A request can arrive at any turn of the micro-task queue around the end of a write; each
  // must settle only once a write that holds its own snapshot has landed.
  it.each(Array.from({ length: 10 }, (_, turns) => turns))(
    'a request made %i micro-tasks after a write answered settles only once its own snapshot landed',
    async (turns) => {
      const landed: string[] = [];
      const first = deferred<boolean>();
      const queue = new WorkspaceSaveQueue(async (w) => {
        const text = w.tabs[0]!.document;
        if (text === 'first') await first.promise;
        else await new Promise((resolve) => setTimeout(resolve, 0));
        landed.push(text);
        return true;
      });
      const firstDone = queue.request(ws('first'));
      await settle();
      first.resolve(true);
      for (let i = 0; i < turns; i += 1) await Promise.resolve();
      const seen: string[][] = [];
      const requested = queue.request(ws('late')).then(() => seen.push([...landed]));
      const flushed = queue.flush().then(() => seen.push([...landed]));
      await Promise.all([firstDone, requested, flushed]);
      expect(seen).toEqual([
        ['first', 'late'],
        ['first', 'late'],
      ]);
    },
  );

  it('flush without a workspace waits for the write in flight', async () => {
    const { calls, write } = gatedWriter();
    const queue = new WorkspaceSaveQueue(write);
    void queue.request(ws('a'));
    await settle();
    let flushed = false;
    const done = queue.flush().then(() => (flushed = true));
    await settle();
    expect(flushed).toBe(false);
    calls[0]!.answer.resolve(true);
    await done;
  });

  it('a request made during a write that fails settles as failed, and its snapshot is what a retry writes', async () => {
    const { calls, write } = gatedWriter();
    const queue = new WorkspaceSaveQueue(write);
    const first = queue.request(ws('old'));
    await settle();
    const second = queue.request(ws('new'));
    calls[0]!.answer.resolve(false);
    await expect(first).rejects.toThrow('Local save failed');
    await expect(second).rejects.toThrow('Local save failed');
    const retried = queue.retry();
    await settle();
    calls[1]!.answer.resolve(true);
    await retried;
    expect(calls.map((c) => c.text)).toEqual(['old', 'new']);
  });
});
