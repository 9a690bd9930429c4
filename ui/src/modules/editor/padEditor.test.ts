import { redo, undo, undoDepth } from '@codemirror/commands';
import { EditorSelection } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { ZestTab } from '../../model/workspace';
import type { HighlightMark } from '../../model/highlights';
import { tokenizeText } from './hljsTokenize';
import { createPadEditor, type PadEditor } from './padEditor';
import type { TokenizeResult, Tokenizer } from './tokenizer';
import { deferSelectionChangeEvents } from '../../test/selectionEvents';
import type { EditorContentReader, EditorController } from './types';

const inProcess: Tokenizer = async (text) => tokenizeText(text);

const tab = (id: string, document = '', highlights: HighlightMark[] = []): ZestTab => ({
  id,
  title: id,
  document,
  highlights,
});

const mark = (from: number, to: number, className = 'cm-hljs-keyword'): HighlightMark => ({ from, to, className });

let editors: PadEditor[] = [];
let restoreEvents = () => {};
beforeAll(() => {
  restoreEvents = deferSelectionChangeEvents();
});
afterAll(() => restoreEvents());

function setup(first: ZestTab, options: { tokenizer?: Tokenizer; autoCloseBrackets?: boolean } = {}) {
  const parent = document.createElement('div');
  document.body.append(parent);
  const changes: { tabId: string; text: string; marks: HighlightMark[] }[] = [];
  const counts: number[] = [];
  const detached: EditorController[] = [];
  const frames: (() => void)[] = [];
  const copied: string[] = [];
  const editor = createPadEditor({
    parent,
    autoCloseBrackets: options.autoCloseBrackets ?? true,
    tokenizer: options.tokenizer ?? inProcess,
    nextFrame: (run) => frames.push(run),
    callbacks: {
      onChange: (tabId, read) => {
        const { text, highlights: marks } = read();
        changes.push({ tabId, text, marks });
      },
      onSelectionCount: (count) => counts.push(count),
      onAttach: () => {},
      onDetach: (controller) => detached.push(controller),
      copyText: (text) => copied.push(text),
    },
  });
  editors.push(editor);
  editor.showTab(first);
  const { view, controller } = editor;
  const runFrames = () => frames.splice(0).forEach((run) => run());
  return { editor, view, controller, changes, counts, detached, runFrames, copied };
}

afterEach(() => {
  for (const editor of editors) editor.destroy();
  editors = [];
  document.body.replaceChildren();
});

/** Types as the keyboard would: input handlers (bracket closing) get the first say. */
function type(view: EditorView, text: string) {
  const { from, to } = view.state.selection.main;
  const insert = () =>
    view.state.update({
      changes: { from, to, insert: text },
      selection: { anchor: from + text.length },
      userEvent: 'input.type',
    });
  if (!view.state.facet(EditorView.inputHandler).some((handler) => handler(view, from, to, text, insert))) {
    view.dispatch(insert());
  }
}

const select = (view: EditorView, anchor: number, head = anchor) => view.dispatch({ selection: { anchor, head } });

/** A collapse the editor never observed, as when the web view resets its selection behind its back. */
const collapseUnseen = (view: EditorView) =>
  view.setState(view.state.update({ selection: EditorSelection.cursor(0) }).state);

const fixedTokens =
  (tokens: TokenizeResult['tokens'], language = 'javascript'): Tokenizer =>
  async () => ({ language, relevance: 9, tokens });

function deferredTokenizer() {
  let release: (result: TokenizeResult) => void = () => {};
  const tokenizer: Tokenizer = () => new Promise((resolve) => (release = resolve));
  return { tokenizer, release: (result: TokenizeResult) => release(result) };
}

