// @ts-check
// The baseline editor of the page benchmarks: a bare CodeMirror 6 view (the library the pad's
// editor is built on, with only its standard keys), bundled by page_bench.mjs and run in the
// pad's own web view, on a blank page.
import { EditorView, keymap } from '../ui/node_modules/@codemirror/view/dist/index.js';
import { defaultKeymap } from '../ui/node_modules/@codemirror/commands/dist/index.js';

/**
 * Replaces the page's body with a bare editor holding `doc`, filling the window as the pad's
 * editor does, with the cursor at the end; the view is window.__bareView.
 * @param {string} doc
 */
function mount(doc) {
  document.body.replaceChildren();
  document.body.style.margin = '0';
  const view = new EditorView({
    doc,
    parent: document.body,
    extensions: [
      keymap.of(defaultKeymap),
      EditorView.theme({
        '&': { height: '100vh' },
        '.cm-scroller': { overflow: 'auto' },
      }),
    ],
  });
  view.dispatch({ selection: { anchor: doc.length }, scrollIntoView: true });
  view.focus();
  Object.assign(window, { __bareView: view });
}

Object.assign(window, { __bareEditor: { mount } });
