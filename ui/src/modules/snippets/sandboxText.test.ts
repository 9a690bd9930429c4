// @vitest-environment node
// Long texts between the pad, the frame and the Worker: UTF-8 chunks in transferred buffers,
// and the pad's encoding and decoding cut into slices.
import { describe, expect, it } from 'vitest';
import {
  BYTES_FROM_LENGTH,
  WINDOW,
  chunkBuffers,
  decodeUtf8,
  encodeUtf8,
  encodeUtf8Slices,
  isUtf8Chunks,
  runToEnd,
  travelsAsBytes,
} from '../../../sandbox/protocol';
import { SLICE_MS, decodeInSlices, encodeInSlices } from './textTransfer';

const long = (unit: string) => unit.repeat(Math.ceil(BYTES_FROM_LENGTH / unit.length) + 1);
const strict = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });

describe('which texts travel as bytes', () => {
  it.each([
    ['a short text', 'abc', false],
    ['an empty text', '', false],
    ['a text just under the limit', 'a'.repeat(BYTES_FROM_LENGTH - 1), false],
    ['a text at the limit', 'a'.repeat(BYTES_FROM_LENGTH), true],
    ['a long text with pairs', long('😀é'), true],
    ['a long text with a lone high surrogate', long('a') + '\uD83D', false],
    ['a long text with a lone low surrogate', '\uDE00' + long('a'), false],
    ['a long text with reversed halves', long('a') + '\uDE00\uD83D', false],
  ])('%s: %s', (_label, text, expected) => {
    expect(travelsAsBytes(text)).toBe(expected);
  });
});

describe('UTF-8 chunks', () => {
  const chunksOf = (text: string, window: number, reuse: ArrayBuffer[] = []) =>
    runToEnd(encodeUtf8Slices(text, reuse, window));

  it.each([
    ['ASCII', 'The quick brown fox. '],
    ['Latin-1', 'Thé façade — naïve. '],
    ['CJK', '漢字かなカナ한글 '],
    ['Persian', 'سلام دنیا '],
    ['pairs', '😀𝄞🀄 '],
    ['line breaks of every kind', 'a\r\nb\rc\n\u2028'],
  ])('carry %s text unchanged, through chunks that each decode alone', (_label, unit) => {
    const text = '\uFEFF' + unit.repeat(500);
    // Small buffers of an odd size put chunk ends at every offset within a character.
    const chunks = chunksOf(
      text,
      64,
      Array.from({ length: 100 }, () => new ArrayBuffer(37)),
    );
    expect(chunks.length).toBeGreaterThan(10);
    expect(chunks.map((chunk) => strict.decode(chunk)).join('')).toBe(text);
    expect(decodeUtf8(chunks)).toBe(text);
  });

  it("fit ASCII into one buffer of the text's length, up to the largest buffer", () => {
    const exact = chunksOf('x'.repeat(1000), 64);
    expect(exact.map((chunk) => chunk.byteLength)).toEqual([1000]);
    expect(exact[0]!.buffer.byteLength).toBeLessThanOrEqual(1004);
    const capped = runToEnd(encodeUtf8Slices('x'.repeat(1000), [], 64, 300));
    expect(capped.map((chunk) => chunk.byteLength)).toEqual([300, 300, 300, 100]);
    expect(capped.every((chunk) => chunk.buffer.byteLength <= 300)).toBe(true);
  });

  it('size the buffers after the first by the bytes per unit seen so far', () => {
    const chunks = chunksOf('漢'.repeat(3000), 256);
    expect(chunks.length).toBeLessThanOrEqual(3);
    expect(decodeUtf8(chunks)).toBe('漢'.repeat(3000));
  });

  it('never split a pair, whatever the window', () => {
    const text = 'a😀'.repeat(50);
    for (const window of [1, 2, 3, 4, 5, 7]) {
      const chunks = chunksOf(text, window, [new ArrayBuffer(5), new ArrayBuffer(6), new ArrayBuffer(7)]);
      expect(chunks.map((chunk) => strict.decode(chunk)).join(''), `window ${window}`).toBe(text);
    }
  });

  it('stop after every window', () => {
    const job = encodeUtf8Slices('x'.repeat(100), [], 10);
    let stops = 0;
    while (!job.next().done) stops += 1;
    expect(stops).toBe(10);
  });

  it('have none for an empty text', () => {
    expect(encodeUtf8('')).toEqual([]);
    expect(decodeUtf8([])).toBe('');
  });

  it('fill offered buffers first, skipping those too small for a code point', () => {
    const tiny = new ArrayBuffer(3);
    const offered = [tiny, new ArrayBuffer(8), new ArrayBuffer(16)];
    const chunks = encodeUtf8('x'.repeat(40), offered);
    expect(chunks.map((chunk) => chunk.byteLength)).toEqual([8, 16, 16]);
    expect(chunks[0]!.buffer).toBe(offered[1]);
    expect(chunks[1]!.buffer).toBe(offered[2]);
    expect(chunks.some((chunk) => chunk.buffer === tiny)).toBe(false);
    expect(decodeUtf8(chunks)).toBe('x'.repeat(40));
  });

  it('are recognised only as a list of Uint8Array', () => {
    expect(isUtf8Chunks([])).toBe(true);
    expect(isUtf8Chunks([new Uint8Array(2), new Uint8Array(0)])).toBe(true);
    for (const [label, value] of [
      ['a bare Uint8Array', new Uint8Array(2)],
      ['a list of ArrayBuffer', [new ArrayBuffer(2)]],
      ['a list of Uint16Array', [new Uint16Array(2)]],
      ['a list of strings', ['ab']],
      ['a string', 'ab'],
      ['null', null],
      ['an array-like object', { length: 0 }],
    ] as const) {
      expect(isUtf8Chunks(value), label).toBe(false);
    }
  });

  it('name each buffer once for the transfer', () => {
    const buffer = new ArrayBuffer(8);
    const other = new ArrayBuffer(4);
    expect(chunkBuffers([new Uint8Array(buffer, 0, 4), new Uint8Array(buffer, 4), new Uint8Array(other)])).toEqual([
      buffer,
      other,
    ]);
  });
});