describe('marks through edits', () => {
  const text = 'xx abc yy';
  it.each<[string, { from: number; to?: number; insert?: string }, string, HighlightMark[]]>([
    ['typing at the start', { from: 3, insert: 'Z' }, 'xx Zabc yy', [mark(4, 7)]],
    ['typing at the end', { from: 6, insert: 'Z' }, 'xx abcZ yy', [mark(3, 6)]],
    ['typing inside', { from: 4, insert: 'Z' }, 'xx aZbc yy', [mark(3, 7)]],
    ['deleting the marked text', { from: 3, to: 6 }, 'xx  yy', []],
    ['deleting around the mark', { from: 2, to: 7 }, 'xxyy', []],
    ['deleting part of it', { from: 4, to: 6 }, 'xx a yy', [mark(3, 4)]],
  ])('%s', (_name, change, expectedText, expectedMarks) => {
    const { view, controller } = setup(tab('a', text, [mark(3, 6)]));
    view.dispatch({ changes: change, userEvent: 'input' });
    expect(controller.document()).toBe(expectedText);
    expect(controller.highlights()).toEqual(expectedMarks);
  });

  it('undoing a deletion brings the text back but not its mark', () => {
    const { view, controller } = setup(tab('a', text, [mark(3, 6)]));
    view.dispatch({ changes: { from: 3, to: 6 }, userEvent: 'delete' });
    undo(view);
    expect(controller.document()).toBe(text);
    expect(controller.highlights()).toEqual([]);
  });

  it('a highlight is no undo step: undo and redo move only the text', async () => {
    const code = 'const a = 1;\nfunction f(x) {\n  return x * 2;\n}\n';
    const { view, controller } = setup(tab('a', code));
    select(view, code.length);
    type(view, '// end');
    select(view, 0, code.length);
    await controller.highlight();
    const marks = controller.highlights();
    expect(marks.length).toBeGreaterThan(3);
    undo(view);
    expect(controller.document()).toBe(code);
    expect(controller.highlights()).toEqual(marks);
    redo(view);
    expect(controller.document()).toBe(`${code}// end`);
    expect(controller.highlights()).toEqual(marks);
    expect(undoDepth(view.state)).toBe(1);
  });
});

