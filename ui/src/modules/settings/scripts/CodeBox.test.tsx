import { runScopeHandlers, EditorView } from '@codemirror/view';
import { insertNewlineAndIndent, undo } from '@codemirror/commands';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { tokenizeText } from '../../editor/hljsTokenize';
import type { Tokenizer } from '../../editor/tokenizer';
import { deferSelectionChangeEvents } from '../../../test/selectionEvents';
import { CodeBox, type CodeBoxProps } from './CodeBox';
import { mountContainer } from '../../../test/mount';

let restoreEvents = () => {};
beforeAll(() => {
  restoreEvents = deferSelectionChangeEvents();
});
afterAll(() => restoreEvents());

const container = mountContainer();

const inProcess: Tokenizer = async (text, language) => tokenizeText(text, language);
const show = (props: Partial<CodeBoxProps>) =>
  act(() => render(<CodeBox value="" label="Script Code" tokenizer={inProcess} {...props} />, container()));
const view = () => EditorView.findFromDOM(container().querySelector<HTMLElement>('.cm-editor')!)!;
const classOf = (text: string) =>
  [...container().querySelectorAll('.cm-content span')].find((span) => span.textContent === text)?.className;
const edit = (insert: string, from = view().state.doc.length) =>
  act(() => {
    view().dispatch({
      changes: { from, insert },
      selection: { anchor: from + insert.length },
      userEvent: 'input.type',
    });
  });

describe('CodeBox', () => {
  it('colours its text as JavaScript, even a line too short to detect, and again after each edit', async () => {
    await show({ value: 'return input;' });
    await vi.waitFor(() => expect(classOf('return')).toBe('cm-hljs-keyword'));
    await edit(' // done');
    await vi.waitFor(() => expect(classOf('// done')).toBe('cm-hljs-comment'));
  });

  it('drops an answer for text that changed meanwhile', async () => {
    const answers: ((tokens: { from: number; to: number; kind: string }[]) => void)[] = [];
    const slow: Tokenizer = () =>
      new Promise((resolve) => answers.push((tokens) => resolve({ language: 'javascript', relevance: 1, tokens })));
    await show({ value: 'let a', tokenizer: slow });
    await edit('bc', 0);
    // The first answer is for "let a": painted now it would colour "bcl" as a keyword.
    await act(async () => answers[0]!([{ from: 0, to: 3, kind: 'keyword' }]));
    expect(container().querySelector('.cm-hljs-keyword')).toBeNull();
    expect(answers).toHaveLength(2);
    await act(async () => answers[1]!([{ from: 2, to: 5, kind: 'keyword' }]));
    expect(classOf('let')).toBe('cm-hljs-keyword');
  });

  it('reports edits but not the text it was given, and follows a new value', async () => {
    const onChange = vi.fn();
    await show({ value: 'a', onChange });
    await edit('b');
    expect(onChange).toHaveBeenLastCalledWith('ab');
    await show({ value: 'fresh', onChange });
    expect(view().state.doc.toString()).toBe('fresh');
    expect(onChange).toHaveBeenCalledTimes(1);
    await act(() => {
      undo(view());
    });
    expect(onChange).toHaveBeenLastCalledWith('ab');
  });

  it('names its text area, and a read-only box refuses edits', async () => {
    await show({ value: 'x', label: 'Sandbox execution wrapper', readOnly: true });
    expect(
      container().querySelector(
        '[aria-label="Sandbox execution wrapper"] .cm-content[aria-label="Sandbox execution wrapper"]',
      ),
    ).not.toBeNull();
    expect(view().state.readOnly).toBe(true);
  });

  it('indents by two spaces inside brackets and leaves Tab unbound', async () => {
    await show({ value: 'if (x) {}' });
    await act(() => {
      view().dispatch({ selection: { anchor: 8 } });
      insertNewlineAndIndent(view());
    });
    expect(view().state.doc.toString()).toBe('if (x) {\n  \n}');
    const tab = new KeyboardEvent('keydown', { key: 'Tab', code: 'Tab', cancelable: true });
    expect(runScopeHandlers(view(), tab, 'editor')).toBe(false);
  });
});
