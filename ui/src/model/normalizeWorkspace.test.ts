import { describe, expect, it } from 'vitest';
import { normalizeWorkspace } from './normalizeWorkspace';

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

const tab = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  title: `title ${id}`,
  document: `text ${id}`,
  highlights: [],
  ...extra,
});

describe('normalizeWorkspace', () => {
  it.each([
    ['undefined', undefined],
    ['null', null],
    ['a number', 4],
    ['a string', '{"tabs":[]}'],
    ['a list', [tab('a')]],
    ['an object without tabs', { activeTabId: 'a' }],
    ['tabs that are not a list', { tabs: { 0: tab('a') }, activeTabId: 'a' }],
    ['no tabs', { tabs: [], activeTabId: 'a' }],
    ['a null tab', { tabs: [tab('a'), null], activeTabId: 'a' }],
    ['a tab that is a list', { tabs: [['a']], activeTabId: 'a' }],
    ['a tab with an empty id', { tabs: [tab('a'), tab('')], activeTabId: 'a' }],
    ['a tab with a numeric id', { tabs: [tab('a'), { ...tab('b'), id: 2 }], activeTabId: 'a' }],
    ['two tabs with one id', { tabs: [tab('a'), tab('a')], activeTabId: 'a' }],
    ['a tab without a title', { tabs: [tab('a'), { id: 'b', document: '' }], activeTabId: 'a' }],
    ['a tab with a numeric title', { tabs: [tab('a', { title: 5 })], activeTabId: 'a' }],
    ['a tab without a document', { tabs: [{ id: 'a', title: 't' }], activeTabId: 'a' }],
    ['a tab with a null document', { tabs: [tab('a', { document: null })], activeTabId: 'a' }],
  ])('replaces %s by a fresh one-tab workspace', (_name, value) => {
    const result = normalizeWorkspace(value);
    expect(result.tabs).toHaveLength(1);
    const [fresh] = result.tabs;
    expect(fresh).toEqual({
      id: expect.stringMatching(UUID_V4) as string,
      title: 'untitled',
      document: '',
      highlights: [],
    });
    expect(result.activeTabId).toBe(fresh!.id);
  });

  it('gives every fresh workspace a new tab id', () => {
    expect(normalizeWorkspace(null).tabs[0]!.id).not.toBe(normalizeWorkspace(null).tabs[0]!.id);
  });

  it('keeps a well-formed workspace, its order and only the known members', () => {
    const value = {
      tabs: [tab('b', { extra: 1 }), tab('a')],
      activeTabId: 'a',
      version: 3,
    };
    expect(normalizeWorkspace(value)).toEqual({ tabs: [tab('b'), tab('a')], activeTabId: 'a' });
  });

  it.each([
    ['surrounding spaces', '  notes  ', 'notes'],
    ['only spaces', '   ', 'untitled'],
    ['an empty title', '', 'untitled'],
    ['tabs and line feeds', '\tlist\n', 'list'],
  ])('trims a title with %s', (_name, title, expected) => {
    expect(normalizeWorkspace({ tabs: [tab('a', { title })], activeTabId: 'a' }).tabs[0]!.title).toBe(expected);
  });

  it.each([
    ['names no tab', 'zzz'],
    ['is missing', undefined],
    ['is not a string', 1],
    ['is empty', ''],
  ])('activates the first tab when activeTabId %s', (_name, activeTabId) => {
    expect(normalizeWorkspace({ tabs: [tab('a'), tab('b')], activeTabId }).activeTabId).toBe('a');
  });

  it('drops malformed or out-of-range marks but keeps their tab', () => {
    const good = { from: 0, to: 4, className: 'cm-hljs-keyword' };
    const result = normalizeWorkspace({
      tabs: [
        tab('a', {
          document: 'text',
          highlights: [good, { from: 1, to: 2.5, className: 'x' }, { from: 2, to: 5, className: 'x' }],
        }),
        tab('b', { highlights: 'not a list' }),
        tab('c', { highlights: undefined }),
      ],
      activeTabId: 'b',
    });
    expect(result.tabs.map((t) => t.highlights)).toEqual([[good], [], []]);
    expect(result.activeTabId).toBe('b');
  });
});
