import { closeBrackets, closeBracketsKeymap } from '@codemirror/autocomplete';
import { defaultKeymap, history, historyKeymap, isolateHistory } from '@codemirror/commands';
import { bracketMatching } from '@codemirror/language';
import { searchKeymap } from '@codemirror/search';
import {
  ChangeSet,
  Compartment,
  EditorSelection,
  EditorState,
  type Extension,
  Facet,
  type Text,
  Transaction,
  type TransactionSpec,
} from '@codemirror/state';
import {
  drawSelection,
  EditorView,
  highlightActiveLineGutter,
  keymap,
  lineNumbers,
  placeholder,
  type ViewUpdate,
} from '@codemirror/view';
import type { ZestTab } from '../../model/workspace';
import { highlightField, highlightMarks, readMarks, replaceMarksEffect } from './highlightField';
import { type HighlightMark, normalizeHighlights } from '../../model/highlights';
import { persianScript } from './persianPlugin';
import { appendSeparator, codePointsIn, isBlank, sameMarks } from './text';
import type { TokenizeResult, Tokenizer } from './tokenizer';
import { tokenClassName } from './tokenMarks';
import type {
  EditorCallbacks,
  EditorContent,
  EditorContentReader,
  EditorController,
  EditorRange,
  HighlightResult,
} from './types';

/** Selections up to this many UTF-16 units are counted at once. */
const COUNT_AT_ONCE = 1 << 16;

export const EDITOR_PLACEHOLDER = 'Type or paste here. Select text, then Ctrl+K to transform it.';

export interface PadEditorOptions {
  parent: HTMLElement;
  /** Read at call time, so the owner may swap handlers without rebuilding the editor. */
  callbacks: EditorCallbacks;
  autoCloseBrackets: boolean;
  tokenizer: Tokenizer;
  /** Runs work after the next layout; scroll restoration needs the new content measured. */
  nextFrame?: (run: () => void) => void;
}

export interface PadEditor {
  readonly view: EditorView;
  readonly controller: EditorController;
  /** Shows `tab`, reusing its cached session when that still matches `tab`. */
  showTab(tab: ZestTab): void;
  setAutoCloseBrackets(enabled: boolean): void;
  /** Reports unsent changes, detaches and destroys the view. */
  destroy(): void;
}

/**
 * Which tab a state belongs to, and which line of descent: a session rebuilt from the
 * workspace's copy is a new lineage, and work started on the old one must not land on it.
 */
interface SessionIdentity {
  tabId: string;
  lineage: number;
}

const sessionIdentity = Facet.define<SessionIdentity, SessionIdentity>({
  combine: (values) => values[0] ?? { tabId: '', lineage: 0 },
});

interface CachedSession {
  state: EditorState;
  scrollTop: number;
  scrollLeft: number;
}

interface TabCache {
  session: CachedSession | null;
  /** The last non-empty selection, kept so a transform still finds it after focus moved away. */
  pending: RememberedRange | null;
  /** The state of the last report: states are immutable, so it stands for that moment's content. */
  reported: EditorState | null;
}

/** A tokenization in flight, with the edits its session received meanwhile. */
interface HighlightJob {
  lineage: number;
  changes: ChangeSet;
}

const bracketsCompartment = new Compartment();

const bracketClosing = (enabled: boolean): Extension =>
  // The pair-aware Backspace must run before the default one, so the keymap travels with it.
  enabled ? [closeBrackets(), keymap.of(closeBracketsKeymap)] : [];

const NO_TOKENS: TokenizeResult = { language: 'text', relevance: 0, tokens: [] };

/** Marks of a stored tab in the order the editor will hold them, for comparing sessions. */
function storedMarks(tab: ZestTab): HighlightMark[] {
  return normalizeHighlights(tab.highlights, tab.document.length).sort((a, b) => a.from - b.from);
}

/**
 * A selection remembered by the document it was made in rather than by its text: selecting
 * all of a large tab must not copy the tab out. Documents are immutable, so the text can be
 * read when a transform asks for it.
 */
interface RememberedRange {
  start: number;
  end: number;
  doc: Text;
}

const remembered = (doc: Text, start: number, end: number): RememberedRange => ({ start, end, doc });

const rangeText = ({ doc, start, end }: RememberedRange): EditorRange => ({
  start,
  end,
  input: doc.sliceString(start, end),
});

function rangeIsInPlace(range: RememberedRange, state: EditorState): boolean {
  if (range.end > state.doc.length || range.start >= range.end) return false;
  if (state.doc === range.doc) return true;
  return state.sliceDoc(range.start, range.end) === range.doc.sliceString(range.start, range.end);
}

/** Offsets from outside are clamped to whole positions inside the document. */
function clampOffset(value: number, length: number): number {
  if (!Number.isFinite(value)) return value > 0 ? length : 0;
  return Math.min(length, Math.max(0, Math.trunc(value)));
}

