import { closeBrackets, closeBracketsKeymap } from '@codemirror/autocomplete';
import { defaultKeymap, history, historyKeymap, isolateHistory } from '@codemirror/commands';
import { bracketMatching, indentService, indentUnit } from '@codemirror/language';
import { Annotation, EditorState, RangeSetBuilder, StateEffect, StateField, type Text } from '@codemirror/state';
import { Decoration, type DecorationSet, EditorView, keymap, lineNumbers } from '@codemirror/view';
import { useLayoutEffect, useRef } from 'preact/hooks';
import { defaultTokenizer, type Tokenizer } from '../../editor/tokenizer';
import { tokenClassName, type FlatToken } from '../../editor/tokenMarks';

const SCRIPT_LANGUAGE = 'javascript';

const INDENT = '  ';

const setTokens = StateEffect.define<DecorationSet>();

/** Marks the owner's own text arriving, which is not reported back to it as an edit. */
const fromOwner = Annotation.define<true>();

/** The colouring of the last tokenized text, carried along through edits until the next arrives. */
const tokenField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(marks, tr) {
    let next = tr.docChanged ? marks.map(tr.changes) : marks;
    for (const effect of tr.effects) if (effect.is(setTokens)) next = effect.value;
    return next;
  },
  provide: (field) => EditorView.decorations.from(field),
});

const markCache = new Map<string, Decoration>();
const markFor = (kind: string): Decoration => {
  let mark = markCache.get(kind);
  if (!mark) {
    mark = Decoration.mark({ class: tokenClassName(kind) });
    markCache.set(kind, mark);
  }
  return mark;
};

function tokenDecorations(tokens: readonly FlatToken[], doc: Text): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  let last = 0;
  for (const { from, to, kind } of tokens) {
    // The worker's answer is data from elsewhere: anything out of order or out of the text is skipped.
    if (!Number.isInteger(from) || !Number.isInteger(to) || from < last || to <= from || to > doc.length) continue;
    if (typeof kind !== 'string' || kind.length === 0) continue;
    builder.add(from, to, markFor(kind));
    last = to;
  }
  return builder.finish();
}

/**
 * A line that opens a bracket indents the next one by a step; a line that starts by closing one
 * steps back. Without a grammar the editor would only repeat the previous line's indentation.
 */
const bracketIndentation = indentService.of((context, pos) => {
  const doc = context.state.doc;
  const line = doc.lineAt(pos);
  let before = line.text.slice(0, pos - line.from);
  // At the start of a line, the nearest line above with text decides.
  for (let number = line.number - 1; before.trim() === '' && number >= 1; number--) before = doc.line(number).text;
  const base = context.countColumn(before, before.search(/\S|$/));
  if (/[{[(]\s*$/.test(before)) return base + INDENT.length;
  if (/^\s*[}\])]/.test(context.textAfterPos(pos))) return Math.max(0, base - INDENT.length);
  return base;
});

export interface CodeBoxProps {
  value: string;
  /** The accessible name of the text area; fixed when the box is made, like `readOnly`. */
  label: string;
  readOnly?: boolean;
  onChange?: (value: string) => void;
  /** Sizes the box: each use has its own height. */
  class?: string;
  /** Tests tokenize in-process; the page uses the editor's worker. */
  tokenizer?: Tokenizer;
}

/**
 * A small code editor for script sources, coloured as JavaScript by the editor's tokenizer. It
 * follows `value`; edits reach the owner through `onChange`. The Tab key is not bound: nothing
 * in the pad types a tab or moves focus with it.
 */
export function CodeBox({ value, label, readOnly = false, onChange, class: extra, tokenizer }: CodeBoxProps) {
  const hostRef = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;
  const tokenizerRef = useRef(tokenizer);
  tokenizerRef.current = tokenizer;

  useLayoutEffect(() => {
    const host = hostRef.current;
    if (!host) return;
    let destroyed = false;
    let inFlight = false;

    // One request at a time: when the text moved on while one ran, the newest text goes next
    // and the stale answer is dropped rather than painted over the new text.
    const colour = () => {
      if (inFlight || destroyed) return;
      inFlight = true;
      const doc = view.state.doc;
      const tokenize = tokenizerRef.current ?? defaultTokenizer();
      void tokenize(doc.toString(), SCRIPT_LANGUAGE)
        .catch(() => ({ tokens: [] as FlatToken[] }))
        .then((result) => {
          inFlight = false;
          if (destroyed) return;
          if (view.state.doc !== doc) {
            colour();
            return;
          }
          view.dispatch({ effects: setTokens.of(tokenDecorations(result.tokens, doc)) });
        });
    };

    const view = new EditorView({
      parent: host,
      state: EditorState.create({
        doc: value,
        extensions: [
          lineNumbers(),
          history(),
          bracketMatching(),
          closeBrackets(),
          keymap.of([...closeBracketsKeymap, ...defaultKeymap, ...historyKeymap]),
          EditorState.tabSize.of(2),
          indentUnit.of(INDENT),
          bracketIndentation,
          EditorState.readOnly.of(readOnly),
          EditorView.contentAttributes.of({ 'aria-label': label }),
          tokenField,
          EditorView.updateListener.of((update) => {
            if (!update.docChanged) return;
            colour();
            if (update.transactions.some((tr) => tr.docChanged && !tr.annotation(fromOwner)))
              onChangeRef.current?.(update.state.doc.toString());
          }),
        ],
      }),
    });
    viewRef.current = view;
    colour();
    return () => {
      destroyed = true;
      viewRef.current = null;
      view.destroy();
    };
  }, []);

  // The owner may replace the text (a reset draft, another script); an echo of the editor's own
  // report changes nothing.
  useLayoutEffect(() => {
    const view = viewRef.current;
    if (!view || view.state.doc.toString() === value) return;
    view.dispatch({
      changes: { from: 0, to: view.state.doc.length, insert: value },
      // Its own undo step: undoing it brings back exactly what the user had typed.
      annotations: [fromOwner.of(true), isolateHistory.of('full')],
    });
  }, [value]);

  // The text area carries the name for assistive technology; the box repeats it so the whole
  // editor, gutter included, can be found by it.
  return <div ref={hostRef} class={`code-box${extra ? ` ${extra}` : ''}`} role="group" aria-label={label} />;
}
