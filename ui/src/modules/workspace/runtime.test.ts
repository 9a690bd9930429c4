import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { HighlightMark } from '../../model/highlights';
import type { EditorController } from '../editor/types';
import type { ZestNote } from '../../model/notes';
import { createZestBridge } from '../../platform/bridge';
import { FakeTransport } from '../../test/fakeTransport';
import { FakeSlice, Rejection } from '../../test/fakeSlice';
import { createWorkspaceRuntime, type WorkspaceRuntime } from './runtime';
import type { ZestTab, ZestWorkspace } from '../../model/workspace';
import { testNote } from '../../test/notes';

const NOW = Date.UTC(2025, 2, 1, 10, 0, 0);

const tab = (id: string, document = '', extra: Partial<ZestTab> = {}): ZestTab => ({
  id,
  title: `title ${id}`,
  document,
  highlights: [],
  ...extra,
});

const workspace = (tabs: ZestTab[], activeTabId = tabs[0]!.id): ZestWorkspace => ({ tabs, activeTabId });

const note = testNote;

/** An editor change as the editor reports it: read on demand. */
const content =
  (text: string, highlights: HighlightMark[] = []) =>
  () => ({ text, highlights });

/** Lets every settled promise chain run, without moving the clock. */
const settle = async () => {
  for (let i = 0; i < 50; i += 1) await Promise.resolve();
};

let slice: FakeSlice;
let runtime: WorkspaceRuntime;
let frames: (() => void)[];
let notified: number;

const runFrames = () => {
  for (const frame of frames.splice(0)) frame();
};

async function start(ws: ZestWorkspace, notes: ZestNote[] = [], prepare?: (s: FakeSlice) => void) {
  slice = new FakeSlice(ws, notes);
  prepare?.(slice);
  frames = [];
  runtime = createWorkspaceRuntime({
    bridge: { workspace: slice },
    now: () => Date.now(),
    requestFrame: (callback) => frames.push(callback),
  });
  notified = 0;
  runtime.subscribe(() => (notified += 1));
  await settle();
}

function fakeEditor(document = '', highlights: HighlightMark[] = []) {
  const editor = {
    text: document,
    marks: highlights,
    appended: [] as string[],
    forgotten: [] as string[],
    focused: 0,
    focus: vi.fn(() => (editor.focused += 1)),
    runRange: () => ({ start: 0, end: editor.text.length, input: editor.text }),
    selectedRange: () => null,
    replace: vi.fn(),
    append: (text: string) => editor.appended.push(text),
    highlight: vi.fn(async () => ({ ok: true, language: 'text' })),
    document: () => editor.text,
    highlights: () => editor.marks,
    forgetSession: (id: string) => editor.forgotten.push(id),
  };
  return editor satisfies EditorController;
}

const snap = () => runtime.getSnapshot();
const ws = () => snap().workspace!;
const ids = () => ws().tabs.map((t) => t.id);
const lastWrite = () => slice.workspaceWrites.at(-1)!;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
});

afterEach(() => {
  runtime.dispose();
  vi.useRealTimers();
});

