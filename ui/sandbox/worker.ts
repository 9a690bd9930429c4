/**
 * Entry of the script Worker. The frame gives every run a Worker of its own and terminates it
 * after the reply or at the time limit, so a script cannot leave anything behind for the next
 * one, and an endless loop costs one thread, never the pad.
 */
import { hardenWorkerGlobal } from './harden';
import { chunkBuffers, errorText, isRecord, isUtf8Chunks, type RunReply } from './protocol';
import { RUNTIME_GLOBAL, executeRun, installZestRuntime, readRunMessage, wireReply, type ZestRuntime } from './runtime';

interface WorkerScope extends Record<string, unknown> {
  addEventListener(type: 'message', listener: (event: { data: unknown }) => void): void;
}

const scope = self as unknown as WorkerScope;

installZestRuntime(scope);

// Registered before hardening: afterwards scripts can no longer see the frame's messages.
scope.addEventListener('message', (event) => {
  const data = event.data;
  const message = readRunMessage(data);
  if (!message) return;
  // Once decoded, the input's buffers are free to carry the result back.
  const reuse = isRecord(data) && isUtf8Chunks(data.inputUtf8) ? chunkBuffers(data.inputUtf8) : [];
  void executeRun(message, scope[RUNTIME_GLOBAL] as ZestRuntime | undefined).then((reply) => send(reply, reuse));
});

const post = hardenWorkerGlobal(scope);

function send(reply: RunReply, reuse: ArrayBuffer[]): void {
  try {
    const { message, transfer } = wireReply(reply, reuse);
    post(message, transfer);
  } catch (error) {
    // A result that cannot be cloned (a function, a symbol) fails the run instead of hanging it.
    post({ id: reply.id, success: false, error: errorText(error) } satisfies RunReply, []);
  }
}
