/**
 * Entry of the script Worker. The frame gives every run a Worker of its own and terminates it
 * after the reply or at the time limit, so a script cannot leave anything behind for the next
 * one, and an endless loop costs one thread, never the pad.
 */
import { hardenWorkerGlobal } from './harden';
import { errorText, isRecord, type RunMessage, type RunReply } from './protocol';
import { RUNTIME_GLOBAL, executeRun, installZestRuntime, type ZestRuntime } from './runtime';

interface WorkerScope extends Record<string, unknown> {
  addEventListener(type: 'message', listener: (event: { data: unknown }) => void): void;
}

const scope = self as unknown as WorkerScope;

installZestRuntime(scope);

// Registered before hardening: afterwards scripts can no longer see the frame's messages.
scope.addEventListener('message', (event) => {
  const data = event.data;
  if (!isRecord(data) || typeof data.id !== 'string' || typeof data.code !== 'string') return;
  const message: RunMessage = {
    id: data.id,
    code: data.code,
    input: typeof data.input === 'string' ? data.input : '',
    mode: data.mode === 'zest' ? 'zest' : 'native',
  };
  void executeRun(message, scope[RUNTIME_GLOBAL] as ZestRuntime | undefined).then(send);
});

const post = hardenWorkerGlobal(scope);

function send(reply: RunReply): void {
  try {
    post(reply);
  } catch (error) {
    // A result that cannot be cloned (a function, a symbol) fails the run instead of hanging it.
    post({ id: reply.id, success: false, error: errorText(error) } satisfies RunReply);
  }
}
