/**
 * The pad's half of moving a long text to and from the sandbox as UTF-8 chunks (see
 * sandbox/protocol.ts). The sandbox frame shares the pad's main thread, so encoding and decoding
 * megabytes in one go would stall typing and painting; here the work is cut into slices of a
 * few milliseconds with a turn of the event loop between them.
 */
import { WINDOW, decodeUtf8, encodeUtf8Slices, utf8Decoder } from '../../../sandbox/protocol';
import { channelTurns, type NextTask, type Turns } from '../../platform/turns';

/** The work done in one task before the pad gets a turn: well under a frame. */
export const SLICE_MS = 8;

export interface SliceOptions {
  nextTask?: NextTask;
  now?: () => number;
}

function slicer({ nextTask, now = () => performance.now() }: SliceOptions) {
  const turns: Turns = nextTask ? { next: nextTask, close: () => undefined } : channelTurns();
  let start = now();
  return {
    /** Gives the pad a turn once this slice has used its time. */
    async pause(): Promise<void> {
      if (now() - start < SLICE_MS) return;
      await turns.next();
      start = now();
    },
    /** Gives the pad a turn whatever the time: before and after one large step. */
    async yield(): Promise<void> {
      await turns.next();
      start = now();
    },
    close: () => turns.close(),
  };
}

export async function encodeInSlices(text: string, options: SliceOptions = {}): Promise<Uint8Array[]> {
  const slices = slicer(options);
  try {
    // A run starts from a key press or a click whose own work, the palette closing, is still
    // going on in this task.
    await slices.yield();
    const job = encodeUtf8Slices(text);
    for (;;) {
      const step = job.next();
      if (step.done) return step.value;
      await slices.pause();
    }
  } finally {
    slices.close();
  }
}

export async function decodeInSlices(chunks: readonly Uint8Array[], options: SliceOptions = {}): Promise<string> {
  // Up to a window, decoding takes less time than a turn of the event loop.
  if (chunks.reduce((bytes, chunk) => bytes + chunk.byteLength, 0) <= WINDOW) return decodeUtf8(chunks);
  const decoder = utf8Decoder();
  const slices = slicer(options);
  try {
    const parts: string[] = [];
    for (const chunk of chunks) {
      // Windows may end inside a character; the streaming decoder carries it to the next one.
      for (let offset = 0; offset < chunk.byteLength; offset += WINDOW) {
        parts.push(decoder.decode(chunk.subarray(offset, offset + WINDOW), { stream: true }));
        await slices.pause();
      }
    }
    parts.push(decoder.decode());
    // Joining is one copy of the whole text into fresh memory, and the editor's replace that
    // follows is another large step: each gets a task of its own.
    await slices.yield();
    const text = parts.join('');
    await slices.yield();
    return text;
  } finally {
    slices.close();
  }
}