describe('loading', () => {
  it('reads workspace and notes in parallel and publishes them together', async () => {
    slice = new FakeSlice(workspace([tab('a')]), [note('n')]);
    const releaseWorkspace = slice.hold('get_workspace');
    runtime = createWorkspaceRuntime({ bridge: { workspace: slice } });
    let seen = 0;
    runtime.subscribe(() => (seen += 1));
    await settle();
    expect(slice.calls).toEqual(['get_workspace', 'get_notes']);
    expect(snap()).toMatchObject({ ready: false, workspace: null, libraryNotes: [] });
    await releaseWorkspace();
    expect(seen).toBe(1);
    expect(snap()).toMatchObject({ ready: true, loadError: null, persistenceFailed: false });
    expect(ws()).toEqual(workspace([tab('a')]));
    expect(snap().libraryNotes.map((n) => n.id)).toEqual(['n']);
  });

  it.each(['get_workspace'] as const)('publishes nothing and never writes when %s fails', async (cmd) => {
    await start(workspace([tab('a', 'kept')]), [note('n')], (s) => s.answer(cmd, new Error('database is locked')));
    expect(snap()).toMatchObject({ ready: false, workspace: null, libraryNotes: [], recycleNotes: [] });
    expect(snap().loadError).toBe('database is locked');

    expect(runtime.create()).toBeNull();
    expect(runtime.activate('a')).toBe(false);
    runtime.rename('a', 'x');
    runtime.editorChange('a', content('typed'));
    await runtime.close('a');
    await runtime.flushFromEditor();
    await runtime.saveActive();
    expect(await runtime.restore(note('n'))).toBe(false);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(slice.count('set_workspace')).toBe(0);
    expect(slice.count('set_notes')).toBe(0);
    expect(snap().workspace).toBeNull();
  });

  it('loads again on load() after a failure, and then works', async () => {
    await start(workspace([tab('a', 'kept')]), [], (s) => s.answer('get_workspace', new Rejection('no database')));
    expect(snap().loadError).toBe('no database');
    await runtime.load();
    expect(snap()).toMatchObject({ ready: true, loadError: null });
    expect(ws().tabs[0]!.document).toBe('kept');
    expect(runtime.create()).not.toBeNull();
    await vi.advanceTimersByTimeAsync(400);
    expect(lastWrite().tabs.map((t) => t.document)).toEqual(['kept', '']);
  });

  it('gives a load failure without a message a readable one', async () => {
    await start(workspace([tab('a')]), [], (s) => s.answer('get_workspace', new Error('')));
    expect(snap().loadError).toBe('The stored tabs could not be read.');
  });

  // The tabs are never held hostage by the library: an unreadable note costs the library only.
  it('shows the tabs when the notes cannot be read, and the library Retry reads them', async () => {
    await start(workspace([tab('a', 'kept')]), [note('n')], (s) => s.answer('get_notes', new Error('bad note')));
    expect(snap()).toMatchObject({ ready: true, loadError: null, persistenceFailed: true, libraryNotes: [] });
    expect(ws().tabs.map((t) => t.document)).toEqual(['kept']);
    expect(runtime.create()).not.toBeNull();
    await runtime.retry();
    expect(snap()).toMatchObject({ persistenceFailed: false });
    expect(snap().libraryNotes.map((n) => n.id)).toEqual(['n']);
    await vi.advanceTimersByTimeAsync(400);
    expect(lastWrite().tabs.map((t) => t.document)).toEqual(['kept', '']);
    expect(slice.count('set_notes')).toBe(0);
  });

  it.each([
    { name: 'nothing', workspaceRows: [], noteRows: [], repaired: false },
    { name: 'a tab', workspaceRows: ['a'], noteRows: [], repaired: true },
    { name: 'a note', workspaceRows: [], noteRows: ['n'], repaired: true },
    { name: 'both', workspaceRows: ['a'], noteRows: ['n'], repaired: true },
  ])(
    'reports repaired highlights of $name once and writes the repaired rows back',
    async ({ workspaceRows, noteRows, repaired }) => {
      const marked = { highlights: [{ from: 0, to: 1, className: 'cm-hljs-string' }] };
      await start(workspace([tab('a', 'a text'), tab('b', 'b text', marked)]), [note('n'), note('m', marked)], (s) => {
        s.repaired.workspace.push(...workspaceRows);
        s.repaired.notes.push(...noteRows);
      });
      expect(snap()).toMatchObject({ ready: true, highlightsRepaired: repaired });
      expect(ws().tabs.map((t) => t.document)).toEqual(['a text', 'b text']);
      await vi.advanceTimersByTimeAsync(400);
      await settle();
      // What the core answered is written back whole, so the next read has nothing to repair.
      expect(slice.workspaceWrites).toEqual(workspaceRows.length > 0 ? [slice.storedWorkspace] : []);
      expect(slice.storedWorkspace.tabs[1]!.highlights).toEqual(marked.highlights);
      expect(slice.noteWrites).toEqual(noteRows.length > 0 ? [[note('n'), note('m', marked)]] : []);
    },
  );

  it('reads once however often load() is called', async () => {
    await start(workspace([tab('a')]));
    await runtime.load();
    await runtime.load();
    expect(slice.count('get_workspace')).toBe(1);
  });
});

