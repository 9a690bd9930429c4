import { afterEach, describe, expect, it, vi } from 'vitest';
import { createCustomScript, createCustomScriptId, normalizeCustomScripts } from './customScripts';
import type { Snippet } from './snippet';

const stored = (fields: Record<string, unknown>) => ({
  id: 'custom-1',
  name: 'Mine',
  snippetContent: 'return input;',
  mode: 'native',
  ...fields,
});

const script = (fields: Partial<Snippet>): Snippet => ({
  id: 'custom-1',
  name: 'Mine',
  comment: 'Custom script',
  snippetContent: 'return input;',
  isExecutable: true,
  isBookmarked: false,
  mode: 'native',
  ...fields,
});

describe('normalizeCustomScripts', () => {
  it.each<[string, unknown, Snippet[]]>([
    ['not a list', { 0: stored({}) }, []],
    ['a usable entry, flags forced', [stored({ isExecutable: false, isBookmarked: true })], [script({})]],
    ['a stored comment kept', [stored({ comment: '' })], [script({ comment: '' })]],
    ['a comment of another type replaced', [stored({ comment: 4 })], [script({})]],
    [
      'id and name trimmed, code kept as stored',
      [stored({ id: ' c ', name: ' N ', snippetContent: '\n x \n' })],
      [script({ id: 'c', name: 'N', snippetContent: '\n x \n' })],
    ],
    ['mode "zest"', [stored({ mode: 'zest' }), stored({ id: 'b' })], [script({ id: 'b' })]],
    ['no mode', [stored({ mode: undefined })], []],
    ['a blank id', [stored({ id: ' ' })], []],
    ['an id that is a number', [stored({ id: 3 })], []],
    ['a blank name', [stored({ name: '' })], []],
    ['blank code', [stored({ snippetContent: ' \n ' })], []],
    ['code that is not text', [stored({ snippetContent: null })], []],
    ['a repeated id, the first kept', [stored({ name: 'A' }), stored({ name: 'B' })], [script({ name: 'A' })]],
    ['entries that are not objects', [null, 'x', [stored({})]], []],
  ])('%s', (_name, input, expected) => {
    expect(normalizeCustomScripts(input)).toEqual(expected);
  });
});

describe('createCustomScriptId', () => {
  afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });

  it('draws again while the id is taken', () => {
    vi.spyOn(crypto, 'randomUUID')
      .mockReturnValueOnce('1-1-1-1-1')
      .mockReturnValueOnce('1-1-1-1-1')
      .mockReturnValueOnce('2-2-2-2-2');
    expect(createCustomScriptId(['custom-1-1-1-1-1'])).toBe('custom-2-2-2-2-2');
  });

  it('uses the time and random base-36 characters where UUIDs are missing', () => {
    vi.stubGlobal('crypto', { getRandomValues: (bytes: Uint8Array) => bytes.fill(35) });
    vi.spyOn(Date, 'now').mockReturnValue(36 ** 3);
    expect(createCustomScriptId(['custom-1000-00000000'])).toBe('custom-1000-zzzzzzzz');
  });
});

describe('createCustomScript', () => {
  it.each([
    ['  Tidy  ', 'Tidy'],
    ['   ', 'Custom script'],
  ])('names %j %j and keeps the code as given', (name, expected) => {
    const created = createCustomScript(name, '\n\treturn input;\n', []);
    expect(created).toEqual(script({ id: created.id, name: expected, snippetContent: '\n\treturn input;\n' }));
    expect(created.id).toMatch(/^custom-/);
  });
});