/**
 * Documents are immutable, so the text of one is copied out once and then shared: the copy the
 * workspace holds is the very string a later comparison meets, which it matches at once.
 */
const docTexts = new WeakMap<Text, string>();

function textOf(doc: Text): string {
  let text = docTexts.get(doc);
  if (text === undefined) {
    text = doc.toJSON().join('\n');
    docTexts.set(doc, text);
  }
  return text;
}

function contentReader(state: EditorState): EditorContentReader {
  let content: EditorContent | null = null;
  return () => (content ??= { text: textOf(state.doc), highlights: readMarks(state) });
}

/**
 * What a copy or cut takes: the selected ranges joined by line feeds, or, with nothing
 * selected, the whole lines the cursors are on (the editor's own rule). The text is sliced
 * from the document as it is, so nothing on the way changes a character.
 */
function copiedText(state: EditorState): { text: string; ranges: { from: number; to: number }[]; linewise: boolean } {
  const pieces: string[] = [];
  const ranges: { from: number; to: number }[] = [];
  for (const range of state.selection.ranges) {
    if (range.empty) continue;
    pieces.push(state.sliceDoc(range.from, range.to));
    ranges.push(range);
  }
  if (pieces.length > 0) return { text: pieces.join(state.lineBreak), ranges, linewise: false };
  let upto = -1;
  for (const { from } of state.selection.ranges) {
    const line = state.doc.lineAt(from);
    if (line.number > upto) {
      pieces.push(line.text);
      ranges.push({ from: line.from, to: Math.min(state.doc.length, line.to + 1) });
    }
    upto = line.number;
  }
  return { text: pieces.join(state.lineBreak), ranges, linewise: true };
}

const defaultNextFrame = (run: () => void) => {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => run());
  else setTimeout(run, 0);
};