describe('loading through the real slice', () => {
  const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

  async function loadStored(stored: unknown) {
    const transport = new FakeTransport()
      .answer('get_workspace', { ok: true, workspace: stored })
      .answer('get_notes', { ok: true, notes: [] })
      .answer('set_workspace', { ok: true });
    runtime = createWorkspaceRuntime({ bridge: createZestBridge(transport) });
    await settle();
    return transport;
  }

  it.each([
    ['a tab without a title string', { tabs: [{ id: 'a', document: 'x', highlights: [] }], activeTabId: 'a' }],
    ['no stored workspace', undefined],
    ['an empty tab list', { tabs: [], activeTabId: 'a' }],
  ])('opens %s as a fresh one-tab workspace', async (_name, stored) => {
    await loadStored(stored);
    expect(ws().tabs).toEqual([
      { id: expect.stringMatching(UUID_V4) as unknown, title: 'untitled', document: '', highlights: [] },
    ]);
    expect(ws().activeTabId).toBe(ws().tabs[0]!.id);
  });

  it.each([
    ['a list of ids', ['a'], true],
    ['a list of rows', [{ table: 'workspace_tabs', id: 'a' }], true],
    ['a list of anything', [7], true],
    ['an empty list', [], false],
    ['a list of nulls', [null], false],
    ['not a list', 'a', false],
    ['absent', undefined, false],
  ])('counts repairedHighlights given as %s', async (_name, rows, repaired) => {
    const transport = new FakeTransport()
      .answer('get_workspace', {
        ok: true,
        workspace: { tabs: [tab('a', 'text')], activeTabId: 'a' },
        repairedHighlights: rows,
      })
      .answer('get_notes', { ok: true, notes: [], repairedHighlights: rows })
      .answer('set_workspace', { ok: true })
      .answer('set_notes', { ok: true });
    runtime = createWorkspaceRuntime({ bridge: createZestBridge(transport) });
    await settle();
    expect(snap()).toMatchObject({ ready: true, highlightsRepaired: repaired });
    expect(ws().tabs[0]!.document).toBe('text');
  });

  it('opens on the first tab when activeTabId names none, and writes nothing by loading', async () => {
    const transport = await loadStored({ tabs: [tab('a'), tab('b')], activeTabId: 'gone' });
    expect(ws().activeTabId).toBe('a');
    await vi.advanceTimersByTimeAsync(2_000);
    await runtime.flushFromEditor();
    expect(transport.invokes.map((i) => i.cmd).sort()).toEqual(['get_notes', 'get_workspace']);
  });

  it('counts an outcome of ok false as a failed save', async () => {
    const transport = await loadStored({ tabs: [tab('a')], activeTabId: 'a' });
    transport.answer('set_workspace', { ok: false, error: 'Invalid workspace' });
    runtime.editorChange('a', content('x'));
    await vi.advanceTimersByTimeAsync(400);
    expect(snap().persistenceFailed).toBe(true);
  });
});