describe('highlight', () => {
  it('replaces only the marks that overlap the range; touching ones stay', async () => {
    const stored = [mark(0, 5, 'a'), mark(5, 10, 'b'), mark(10, 15, 'c'), mark(12, 20, 'd'), mark(20, 24, 'e')];
    const { view, controller } = setup(tab('a', 'x'.repeat(30), stored), {
      tokenizer: fixedTokens([{ from: 1, to: 3, kind: 'string' }]),
    });
    select(view, 5, 12);
    const result = await controller.highlight();
    expect(result).toEqual({ ok: true, language: 'javascript', relevance: 9 });
    expect(controller.highlights()).toEqual([
      mark(0, 5, 'a'),
      mark(6, 8, 'cm-hljs-string'),
      mark(12, 20, 'd'),
      mark(20, 24, 'e'),
    ]);
    expect(view.state.selection.main).toMatchObject({ from: 5, to: 12 });
  });

  it('clears the marks of a stretch the tokenizer leaves plain', async () => {
    const prose = 'Just a plain sentence about nothing.';
    const { view, controller, changes } = setup(tab('a', prose, [mark(0, 4), mark(5, 6)]));
    select(view, 0, prose.length);
    changes.length = 0;
    expect(await controller.highlight()).toMatchObject({ ok: true, language: 'text' });
    expect(controller.highlights()).toEqual([]);
    expect(changes).toEqual([{ tabId: 'a', text: prose, marks: [] }]);
  });

  it.each([
    ['a selection of spaces', 1, 4],
    ['a selection of line breaks and tabs', 4, 7],
    ['no selection and no earlier one', 2, 2],
  ])('answers "empty" for %s and changes nothing', async (_name, from, to) => {
    const tokenizer = vi.fn(inProcess);
    const { view, controller, changes } = setup(tab('a', 'a   \n\t\nb', [mark(0, 1)]), { tokenizer });
    select(view, from, to);
    changes.length = 0;
    expect(await controller.highlight()).toEqual({ ok: false, language: '', reason: 'empty' });
    expect(tokenizer).not.toHaveBeenCalled();
    expect(controller.highlights()).toEqual([mark(0, 1)]);
    expect(changes).toEqual([]);
  });

  it('falls back to the last selection and selects it again', async () => {
    const { view, controller } = setup(tab('a', 'one two three'), {
      tokenizer: fixedTokens([{ from: 0, to: 3, kind: 'keyword' }]),
    });
    select(view, 4, 7);
    collapseUnseen(view);
    await controller.highlight();
    expect(controller.highlights()).toEqual([mark(4, 7)]);
    expect(view.state.selection.main).toMatchObject({ from: 4, to: 7 });
  });

  it('reports only when something changed since the last report', async () => {
    const { view, controller, changes } = setup(tab('a', 'one two'), {
      tokenizer: fixedTokens([{ from: 0, to: 3, kind: 'keyword' }]),
    });
    select(view, 0, 3);
    await controller.highlight();
    await controller.highlight();
    expect(changes).toEqual([{ tabId: 'a', text: 'one two', marks: [mark(0, 3)] }]);
  });

  it('keeps only whole, in-range tokens', async () => {
    const { view, controller } = setup(tab('a', 'abcdef'), {
      tokenizer: fixedTokens([
        { from: 0.5, to: 2, kind: 'a' },
        { from: -1, to: 1, kind: 'b' },
        { from: 2, to: 9, kind: 'c' },
        { from: 2, to: 2, kind: 'd' },
        { from: 1, to: 2, kind: '' },
        { from: 3, to: 4, kind: 'e' },
      ]),
    });
    select(view, 1, 6);
    await controller.highlight();
    expect(controller.highlights()).toEqual([mark(4, 5, 'cm-hljs-e')]);
  });

  it('yields no tokens when the tokenizer fails', async () => {
    const { view, controller } = setup(tab('a', 'abc def', [mark(0, 3)]), {
      tokenizer: () => Promise.reject(new Error('worker crashed')),
    });
    select(view, 0, 7);
    expect(await controller.highlight()).toEqual({ ok: true, language: 'text', relevance: 0 });
    expect(controller.highlights()).toEqual([]);
  });

  it('moves its result through edits made while the tokenizer ran', async () => {
    const deferred = deferredTokenizer();
    const { view, controller } = setup(tab('a', 'let x = 1'), { tokenizer: deferred.tokenizer });
    select(view, 0, 9);
    const answer = controller.highlight();
    view.dispatch({ changes: { from: 0, insert: '// new\n' } });
    deferred.release({ language: 'javascript', relevance: 9, tokens: [{ from: 0, to: 3, kind: 'keyword' }] });
    await answer;
    expect(controller.highlights()).toEqual([mark(7, 10)]);
  });

  it('lands on the tab it started in after a switch, and reports for that tab', async () => {
    const deferred = deferredTokenizer();
    const { editor, view, controller, changes } = setup(tab('a', 'let x = 1'), { tokenizer: deferred.tokenizer });
    select(view, 0, 9);
    const answer = controller.highlight();
    editor.showTab(tab('b', 'other'));
    changes.length = 0;
    deferred.release({ language: 'javascript', relevance: 9, tokens: [{ from: 0, to: 3, kind: 'keyword' }] });
    await answer;
    expect(controller.highlights()).toEqual([]);
    expect(changes).toEqual([{ tabId: 'a', text: 'let x = 1', marks: [mark(0, 3)] }]);
    editor.showTab(tab('a', 'let x = 1', [mark(0, 3)]));
    expect(controller.highlights()).toEqual([mark(0, 3)]);
  });

  it('drops its result when the session was forgotten meanwhile', async () => {
    const deferred = deferredTokenizer();
    const { editor, view, controller } = setup(tab('a', 'let x = 1'), { tokenizer: deferred.tokenizer });
    select(view, 0, 9);
    const answer = controller.highlight();
    editor.showTab(tab('b'));
    controller.forgetSession('a');
    deferred.release({ language: 'javascript', relevance: 9, tokens: [{ from: 0, to: 3, kind: 'keyword' }] });
    expect(await answer).toMatchObject({ ok: false });
    editor.showTab(tab('a', 'let x = 1'));
    expect(controller.highlights()).toEqual([]);
  });
});