export function createPadEditor(options: PadEditorOptions): PadEditor {
  const { callbacks, tokenizer } = options;
  const nextFrame = options.nextFrame ?? defaultNextFrame;
  const caches = new Map<string, TabCache>();
  const jobs = new Set<HighlightJob>();
  let autoCloseBrackets = options.autoCloseBrackets;
  let nextLineage = 1;
  let activeTabId: string | null = null;
  let lastCount: number | null = null;
  let destroyed = false;
  // For checks after an await: flow analysis would keep the value an earlier check saw.
  const isDestroyed = (): boolean => destroyed;

  const cacheFor = (tabId: string): TabCache => {
    let cache = caches.get(tabId);
    if (!cache) {
      cache = { session: null, pending: null, reported: null };
      caches.set(tabId, cache);
    }
    return cache;
  };

  const tellSelectionCount = (count: number) => {
    if (count === lastCount) return;
    lastCount = count;
    callbacks.onSelectionCount(count);
  };

  // Counting a selection of megabytes takes tens of milliseconds, so a large one is counted a
  // task later and the frame that shows it comes first. Only the newest selection is counted.
  let countRequest = 0;
  const countSelection = (doc: Text, from: number, to: number) => {
    const request = ++countRequest;
    if (to - from <= COUNT_AT_ONCE) {
      tellSelectionCount(codePointsIn(doc, from, to));
      return;
    }
    setTimeout(() => {
      if (!destroyed && request === countRequest) tellSelectionCount(codePointsIn(doc, from, to));
    }, 0);
  };
  const clearSelectionCount = () => {
    countRequest += 1;
    tellSelectionCount(0);
  };

  const report = (tabId: string, state: EditorState) => {
    cacheFor(tabId).reported = state;
    callbacks.onChange(tabId, contentReader(state));
  };

  const reportIfChanged = (tabId: string, state: EditorState) => {
    const last = cacheFor(tabId).reported;
    const unchanged =
      last !== null &&
      last.doc.eq(state.doc) &&
      (last.field(highlightField, false) === state.field(highlightField, false) ||
        sameMarks(readMarks(last), readMarks(state)));
    if (!unchanged) report(tabId, state);
  };

  const onUpdate = (update: ViewUpdate) => {
    if (destroyed) return;
    const { tabId, lineage } = update.state.facet(sessionIdentity);
    if (update.docChanged) {
      for (const job of jobs) if (job.lineage === lineage) job.changes = job.changes.compose(update.changes);
      report(tabId, update.state);
    }
    if (update.selectionSet) {
      const main = update.state.selection.main;
      const cache = cacheFor(tabId);
      if (main.empty) {
        cache.pending = null;
        clearSelectionCount();
      } else {
        cache.pending = remembered(update.state.doc, main.from, main.to);
        countSelection(update.state.doc, main.from, main.to);
      }
    }
  };

  /**
   * Copy and cut write the document's own text: the web view's clipboard may rewrite some
   * characters, so the host then puts the exact text on the system clipboard as well.
   */
  const copyOut = (event: ClipboardEvent, view: EditorView): boolean => {
    const selection = view.dom.ownerDocument.getSelection();
    if (!selection?.anchorNode || !view.contentDOM.contains(selection.anchorNode)) return false;
    const { text, ranges, linewise } = copiedText(view.state);
    if (!text && !linewise) return false;
    event.preventDefault();
    event.clipboardData?.clearData();
    event.clipboardData?.setData('text/plain', text);
    if (event.type === 'cut' && !view.state.readOnly) {
      view.dispatch({ changes: ranges, scrollIntoView: true, userEvent: 'delete.cut' });
    }
    // A task later, so the host's copy lands after the web view's own write of the event's data.
    setTimeout(() => callbacks.copyText?.(text), 0);
    return true;
  };

  const sharedExtensions: Extension = [
    // Only a line feed ends a line: a CR, alone or before a line feed, is text the tab holds
    // and gives back unchanged, rather than a line break the editor would rewrite.
    EditorState.lineSeparator.of('\n'),
    EditorView.domEventHandlers({ copy: copyOut, cut: copyOut }),
    lineNumbers(),
    highlightActiveLineGutter(),
    EditorView.lineWrapping,
    history(),
    drawSelection(),
    bracketMatching(),
    keymap.of([...defaultKeymap, ...historyKeymap, ...searchKeymap]),
    placeholder(EDITOR_PLACEHOLDER),
    EditorView.contentAttributes.of({
      spellcheck: 'false',
      autocorrect: 'off',
      autocapitalize: 'off',
      dir: 'auto',
    }),
    EditorView.perLineTextDirection.of(true),
    EditorView.darkTheme.of(true),
    persianScript,
    EditorView.updateListener.of(onUpdate),
  ];

  const createSession = (tab: ZestTab, marks: HighlightMark[]): EditorState =>
    EditorState.create({
      doc: tab.document,
      extensions: [
        sessionIdentity.of({ tabId: tab.id, lineage: nextLineage++ }),
        bracketsCompartment.of(bracketClosing(autoCloseBrackets)),
        highlightMarks(marks),
        sharedExtensions,
      ],
    });

  const view = new EditorView({ parent: options.parent });

  const stashActive = () => {
    if (activeTabId === null) return;
    const state = view.state;
    reportIfChanged(activeTabId, state);
    cacheFor(activeTabId).session = {
      state,
      scrollTop: view.scrollDOM.scrollTop,
      scrollLeft: view.scrollDOM.scrollLeft,
    };
  };

  const showTab = (tab: ZestTab) => {
    if (destroyed || tab.id === activeTabId) return;
    stashActive();
    const cache = cacheFor(tab.id);
    const marks = storedMarks(tab);
    let session = cache.session;
    const reusable =
      session?.state.doc.length === tab.document.length &&
      sameMarks(readMarks(session.state), marks) &&
      textOf(session.state.doc) === tab.document;
    if (!reusable || session === null) {
      // The text changed elsewhere (a restore from the library, say): the old history is void.
      session = { state: createSession(tab, marks), scrollTop: 0, scrollLeft: 0 };
      cache.reported = null;
    }
    cache.session = null;
    activeTabId = tab.id;
    view.setState(session.state);
    lastCount = null;
    clearSelectionCount();
    const { scrollTop, scrollLeft } = session;
    nextFrame(() => {
      if (destroyed || activeTabId !== tab.id) return;
      view.scrollDOM.scrollTop = scrollTop;
      view.scrollDOM.scrollLeft = scrollLeft;
      view.focus();
    });
  };

  // Focusing reads the scroll position of every ancestor, which in WebKit forces a layout of
  // the text just replaced: an editor that has the focus already is left alone.
  const takeFocus = () => {
    if (!view.hasFocus) view.focus();
  };

  /** The current state of the session with this lineage, wherever it lives, and how to update it. */
  const locateSession = (lineage: number) => {
    if (view.state.facet(sessionIdentity).lineage === lineage) {
      return {
        state: () => view.state,
        apply: (spec: TransactionSpec) => view.dispatch(spec),
      };
    }
    for (const cache of caches.values()) {
      const session = cache.session;
      if (session?.state.facet(sessionIdentity).lineage === lineage) {
        return {
          state: () => session.state,
          apply: (spec: TransactionSpec) => {
            session.state = session.state.update(spec).state;
          },
        };
      }
    }
    return null;
  };

  const highlight = async (): Promise<HighlightResult> => {
    if (destroyed) return { ok: false, language: '' };
    const state = view.state;
    const { tabId, lineage } = state.facet(sessionIdentity);
    const main = state.selection.main;
    const pending = cacheFor(tabId).pending;
    let from = main.from;
    let to = main.to;
    let reselect = false;
    if (main.empty && pending && rangeIsInPlace(pending, state)) {
      from = pending.start;
      to = pending.end;
      reselect = true;
    }
    const text = state.sliceDoc(from, to);
    if (from === to || isBlank(text)) return { ok: false, language: '', reason: 'empty' };

    const job: HighlightJob = { lineage, changes: ChangeSet.empty(state.doc.length) };
    jobs.add(job);
    let result: TokenizeResult;
    try {
      result = await tokenizer(text);
    } catch {
      result = NO_TOKENS;
    } finally {
      jobs.delete(job);
    }

    const target = isDestroyed() ? null : locateSession(lineage);
    // The session was forgotten or rebuilt from other text while the tokenizer ran.
    if (!target) return { ok: false, language: '' };
    const marks: HighlightMark[] = [];
    for (const token of Array.isArray(result.tokens) ? result.tokens : []) {
      if (!Number.isInteger(token.from) || !Number.isInteger(token.to)) continue;
      if (token.from < 0 || token.to > text.length || token.to <= token.from) continue;
      if (typeof token.kind !== 'string' || token.kind.length === 0) continue;
      marks.push({ from: from + token.from, to: from + token.to, className: tokenClassName(token.kind) });
    }
    const effect = replaceMarksEffect.of({ from, to, marks }).map(job.changes);
    if (!effect) return { ok: false, language: '' };
    const spec: TransactionSpec = { effects: effect, annotations: Transaction.addToHistory.of(false) };
    if (reselect) {
      const { from: selectFrom, to: selectTo } = effect.value;
      if (selectTo > selectFrom) spec.selection = EditorSelection.single(selectFrom, selectTo);
    }
    target.apply(spec);
    reportIfChanged(tabId, target.state());
    const relevance = Number.isFinite(result.relevance) ? result.relevance : 0;
    return { ok: true, language: result.language || 'text', relevance };
  };

  const currentSelection = (): RememberedRange | null => {
    const { main } = view.state.selection;
    return main.empty ? null : remembered(view.state.doc, main.from, main.to);
  };

  const controller: EditorController = {
    focus: () => {
      if (!destroyed) view.focus();
    },
    runRange: () => {
      const state = view.state;
      const cache = cacheFor(state.facet(sessionIdentity).tabId);
      const selection = currentSelection();
      if (selection) {
        cache.pending = selection;
        return rangeText(selection);
      }
      if (cache.pending && rangeIsInPlace(cache.pending, state)) return rangeText(cache.pending);
      return { start: 0, end: state.doc.length, input: textOf(state.doc) };
    },
    selectedRange: () => {
      const selection = currentSelection();
      return selection && rangeText(selection);
    },
    replace: (range, text) => {
      if (destroyed) return;
      const length = view.state.doc.length;
      const a = clampOffset(range.start, length);
      const b = clampOffset(range.end, length);
      const changes = view.state.changes({ from: Math.min(a, b), to: Math.max(a, b), insert: text });
      view.dispatch({
        changes,
        // Mapped rather than counted, so the caret lands after the inserted text as the document holds it.
        selection: { anchor: changes.mapPos(Math.max(a, b), 1) },
        userEvent: 'input.transform',
        annotations: isolateHistory.of('full'),
        scrollIntoView: true,
      });
      takeFocus();
    },
    append: (text) => {
      if (destroyed) return;
      const { doc } = view.state;
      const insert = appendSeparator(doc.sliceString(Math.max(0, doc.length - 2))) + text;
      const changes = view.state.changes({ from: doc.length, insert });
      const end = changes.newLength;
      view.dispatch({
        changes,
        selection: { anchor: end },
        effects: EditorView.scrollIntoView(end, { y: 'end' }),
        userEvent: 'input.append',
        annotations: isolateHistory.of('full'),
      });
      takeFocus();
    },
    highlight,
    document: () => textOf(view.state.doc),
    highlights: () => readMarks(view.state),
    forgetSession: (tabId) => {
      caches.delete(tabId);
    },
  };

  const setAutoCloseBrackets = (enabled: boolean) => {
    if (destroyed || enabled === autoCloseBrackets) return;
    autoCloseBrackets = enabled;
    const effects = bracketsCompartment.reconfigure(bracketClosing(enabled));
    view.dispatch({ effects });
    for (const cache of caches.values()) {
      if (cache.session) cache.session.state = cache.session.state.update({ effects }).state;
    }
  };

  const destroy = () => {
    if (destroyed) return;
    if (activeTabId !== null) reportIfChanged(activeTabId, view.state);
    destroyed = true;
    callbacks.onDetach(controller);
    view.destroy();
  };

  return { view, controller, showTab, setAutoCloseBrackets, destroy };
}