describe('saving', () => {
  it('writes ten keystrokes within 400 ms as one write of the last text', async () => {
    await start(workspace([tab('a')]));
    for (let i = 1; i <= 10; i += 1) {
      if (i > 1) await vi.advanceTimersByTimeAsync(30);
      runtime.editorChange('a', content('x'.repeat(i)));
    }
    await vi.advanceTimersByTimeAsync(399);
    expect(slice.count('set_workspace')).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(slice.workspaceWrites.map((w) => w.tabs[0]!.document)).toEqual(['x'.repeat(10)]);
  });

  it('reads a burst of editor changes once, from its last reader, when the write is due', async () => {
    await start(workspace([tab('a'), tab('b')]));
    const readers = ['one', 'two', 'three'].map((text) => vi.fn(content(text)));
    for (const read of readers) runtime.editorChange('a', read);
    await vi.advanceTimersByTimeAsync(399);
    expect(readers.map((read) => read.mock.calls.length)).toEqual([0, 0, 0]);
    await vi.advanceTimersByTimeAsync(1);
    expect(readers.map((read) => read.mock.calls.length)).toEqual([0, 0, 1]);
    expect(slice.workspaceWrites.map((w) => w.tabs[0]!.document)).toEqual(['three']);
  });

  it('reads unread editor changes before a snapshot and before a flush', async () => {
    await start(workspace([tab('a'), tab('b')]));
    runtime.editorChange('a', content('typed'));
    expect(ws().tabs[0]!.document).toBe('typed');
    runtime.editorChange('a', content('typed more'));
    await runtime.flushFromEditor();
    expect(slice.workspaceWrites.map((w) => w.tabs[0]!.document)).toEqual(['typed more']);
  });

  it('closes a tab into a note that holds its unread change', async () => {
    await start(workspace([tab('a', 'stored'), tab('b')]));
    runtime.editorChange('b', content('typed into b'));
    await runtime.close('b');
    expect(slice.noteWrites[0]!.at(-1)).toMatchObject({ id: 'b', document: 'typed into b' });
  });

  it('lets a restore of an open tab win over an editor change read after it arrived', async () => {
    const stored = note('a', { document: 'from the library' });
    await start(workspace([tab('a', 'old'), tab('b')]), [stored]);
    runtime.editorChange('a', content('typed before the restore'));
    await runtime.restore(stored);
    expect(ws().tabs.find((t) => t.id === 'a')!.document).toBe('from the library');
    await vi.advanceTimersByTimeAsync(1_000);
    expect(lastWrite().tabs.find((t) => t.id === 'a')!.document).toBe('from the library');
  });

  it('ignores a change that equals the tab and a change of an unknown tab', async () => {
    const mark = { from: 0, to: 1, className: 'cm-hljs-string' };
    await start(workspace([tab('a', 'same', { highlights: [mark] })]));
    runtime.editorChange('a', content('same', [{ ...mark }]));
    runtime.editorChange('zzz', content('other'));
    await vi.advanceTimersByTimeAsync(1_000);
    expect(slice.count('set_workspace')).toBe(0);
  });

  it('counts a change of marks alone as a change', async () => {
    await start(workspace([tab('a', 'same')]));
    runtime.editorChange('a', content('same', [{ from: 0, to: 4, className: 'cm-hljs-keyword' }]));
    await vi.advanceTimersByTimeAsync(400);
    expect(lastWrite().tabs[0]!.highlights).toEqual([{ from: 0, to: 4, className: 'cm-hljs-keyword' }]);
  });

  it('sends only whole, in-range mark offsets', async () => {
    await start(workspace([tab('a')]));
    const good = { from: 1, to: 3, className: 'cm-hljs-string' };
    runtime.editorChange(
      'a',
      content('abcd', [
        good,
        { from: 0.5, to: 2, className: 'x' },
        { from: 2, to: 5, className: 'x' },
        { from: -1, to: 2, className: 'x' },
        { from: 0, to: Number.NaN, className: 'x' },
      ]),
    );
    await vi.advanceTimersByTimeAsync(400);
    expect(lastWrite().tabs[0]!.highlights).toEqual([good]);
  });

  it('keeps at most one write in flight and writes the newest state after it', async () => {
    await start(workspace([tab('a')]));
    const release = slice.hold('set_workspace');
    runtime.editorChange('a', content('one'));
    await vi.advanceTimersByTimeAsync(400);
    runtime.editorChange('a', content('two'));
    await vi.advanceTimersByTimeAsync(400);
    runtime.editorChange('a', content('three'));
    await vi.advanceTimersByTimeAsync(400);
    expect(slice.count('set_workspace')).toBe(1);
    await release();
    expect(slice.maxInFlight).toBe(1);
    expect(slice.workspaceWrites.map((w) => w.tabs[0]!.document)).toEqual(['one', 'three']);
  });

  it('keeps the newer state as the failed one when a write fails, and retry writes it', async () => {
    await start(workspace([tab('a')]));
    slice.answer('set_workspace', new Error('disk full'));
    const release = slice.hold('set_workspace');
    runtime.editorChange('a', content('older'));
    await vi.advanceTimersByTimeAsync(400);
    runtime.editorChange('a', content('newer'));
    await vi.advanceTimersByTimeAsync(400);
    await release();
    expect(snap().persistenceFailed).toBe(true);
    expect(slice.workspaceWrites.map((w) => w.tabs[0]!.document)).toEqual(['older']);

    await runtime.retry();
    expect(slice.workspaceWrites.map((w) => w.tabs[0]!.document)).toEqual(['older', 'newer']);
    expect(snap().persistenceFailed).toBe(false);
  });

  it('counts an answer of false as a failed save', async () => {
    await start(workspace([tab('a')]));
    slice.answer('set_workspace', false);
    runtime.editorChange('a', content('text'));
    await vi.advanceTimersByTimeAsync(400);
    expect(snap().persistenceFailed).toBe(true);
    runtime.editorChange('a', content('text 2'));
    await vi.advanceTimersByTimeAsync(400);
    expect(snap().persistenceFailed).toBe(false);
  });

  it('does not redraw for typing, yet hands out the latest copy', async () => {
    await start(workspace([tab('a')]));
    const before = notified;
    runtime.editorChange('a', content('typed'));
    expect(notified).toBe(before);
    expect(ws().tabs[0]!.document).toBe('typed');
    expect(runtime.getSnapshot()).toBe(runtime.getSnapshot());
  });

  it('flushFromEditor takes the editor text and writes at once, without a redraw', async () => {
    await start(workspace([tab('a')]));
    const editor = fakeEditor('from the editor');
    runtime.attachEditor(editor);
    const before = notified;
    await runtime.flushFromEditor();
    expect(lastWrite().tabs[0]!.document).toBe('from the editor');
    expect(notified).toBe(before);
    // Nothing new: a second flush has nothing to write.
    await runtime.flushFromEditor();
    expect(slice.count('set_workspace')).toBe(1);
  });

  it('flushFromEditor sends a failed snapshot again even when nothing changed since', async () => {
    await start(workspace([tab('a')]));
    slice.answer('set_workspace', false);
    runtime.editorChange('a', content('x'));
    await vi.advanceTimersByTimeAsync(400);
    await runtime.flushFromEditor();
    expect(slice.workspaceWrites.map((w) => w.tabs[0]!.document)).toEqual(['x', 'x']);
    expect(snap().persistenceFailed).toBe(false);
  });

  it('saveActive reads the editor, redraws and writes without waiting', async () => {
    await start(workspace([tab('a')]));
    runtime.attachEditor(fakeEditor('saved'));
    const before = notified;
    await runtime.saveActive();
    expect(notified).toBeGreaterThan(before);
    expect(lastWrite().tabs[0]!.document).toBe('saved');
  });

  it('stops the save timer when disposed', async () => {
    await start(workspace([tab('a')]));
    runtime.editorChange('a', content('x'));
    runtime.dispose();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(slice.count('set_workspace')).toBe(0);
  });
});

