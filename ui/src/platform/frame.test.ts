import { describe, expect, it } from 'vitest';
import { type CommandMessage, encodeCommand, FRAMED_TEXT_LENGTH, frameParts } from './frame';

interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

/** Reads a command message the way the native core does, back into a call. */
function decode(message: CommandMessage): Call {
  if (message.form === 'text') return JSON.parse(message.text) as Call;
  const body = message.pieces.join('');
  const lineEnd = body.indexOf('\n');
  const header = JSON.parse(body.slice(0, lineEnd)) as Call & { texts: [string, number][] };
  // The core receives UTF-8: every text must survive that trip unchanged.
  const tail = new TextDecoder('utf-8', { fatal: true }).decode(new TextEncoder().encode(body.slice(lineEnd + 1)));
  let offset = 0;
  for (const [pointer, length] of header.texts) {
    const text = tail.slice(offset, offset + length);
    offset += length;
    const tokens = pointer
      .split('/')
      .slice(1)
      .map((t) => t.replace(/~1/g, '/').replace(/~0/g, '~'));
    let holder = header.args;
    for (const token of tokens.slice(0, -1)) holder = holder[token] as Record<string, unknown>;
    const last = tokens.at(-1)!;
    expect(holder[last]).toBe('');
    holder[last] = text;
  }
  expect(offset).toBe(tail.length);
  return { cmd: header.cmd, args: header.args };
}

const large = (seed: string, length = FRAMED_TEXT_LENGTH) =>
  seed.repeat(Math.ceil(length / seed.length)).slice(0, length);

describe('encodeCommand', () => {
  it('sends calls without large texts as JSON text, the same as the plain form', () => {
    const args = {
      notes: [{ id: 'a', document: large('x', FRAMED_TEXT_LENGTH - 1) }],
      when: new Date(0),
      gone: undefined,
    };
    const message = encodeCommand('set_notes', args);
    expect(message.form).toBe('text');
    expect(decode(message)).toEqual(JSON.parse(JSON.stringify({ cmd: 'set_notes', args })));
  });

  it.each([
    ['one ASCII tab', { workspace: { tabs: [{ id: 'a', document: large('abc') }], activeTabId: 'a' } }],
    ['non-ASCII, counted in bytes', { workspace: { tabs: [{ id: 'a', document: large('héllo ✓ 😀 \u2028') }] } }],
    ['several texts at every depth', { a: large('1'), b: [large('2'), 'small', { c: large('3') }], d: large('4') }],
    ['keys with slashes and tildes', { 'a/b': large('x'), 'm~n': { '': large('y'), '~1': large('z') } }],
  ])('frames %s and the core reads back the same call', (_, args) => {
    const message = encodeCommand('set_workspace', args);
    expect(message.form).toBe('frame');
    expect(decode(message)).toEqual({ cmd: 'set_workspace', args });
  });

  it('drops undefined members and applies toJSON inside a framed call, as JSON would', () => {
    const args = { text: large('q'), gone: undefined, when: new Date(0), list: [undefined] };
    expect(decode(encodeCommand('c', args))).toEqual({ cmd: 'c', args: JSON.parse(JSON.stringify(args)) as unknown });
  });

  it.each([
    ['a small text', 'a\ud800b'],
    ['a large text', `${large('x')}\udc00`],
  ])('turns lone surrogates in %s into U+FFFD, which has a UTF-8 form', (_, text) => {
    const { args } = decode(encodeCommand('c', { text }));
    expect(args.text).toBe(text.replace(/[\ud800-\udfff]/g, '\ufffd'));
  });
});

describe('frameParts', () => {
  const utf8 = (text: string) => new TextEncoder().encode(text);
  const joinedBytes = (parts: string[]) => {
    const chunks = parts.map(utf8);
    const all = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
    let at = 0;
    for (const chunk of chunks) all.set(chunk, (at += chunk.length) - chunk.length);
    return all;
  };

  it.each([
    ['shorter than a part', ['abc'], 8, ['abc']],
    ['exactly one part', ['abcd', 'efgh'], 8, ['abcdefgh']],
    ['several parts and a short last one', ['abcdefghij'], 4, ['abcd', 'efgh', 'ij']],
    ['parts across pieces', ['ab', 'cdef', '', 'g'], 3, ['abc', 'def', 'g']],
    ['nothing', [], 4, ['']],
    ['a pair across a cut', ['abc😀def'], 4, ['abc', '😀de', 'f']],
    ['a pair across a cut in a later piece', ['ab', 'c😀'], 4, ['abc', '😀']],
    ['pairs only', ['😀😀😀'], 3, ['😀', '😀', '😀']],
    ['a part too short for a pair', ['😀😀'], 1, ['😀', '😀']],
  ])('cuts %s', (_name, pieces, partLength, expected) => {
    const parts = frameParts(pieces, partLength);
    expect(parts).toEqual(expected);
    // Each part goes as UTF-8 on its own: the bytes joined are those of the whole frame.
    expect(joinedBytes(parts)).toEqual(utf8(pieces.join('')));
  });
});