describe('encoding and decoding in slices', () => {
  // A clock that moves on by `step` at every reading, and counts the turns taken.
  function clock(step: number) {
    let now = 0;
    const taken = { turns: 0 };
    return { taken, options: { now: () => (now += step), nextTask: async () => void (taken.turns += 1) } };
  }
  // Characters of one to four bytes, so that windows of bytes end inside characters.
  const text = 'Thé 😀 漢字 '.repeat(Math.ceil((2.5 * WINDOW) / 10));

  it('give the pad a turn after every window once the slice has used its time, and round-trip the text', async () => {
    const encoding = clock(SLICE_MS);
    const chunks = await encodeInSlices(text, encoding.options);
    expect(encoding.taken.turns).toBeGreaterThanOrEqual(Math.ceil(text.length / WINDOW));

    const decoding = clock(SLICE_MS);
    expect(await decodeInSlices(chunks, decoding.options)).toBe(text);
    const windows = chunks.reduce((n, chunk) => n + Math.ceil(chunk.byteLength / WINDOW), 0);
    // A turn after every window, and one on each side of the join.
    expect(decoding.taken.turns).toBe(windows + 2);
  });

  it('take no turns while the slice has time left, but the one before encoding and the two around the join', async () => {
    const encoding = clock(0);
    const chunks = await encodeInSlices(text, encoding.options);
    expect(encoding.taken.turns).toBe(1);
    const decoding = clock(0);
    expect(await decodeInSlices(chunks, decoding.options)).toBe(text);
    expect(decoding.taken.turns).toBe(2);
  });

  it('take their turns through a message channel by default', async () => {
    const chunks = await encodeInSlices(text);
    expect(await decodeInSlices(chunks)).toBe(text);
  });

  it('decode up to a window at once', async () => {
    const decoding = clock(SLICE_MS);
    const short = 'é'.repeat(WINDOW / 4);
    expect(await decodeInSlices([...encodeUtf8(short), ...encodeUtf8(short)], decoding.options)).toBe(short + short);
    expect(await decodeInSlices([], decoding.options)).toBe('');
    expect(decoding.taken.turns).toBe(0);
  });
});