describe('tab operations', () => {
  it('creates an empty untitled tab at the end and activates it', async () => {
    await start(workspace([tab('a')]));
    const id = runtime.create()!;
    expect(ws().tabs.at(-1)).toEqual({ id, title: 'untitled', document: '', highlights: [] });
    expect(ws().activeTabId).toBe(id);
    expect(id).toMatch(/^[0-9a-f-]{36}$/);
  });

  it.each([
    ['an unknown id', 'zzz', false, 'a'],
    ['the active tab', 'a', true, 'a'],
    ['another tab', 'b', true, 'b'],
  ])('activating %s answers %s', async (_name, id, answer, active) => {
    await start(workspace([tab('a'), tab('b')]));
    expect(runtime.activate(id)).toBe(answer);
    expect(ws().activeTabId).toBe(active);
  });

  it.each([
    ['a list that omits one id', ['c', 'a']],
    ['a list with an unknown id instead of one', ['c', 'zzz', 'a']],
    ['a list that repeats an id', ['a', 'a', 'b']],
    ['an empty list', []],
  ])('ignores a reorder with %s', async (_name, order) => {
    await start(workspace([tab('a'), tab('b'), tab('c')]));
    const before = ws();
    runtime.reorder(order);
    expect(ws()).toBe(before);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(slice.count('set_workspace')).toBe(0);
  });

  it('reorders with a full list, dropping unknown ids', async () => {
    await start(workspace([tab('a'), tab('b'), tab('c')]));
    runtime.reorder(['c', 'zzz', 'a', 'b']);
    expect(ids()).toEqual(['c', 'a', 'b']);
    await vi.advanceTimersByTimeAsync(400);
    expect(lastWrite().tabs.map((t) => t.id)).toEqual(['c', 'a', 'b']);
  });

  it.each([
    ['   ', 'untitled'],
    ['', 'untitled'],
    ['  notes ', 'notes'],
  ])('renames to %j as %j', async (title, expected) => {
    await start(workspace([tab('a')]));
    runtime.rename('a', title);
    expect(ws().tabs[0]!.title).toBe(expected);
  });

  it('renaming an unknown tab changes nothing', async () => {
    await start(workspace([tab('a')]));
    const before = ws();
    runtime.rename('zzz', 'x');
    expect(ws()).toBe(before);
  });

  it.each([
    ['forward from the last', 'c', 1, 'a'],
    ['back from the first', 'a', -1, 'c'],
    ['forward from the middle', 'b', 1, 'c'],
  ] as const)('cycles %s', async (_name, active, direction, expected) => {
    await start(workspace([tab('a'), tab('b'), tab('c')], active));
    runtime.cycle(direction);
    expect(ws().activeTabId).toBe(expected);
  });
});

