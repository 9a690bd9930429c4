import { undo } from '@codemirror/commands';
import { EditorView } from '@codemirror/view';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ZestTab } from '../../model/workspace';
import { EditorPane } from './EditorPane';
import type { HighlightMark } from '../../model/highlights';
import { EDITOR_PLACEHOLDER } from './padEditor';
import { deferSelectionChangeEvents } from '../../test/selectionEvents';
import type { EditorCallbacks, EditorController } from './types';
import { mountContainer } from '../../test/mount';

let restoreEvents = () => {};
beforeAll(() => {
  restoreEvents = deferSelectionChangeEvents();
});
afterAll(() => restoreEvents());

const container = mountContainer();
let changes: [string, string, HighlightMark[]][];
let counts: number[];
let attached: EditorController[];
let detached: EditorController[];

const tab = (id: string, document = ''): ZestTab => ({ id, title: id, document, highlights: [] });

const show = (props: { tab: ZestTab; autoCloseBrackets?: boolean }) =>
  act(() =>
    render(
      <EditorPane
        tab={props.tab}
        autoCloseBrackets={props.autoCloseBrackets ?? true}
        tokenizer={async () => ({ language: 'text', relevance: 0, tokens: [] })}
        onChange={(id, read) => changes.push([id, read().text, read().highlights])}
        onSelectionCount={(count) => counts.push(count)}
        onAttach={(controller) => attached.push(controller)}
        onDetach={(controller) => detached.push(controller)}
      />,
      container(),
    ),
  );

const view = () => EditorView.findFromDOM(container().querySelector<HTMLElement>('.cm-editor')!)!;

const typeChar = (text: string) => {
  const v = view();
  const { from, to } = v.state.selection.main;
  const insert = () =>
    v.state.update({
      changes: { from, to, insert: text },
      selection: { anchor: from + text.length },
      userEvent: 'input.type',
    });
  if (!v.state.facet(EditorView.inputHandler).some((handler) => handler(v, from, to, text, insert)))
    v.dispatch(insert());
};

beforeEach(() => {
  changes = [];
  counts = [];
  attached = [];
  detached = [];
});

describe('EditorPane', () => {
  it('mounts one editor in the tab panel, attaches its controller and takes focus', async () => {
    await show({ tab: tab('a', 'hello') });
    const panel = container().querySelector('#zest-editor-panel')!;
    expect(panel.getAttribute('role')).toBe('tabpanel');
    expect(panel.querySelectorAll('.cm-editor')).toHaveLength(1);
    expect(attached).toHaveLength(1);
    expect(attached[0]!.document()).toBe('hello');
    expect(document.activeElement).toBe(view().contentDOM);
  });

  it('switches sessions in the same view when the tab changes, and keeps each history', async () => {
    await show({ tab: tab('a') });
    const first = view();
    typeChar('x');
    await show({ tab: tab('b', 'bee') });
    expect(view()).toBe(first);
    expect(attached[0]!.document()).toBe('bee');
    expect(counts.at(-1)).toBe(0);
    await show({ tab: tab('a', 'x') });
    undo(view());
    expect(attached[0]!.document()).toBe('');
    expect(attached).toHaveLength(1);
  });

  it('ignores a re-render of the same tab with other text', async () => {
    await show({ tab: tab('a', 'typed') });
    await show({ tab: tab('a', 'an older copy') });
    expect(attached[0]!.document()).toBe('typed');
  });

  it('passes the bracket setting to the editor', async () => {
    await show({ tab: tab('a'), autoCloseBrackets: false });
    typeChar('(');
    expect(attached[0]!.document()).toBe('(');
    await show({ tab: tab('a'), autoCloseBrackets: true });
    typeChar('(');
    expect(attached[0]!.document()).toBe('(()');
  });

  it('turns off spell checking and its relatives and shows the placeholder while empty', async () => {
    await show({ tab: tab('a') });
    const content = view().contentDOM;
    expect(content.getAttribute('spellcheck')).toBe('false');
    expect(content.getAttribute('autocorrect')).toBe('off');
    expect(content.getAttribute('autocapitalize')).toBe('off');
    expect(container().querySelector('.cm-placeholder')?.textContent).toBe(EDITOR_PLACEHOLDER);
  });

  it('marks Persian lines right to left and gives Persian runs their font', async () => {
    await show({ tab: tab('a', 'سلام world\nhello دنیا') });
    const lines = [...container().querySelectorAll<HTMLElement>('.cm-line')];
    expect(lines.map((line) => line.getAttribute('dir'))).toEqual(['rtl', 'ltr']);
    expect([...container().querySelectorAll('.cm-zest-persian')].map((el) => el.textContent)).toEqual(['سلام', 'دنیا']);
  });

  it('calls the newest handlers without rebuilding the editor', async () => {
    await show({ tab: tab('a') });
    const later = vi.fn<EditorCallbacks['onChange']>();
    await act(() =>
      render(
        <EditorPane
          tab={tab('a')}
          autoCloseBrackets
          onChange={later}
          onSelectionCount={() => {}}
          onAttach={() => {}}
          onDetach={() => {}}
        />,
        container(),
      ),
    );
    typeChar('z');
    expect(later).toHaveBeenCalledWith('a', expect.any(Function));
    expect(later.mock.calls[0]![1]()).toEqual({ text: 'z', highlights: [] });
    expect(changes).toEqual([]);
  });

  it('on unmount reports what is unreported, detaches and removes the editor', async () => {
    await show({ tab: tab('a', 'kept') });
    await act(() => render(null, container()));
    expect(changes).toEqual([['a', 'kept', []]]);
    expect(detached).toEqual(attached);
    expect(container().querySelector('.cm-editor')).toBeNull();
  });
});