describe('ranges', () => {
  const text = 'alpha beta gamma';

  it('runRange is the selection, and remembers it', () => {
    const { view, controller } = setup(tab('a', text));
    select(view, 6, 10);
    expect(controller.runRange()).toEqual({ start: 6, end: 10, input: 'beta' });
    expect(controller.selectedRange()).toEqual({ start: 6, end: 10, input: 'beta' });
  });

  it('runRange falls back to the last selection while its text is in place', () => {
    const { view, controller } = setup(tab('a', text));
    select(view, 6, 10);
    collapseUnseen(view);
    expect(controller.selectedRange()).toBeNull();
    expect(controller.runRange()).toEqual({ start: 6, end: 10, input: 'beta' });
  });

  it.each([
    ['text after it changed', { from: 16, insert: '!' }],
    ['its text was rewritten as it was', { from: 6, to: 10, insert: 'beta' }],
  ])('runRange keeps the last selection when %s', (_name, change) => {
    const { view, controller } = setup(tab('a', text));
    select(view, 6, 10);
    collapseUnseen(view);
    view.dispatch({ changes: change });
    expect(controller.runRange()).toEqual({ start: 6, end: 10, input: 'beta' });
  });

  it.each([
    ['its text was edited', { from: 7, to: 8, insert: 'E' }],
    ['text before it moved it', { from: 0, insert: '>' }],
    ['the document shrank under it', { from: 4, to: 16 }],
  ])('runRange is the whole document once %s', (_name, change) => {
    const { view, controller } = setup(tab('a', text));
    select(view, 6, 10);
    collapseUnseen(view);
    view.dispatch({ changes: change });
    const all = view.state.doc.toString();
    expect(controller.runRange()).toEqual({ start: 0, end: all.length, input: all });
  });

  it('an empty selection forgets the last one', () => {
    const { view, controller } = setup(tab('a', text));
    select(view, 6, 10);
    select(view, 3);
    expect(controller.runRange()).toEqual({ start: 0, end: text.length, input: text });
  });

  it('counts selected code points, not UTF-16 units', () => {
    const { view, counts } = setup(tab('a', 'x😀👍y'));
    select(view, 1, 5);
    expect(counts.at(-1)).toBe(2);
    select(view, 5);
    expect(counts.at(-1)).toBe(0);
  });

  it('counts a large selection a task later, and only the newest one', async () => {
    vi.useFakeTimers();
    try {
      const big = `${'😀'.repeat(40_000)}\n${'x'.repeat(40_000)}`;
      const { view, counts } = setup(tab('a', big));
      select(view, 0, big.length);
      expect(counts.at(-1)).toBe(0);
      await vi.runAllTimersAsync();
      expect(counts.at(-1)).toBe(80_001);

      select(view, 0, big.length - 1);
      select(view, 3);
      await vi.runAllTimersAsync();
      expect(counts.at(-1)).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('replace and append', () => {
  it('replace is one undo step, apart from typing before and after', () => {
    const { view, controller } = setup(tab('a'));
    for (const char of 'abc') type(view, char);
    // A transform's CR LF is its text, kept as written.
    controller.replace({ start: 0, end: 3, input: 'abc' }, 'X\r\nY');
    expect(controller.document()).toBe('X\r\nY');
    expect(view.state.selection.main.head).toBe(4);
    type(view, 'd');
    undo(view);
    expect(controller.document()).toBe('X\r\nY');
    undo(view);
    expect(controller.document()).toBe('abc');
    redo(view);
    expect(controller.document()).toBe('X\r\nY');
  });

  it.each([
    ['fractional offsets', { start: 1.7, end: 2.2 }, 'aZcd'],
    ['offsets past the end', { start: 2, end: 99 }, 'abZ'],
    ['reversed offsets', { start: 3, end: 1 }, 'aZd'],
  ])('replace clamps %s to whole positions', (_name, range, expected) => {
    const { controller, changes } = setup(tab('a', 'abcd'));
    controller.replace({ ...range, input: '' }, 'Z');
    expect(controller.document()).toBe(expected);
    for (const report of changes) for (const m of report.marks) expect(Number.isInteger(m.from)).toBe(true);
  });

  it.each([
    ['a', 'a\n\nb'],
    ['a\n', 'a\n\nb'],
    ['a\n\n', 'a\n\nb'],
    ['', 'b'],
  ])('append "b" to %j gives %j, caret at the end, one undo step', (existing, expected) => {
    const { view, controller, changes } = setup(tab('a', existing));
    controller.append('b');
    expect(controller.document()).toBe(expected);
    expect(view.state.selection.main.head).toBe(expected.length);
    expect(changes.at(-1)).toEqual({ tabId: 'a', text: expected, marks: [] });
    undo(view);
    expect(controller.document()).toBe(existing);
  });

  it.each([
    ['replace', (c: EditorController) => c.replace({ start: 0, end: 1, input: 'a' }, 'b')],
    ['append', (c: EditorController) => c.append('b')],
  ])('%s gives the focus back to the editor', (_, act) => {
    const { view, controller, runFrames } = setup(tab('a', 'a'));
    runFrames();
    const elsewhere = document.body.appendChild(document.createElement('input'));
    elsewhere.focus();
    act(controller);
    runFrames();
    expect(document.activeElement).toBe(view.contentDOM);
  });
});

describe('copying out', () => {
  /** A copy or cut from the keyboard: the web view asks the page for the clipboard's data. */
  function clipboardEvent(view: EditorView, type: 'copy' | 'cut') {
    const event = new ClipboardEvent(type, { clipboardData: new DataTransfer(), bubbles: true, cancelable: true });
    view.contentDOM.dispatchEvent(event);
    return event;
  }

  it.each([
    ['a no-break space', 'a\u00a0b'],
    ['line and paragraph separators', 'a\u2028b\u2029c'],
    ['a lone CR', 'a\rb'],
    ['CR LF', 'a\r\nb\r\n'],
    ['tabs and zero-width characters', '\ta\u200bb\u200dc\ufeff'],
  ])('keeps %s as it is, and a copy and a cut hand over exactly that', async (_name, text) => {
    vi.useFakeTimers();
    try {
      const { view, controller, copied, changes } = setup(tab('a', text));
      expect(controller.document()).toBe(text);
      view.focus();
      view.dispatch({ selection: { anchor: 0, head: text.length } });
      const copy = clipboardEvent(view, 'copy');
      expect(copy.defaultPrevented).toBe(true);
      expect(copy.clipboardData!.getData('text/plain')).toBe(text);
      expect(controller.document()).toBe(text);
      // The host's exact copy comes after the web view's own write.
      expect(copied).toEqual([]);
      await vi.advanceTimersByTimeAsync(0);
      expect(copied).toEqual([text]);

      const cut = clipboardEvent(view, 'cut');
      expect(cut.clipboardData!.getData('text/plain')).toBe(text);
      await vi.advanceTimersByTimeAsync(0);
      expect(copied).toEqual([text, text]);
      expect(controller.document()).toBe('');
      expect(changes.at(-1)).toMatchObject({ tabId: 'a', text: '' });
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('switching tabs', () => {
  it('keeps the undo history and scroll position of a tab whose text is unchanged', () => {
    const { editor, view, controller, changes, counts, runFrames } = setup(tab('a'));
    type(view, 'hello');
    view.scrollDOM.scrollTop = 40;
    editor.showTab(tab('b', 'bee'));
    runFrames();
    expect(controller.document()).toBe('bee');
    const reported = changes.filter((c) => c.tabId === 'a').at(-1)!;
    editor.showTab(tab('a', reported.text, reported.marks));
    expect(counts.at(-1)).toBe(0);
    runFrames();
    expect(view.scrollDOM.scrollTop).toBe(40);
    expect(document.activeElement).toBe(view.contentDOM);
    undo(view);
    expect(controller.document()).toBe('');
  });

  it.each<[string, Partial<ZestTab>]>([
    ['its text changed elsewhere', { document: 'restored' }],
    ['its marks changed elsewhere', { highlights: [mark(0, 2)] }],
  ])('builds a fresh session when %s', (_name, override) => {
    const { editor, view, controller } = setup(tab('a'));
    type(view, 'hello');
    editor.showTab(tab('b'));
    editor.showTab({ ...tab('a', 'hello'), ...override });
    expect(undoDepth(view.state)).toBe(0);
    expect(controller.document()).toBe(override.document ?? 'hello');
    expect(controller.highlights()).toEqual(override.highlights ?? []);
  });

  it('builds a fresh session after forgetSession', () => {
    const { editor, view, controller } = setup(tab('a'));
    type(view, 'hello');
    editor.showTab(tab('b'));
    controller.forgetSession('a');
    editor.showTab(tab('a', 'hello'));
    expect(undoDepth(view.state)).toBe(0);
  });

  it('the outgoing tab reports only what its owner has not heard yet', async () => {
    const { editor, view, controller, changes } = setup(tab('a', 'one'), {
      tokenizer: fixedTokens([{ from: 0, to: 3, kind: 'keyword' }]),
    });
    editor.showTab(tab('b'));
    expect(changes).toEqual([{ tabId: 'a', text: 'one', marks: [] }]);
    editor.showTab(tab('a', 'one'));
    select(view, 0, 3);
    await controller.highlight();
    changes.length = 0;
    editor.showTab(tab('b'));
    expect(changes).toEqual([]);
  });

  it.each<[string, unknown]>([
    ['to equal to from', mark(2, 2)],
    ['a negative from', mark(-1, 2)],
    ['an empty className', mark(0, 2, '')],
    ['a fractional to', mark(0, 1.5)],
    ['an end past the document', mark(2, 6)],
  ])('drops a stored mark with %s', (_name, bad) => {
    const { controller } = setup(tab('a', 'abcde', [bad as HighlightMark, mark(3, 5, 'cm-hljs-string'), mark(0, 1)]));
    expect(controller.highlights()).toEqual([mark(0, 1), mark(3, 5, 'cm-hljs-string')]);
  });
});

describe('bracket closing', () => {
  it('follows the setting in the open view and in every cached session', () => {
    const { editor, view, controller } = setup(tab('a'), { autoCloseBrackets: true });
    type(view, '(');
    expect(controller.document()).toBe('()');
    editor.showTab(tab('b'));
    editor.setAutoCloseBrackets(false);
    type(view, '(');
    expect(controller.document()).toBe('(');
    editor.showTab(tab('a', '()'));
    select(view, 2);
    type(view, '[');
    expect(controller.document()).toBe('()[');
    editor.setAutoCloseBrackets(true);
    editor.showTab(tab('b', '('));
    select(view, 1);
    type(view, '{');
    expect(controller.document()).toBe('({}');
  });
});

describe('teardown', () => {
  it('reports once more only when something is unreported, then detaches', async () => {
    const first = setup(tab('a', 'one'));
    first.editor.destroy();
    expect(first.changes).toEqual([{ tabId: 'a', text: 'one', marks: [] }]);
    expect(first.detached).toEqual([first.controller]);

    const second = setup(tab('a', 'one'));
    type(second.view, '!');
    second.changes.length = 0;
    second.editor.destroy();
    expect(second.changes).toEqual([]);
    expect(second.detached).toEqual([second.controller]);
  });
});

describe('change reports', () => {
  it('read the content of their own moment, whenever they are read', () => {
    const readers: EditorContentReader[] = [];
    const parent = document.createElement('div');
    document.body.append(parent);
    const editor = createPadEditor({
      parent,
      autoCloseBrackets: false,
      tokenizer: inProcess,
      nextFrame: () => {},
      callbacks: { onChange: (_, read) => readers.push(read), onSelectionCount() {}, onAttach() {}, onDetach() {} },
    });
    editors.push(editor);
    editor.showTab({
      id: 'a',
      title: 'a',
      document: 'ab',
      highlights: [{ from: 0, to: 2, className: 'cm-hljs-keyword' }],
    });
    editor.view.dispatch({ changes: { from: 2, insert: 'c' } });
    editor.view.dispatch({ changes: { from: 0, to: 1 } });
    expect(readers.map((read) => read())).toEqual([
      { text: 'abc', highlights: [{ from: 0, to: 2, className: 'cm-hljs-keyword' }] },
      { text: 'bc', highlights: [{ from: 0, to: 1, className: 'cm-hljs-keyword' }] },
    ]);
    expect(readers[0]!()).toBe(readers[0]!());
  });
});