describe('closing', () => {
  it('closes a blank only tab without a note and leaves one new empty tab', async () => {
    await start(workspace([tab('a', '   \n\t')]));
    await runtime.close('a');
    expect(slice.count('set_notes')).toBe(0);
    expect(ws().tabs).toHaveLength(1);
    expect(ws().tabs[0]).toMatchObject({ title: 'untitled', document: '', highlights: [] });
    expect(ws().tabs[0]!.id).not.toBe('a');
    expect(ws().activeTabId).toBe(ws().tabs[0]!.id);
  });

  it('keeps a blank tab with marks as a note', async () => {
    const mark = { from: 0, to: 2, className: 'cm-hljs-string' };
    await start(workspace([tab('a', '  ', { highlights: [mark] }), tab('b')]));
    await runtime.close('a');
    expect(slice.noteWrites[0]!.map((n) => n.id)).toEqual(['a']);
  });

  it('writes a note, then removes the tab and writes the workspace at once', async () => {
    await start(workspace([tab('a', 'keep me'), tab('b')]), [note('old')]);
    await runtime.close('a');
    expect(slice.noteWrites).toHaveLength(1);
    expect(slice.noteWrites[0]!.at(-1)).toEqual({
      id: 'a',
      title: 'title a',
      document: 'keep me',
      highlights: [],
      updatedAt: '2025-03-01T10:00:00.000Z',
      deletedAt: null,
      purgeAt: null,
    });
    expect(ids()).toEqual(['b']);
    expect(lastWrite().tabs.map((t) => t.id)).toEqual(['b']);
    expect(snap().libraryNotes.map((n) => n.id)).toEqual(['old', 'a']);
  });

  it('takes the editor text of the active tab before closing it', async () => {
    await start(workspace([tab('a', ''), tab('b')]));
    runtime.attachEditor(fakeEditor('typed but not reported'));
    await runtime.close('a');
    expect(slice.noteWrites[0]![0]!.document).toBe('typed but not reported');
  });

  it('keeps the tab open when it is typed into before the note is written', async () => {
    await start(workspace([tab('a', 'first'), tab('b')]));
    const release = slice.hold('set_notes');
    const closing = runtime.close('a');
    await settle();
    runtime.editorChange('a', content('first and more'));
    await release();
    await closing;
    expect(slice.noteWrites[0]![0]!.document).toBe('first');
    expect(ids()).toEqual(['a', 'b']);
    expect(ws().tabs[0]!.document).toBe('first and more');
  });

  it('ignores a second close while the first is pending', async () => {
    await start(workspace([tab('a', 'text'), tab('b')]));
    const release = slice.hold('set_notes');
    const first = runtime.close('a');
    await settle();
    await runtime.close('a');
    await release();
    await first;
    expect(slice.count('set_notes')).toBe(1);
    expect(ids()).toEqual(['b']);
  });

  it('keeps the tab open when the note cannot be written', async () => {
    await start(workspace([tab('a', 'text'), tab('b')]));
    slice.answer('set_notes', false);
    await runtime.close('a');
    expect(ids()).toEqual(['a', 'b']);
    expect(snap().persistenceFailed).toBe(true);
    await runtime.retry();
    expect(snap().persistenceFailed).toBe(false);
    expect(slice.storedNotes.map((n) => n.id)).toEqual(['a']);
  });

  it.each([
    ['the active last of three', 'c', 'c', ['a', 'b'], 'b'],
    ['the active first of three', 'a', 'a', ['b', 'c'], 'b'],
    ['the active middle of three', 'b', 'b', ['a', 'c'], 'c'],
    ['an inactive tab', 'c', 'a', ['a', 'b'], 'a'],
  ])('closing %s leaves the right tab active', async (_name, closed, active, rest, expected) => {
    for (const text of ['', 'with text']) {
      await start(workspace([tab('a', text), tab('b', text), tab('c', text)], active));
      await runtime.close(closed);
      expect(ids()).toEqual(rest);
      expect(ws().activeTabId).toBe(expected);
      runtime.dispose();
    }
  });

  it('makes the editor forget the closed tab and take focus on the next frame', async () => {
    await start(workspace([tab('a'), tab('b')]));
    const editor = fakeEditor();
    runtime.attachEditor(editor);
    await runtime.close('b');
    expect(editor.forgotten).toEqual([]);
    runFrames();
    expect(editor.forgotten).toEqual(['b']);
    expect(editor.focused).toBe(1);
  });

  it('shows a closed note in the library only once its tab is gone', async () => {
    await start(workspace([tab('a', 'text'), tab('b')]), [note('a', { document: 'stored' })]);
    expect(snap().libraryNotes).toEqual([]);
    await runtime.close('a');
    expect(snap().libraryNotes.map((n) => [n.id, n.document])).toEqual([['a', 'text']]);
  });
});

describe('library operations', () => {
  it('restoring a note with the id of an open tab replaces that tab and activates it', async () => {
    const mark = { from: 0, to: 3, className: 'cm-hljs-title' };
    await start(workspace([tab('x', 'other'), tab('n', 'old text')], 'x'));
    const restored = note('n', { title: 'restored', document: 'new text', highlights: [mark] });
    expect(await runtime.restore(restored)).toBe(true);
    expect(ws().tabs).toEqual([
      tab('x', 'other'),
      { id: 'n', title: 'restored', document: 'new text', highlights: [mark] },
    ]);
    expect(ws().activeTabId).toBe('n');
    expect(lastWrite().activeTabId).toBe('n');
  });

  it('restoring from the recycle bin makes the note live, keeps updatedAt and hides it while open', async () => {
    const trashed = note('n', { deletedAt: '2025-02-27T08:00:00.000Z', purgeAt: '2025-03-29T08:00:00.000Z' });
    await start(workspace([tab('a')]), [trashed]);
    expect(snap().recycleNotes.map((n) => n.id)).toEqual(['n']);
    expect(await runtime.restore(trashed)).toBe(true);
    expect(slice.storedNotes).toEqual([{ ...trashed, deletedAt: null, purgeAt: null }]);
    expect(ids()).toEqual(['a', 'n']);
    expect(snap().recycleNotes).toEqual([]);
    expect(snap().libraryNotes).toEqual([]);
  });

  it('answers false and changes no tab when the note cannot be written', async () => {
    await start(workspace([tab('a')]), [note('n')]);
    slice.answer('set_notes', new Error('disk full'));
    const before = ws();
    expect(await runtime.restore(note('n'))).toBe(false);
    expect(ws()).toBe(before);
  });

  it('trashes into the recycle bin and destroys from it', async () => {
    await start(workspace([tab('a')]), [note('n'), note('m')]);
    await runtime.trash(note('n'));
    expect(snap().libraryNotes.map((n) => n.id)).toEqual(['m']);
    expect(snap().recycleNotes[0]).toMatchObject({
      id: 'n',
      updatedAt: '2025-03-01T10:00:00.000Z',
      deletedAt: '2025-03-01T10:00:00.000Z',
      purgeAt: '2025-03-31T10:00:00.000Z',
    });
    await runtime.destroy(snap().recycleNotes[0]!);
    expect(snap().recycleNotes).toEqual([]);
    expect(slice.storedNotes.map((n) => n.id)).toEqual(['m']);
  });

  it('quiesce waits for a pending close and writes the workspace', async () => {
    await start(workspace([tab('a', 'text'), tab('b')]));
    const release = slice.hold('set_notes');
    void runtime.close('a');
    let done = false;
    const quiet = runtime.quiesce().then(() => (done = true));
    await settle();
    expect(done).toBe(false);
    await release();
    await quiet;
    expect(slice.storedWorkspace.tabs.map((t) => t.id)).toEqual(['b']);
  });
});

describe('editor attachment', () => {
  // The view mounts the new editor (which attaches) and then, in the same commit, tells the
  // runtime that the editor pane shows; a later effect may tell it a turn later still.
  it.each([
    ['in the same turn', false],
    ['a turn later', true],
  ])('appends queued texts once the editor is attached and its pane shows, told %s', async (_name, later) => {
    await start(workspace([tab('a')]));
    runtime.setEditorVisible(false);
    expect(runtime.appendWhenReady('one')).toBe(true);
    expect(runtime.appendWhenReady('two')).toBe(true);
    const editor = fakeEditor();
    runtime.attachEditor(editor);
    if (later) await settle();
    expect(editor.appended).toEqual([]);
    runtime.setEditorVisible(true);
    expect(editor.appended).toEqual([]);
    await settle();
    expect(editor.appended).toEqual(['one', 'two']);
  });

  it.each([
    ['visible with an editor: appends now', true, true, true, false, ['t'], []],
    ['visible without an editor: waits for it', true, false, true, false, [], ['t']],
    ['hidden and loaded: asks for the editor', false, true, true, true, [], ['t']],
    ['hidden and not loaded: waits', false, false, false, false, [], ['t']],
  ])('appendWhenReady %s', async (_name, visible, attached, loaded, answer, appended, queued) => {
    await start(workspace([tab('a')]), [], loaded ? undefined : (s) => s.answer('get_workspace', new Error('x')));
    const editor = fakeEditor();
    if (attached) runtime.attachEditor(editor);
    runtime.setEditorVisible(visible);
    await settle();
    expect(runtime.appendWhenReady('t')).toBe(answer);
    expect(editor.appended).toEqual(appended);
    const next = fakeEditor();
    runtime.attachEditor(next);
    runtime.setEditorVisible(true);
    await settle();
    expect(next.appended).toEqual(queued);
  });

  it('does not append to an editor that was replaced before the micro-task ran', async () => {
    await start(workspace([tab('a')]));
    runtime.setEditorVisible(false);
    runtime.appendWhenReady('t');
    const first = fakeEditor();
    const second = fakeEditor();
    runtime.attachEditor(first);
    runtime.attachEditor(second);
    runtime.setEditorVisible(true);
    await settle();
    expect(first.appended).toEqual([]);
    expect(second.appended).toEqual(['t']);
  });

  it('forwards focus and highlight only while the editor pane shows', async () => {
    await start(workspace([tab('a')]));
    const editor = fakeEditor();
    runtime.attachEditor(editor);
    runtime.setEditorVisible(false);
    runtime.focusEditor();
    expect(await runtime.highlight()).toBeNull();
    expect(editor.focus).not.toHaveBeenCalled();
    runtime.setEditorVisible(true);
    runtime.focusEditor();
    expect(await runtime.highlight()).toEqual({ ok: true, language: 'text' });
    expect(editor.focus).toHaveBeenCalledOnce();
  });

  it('forwards ranges and replace to the current editor only', async () => {
    await start(workspace([tab('a')]));
    const editor = fakeEditor('abc');
    expect(runtime.runRange()).toBeNull();
    expect(runtime.replace({ start: 0, end: 1, input: 'a' }, 'x')).toBe(false);
    runtime.attachEditor(editor);
    expect(runtime.runRange()).toEqual({ start: 0, end: 3, input: 'abc' });
    expect(runtime.replace({ start: 0, end: 1, input: 'a' }, 'x')).toBe(true);
    expect(editor.replace).toHaveBeenCalledWith({ start: 0, end: 1, input: 'a' }, 'x');
    runtime.detachEditor(fakeEditor());
    expect(runtime.runRange()).not.toBeNull();
    runtime.detachEditor(editor);
    expect(runtime.runRange()).toBeNull();
  });
});

describe('quitting', () => {
  /** What the host runs before it exits: the editor's text first, then every pending task. */
  const quit = async () => {
    await runtime.flushFromEditor();
    await runtime.quiesce();
  };

  const stored = () => Object.fromEntries(slice.storedWorkspace.tabs.map((t) => [t.id, t.document]));

  it.each([
    {
      name: 'text in the editor it has not reported yet',
      prepare: () => {
        const editor = fakeEditor('stored');
        runtime.attachEditor(editor);
        editor.text = 'typed';
        return [];
      },
      tabs: { a: 'typed', b: 'b text' },
    },
    {
      name: 'a change waiting for the save timer',
      prepare: async () => {
        runtime.editorChange('a', content('typed'));
        await vi.advanceTimersByTimeAsync(100);
        return [];
      },
      tabs: { a: 'typed', b: 'b text' },
    },
    {
      name: 'a workspace write in flight with a newer change behind it',
      prepare: async () => {
        const release = slice.hold('set_workspace');
        runtime.editorChange('a', content('one'));
        await vi.advanceTimersByTimeAsync(400);
        runtime.editorChange('a', content('two'));
        return [release];
      },
      tabs: { a: 'two', b: 'b text' },
    },
    {
      name: 'a failed write waiting for a retry',
      prepare: async () => {
        slice.answer('set_workspace', false);
        runtime.editorChange('a', content('typed'));
        await vi.advanceTimersByTimeAsync(400);
        expect(snap().persistenceFailed).toBe(true);
        return [];
      },
      tabs: { a: 'typed', b: 'b text' },
    },
    {
      name: 'a note write in flight for a closing tab',
      prepare: () => {
        const release = slice.hold('set_notes');
        void runtime.close('b');
        return [release];
      },
      tabs: { a: 'stored' },
      notes: ['b'],
    },
    {
      name: 'a failed note write waiting for a retry',
      prepare: async () => {
        slice.answer('set_notes', false);
        await runtime.close('b');
        expect(snap().persistenceFailed).toBe(true);
        return [];
      },
      tabs: { a: 'stored', b: 'b text' },
      notes: ['b'],
    },
  ])('settles only after $name has landed', async ({ prepare, tabs, notes = [] }) => {
    await start(workspace([tab('a', 'stored'), tab('b', 'b text')]));
    const releases = await prepare();
    let done = false;
    const quitting = quit().then(() => (done = true));
    for (const release of releases) {
      await settle();
      expect(done).toBe(false);
      await release();
    }
    await quitting;
    expect(slice.inFlight).toBe(0);
    expect(stored()).toEqual(tabs);
    expect(slice.storedNotes.map((n) => n.id)).toEqual(notes);
    expect(snap().persistenceFailed).toBe(false);
  });

  it.each(Array.from({ length: 12 }, (_, turns) => turns))(
    'flushFromEditor settles after text typed %i micro-tasks after the previous write answered has landed',
    async (turns) => {
      await start(workspace([tab('a', 'stored')]));
      const editor = fakeEditor('stored');
      runtime.attachEditor(editor);
      const release = slice.hold('set_workspace');
      runtime.editorChange('a', content('one'));
      await vi.advanceTimersByTimeAsync(400);
      // The next write takes a timer turn to land, so no run of micro-tasks lands it early.
      const next = slice.hold('set_workspace');
      void release();
      for (let i = 0; i < turns; i += 1) await Promise.resolve();
      editor.text = 'two';
      let done = false;
      const flushed = runtime.flushFromEditor().then(() => (done = true));
      setTimeout(() => void next(), 10);
      await settle();
      expect(done).toBe(false);
      await vi.advanceTimersByTimeAsync(10);
      await flushed;
      expect(slice.storedWorkspace.tabs[0]!.document).toBe('two');
    },
  );
});
