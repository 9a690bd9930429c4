import { useLayoutEffect, useRef } from 'preact/hooks';
import type { ZestTab } from '../../model/workspace';
import { createPadEditor, type PadEditor } from './padEditor';
import { defaultTokenizer, type Tokenizer } from './tokenizer';
import type { EditorCallbacks } from './types';
import './editor.css';

export const EDITOR_PANEL_ID = 'zest-editor-panel';

export type EditorPaneProps = {
  tab: ZestTab;
  autoCloseBrackets: boolean;
  /** Tests run the highlighter in-process; the page uses a worker. */
  tokenizer?: Tokenizer;
} & EditorCallbacks;

/**
 * The pad's text area. One editor view serves every tab: switching swaps the tab's cached
 * session in, so undo history and scroll position survive without a view per tab.
 */
export function EditorPane(props: EditorPaneProps) {
  const hostRef = useRef<HTMLDivElement>(null);
  const editorRef = useRef<PadEditor | null>(null);
  const propsRef = useRef(props);
  propsRef.current = props;

  useLayoutEffect(() => {
    const host = hostRef.current;
    if (!host) return;
    const current = propsRef.current;
    const editor = createPadEditor({
      parent: host,
      autoCloseBrackets: current.autoCloseBrackets,
      tokenizer: current.tokenizer ?? defaultTokenizer(),
      // Handlers are looked up per call: the owner re-renders with new closures all the time.
      callbacks: {
        onChange: (tabId, read) => propsRef.current.onChange(tabId, read),
        onSelectionCount: (count) => propsRef.current.onSelectionCount(count),
        onAttach: (controller) => propsRef.current.onAttach(controller),
        onDetach: (controller) => propsRef.current.onDetach(controller),
        copyText: (text) => propsRef.current.copyText?.(text),
      },
    });
    editor.showTab(current.tab);
    editorRef.current = editor;
    current.onAttach(editor.controller);
    editor.view.focus();
    return () => {
      editorRef.current = null;
      editor.destroy();
    };
  }, []);

  // Only a change of tab switches sessions: the same tab arriving again with other text is the
  // owner echoing the editor's own reports, possibly an older one.
  useLayoutEffect(() => {
    editorRef.current?.showTab(props.tab);
  }, [props.tab.id]);

  useLayoutEffect(() => {
    editorRef.current?.setAutoCloseBrackets(props.autoCloseBrackets);
  }, [props.autoCloseBrackets]);

  return <div id={EDITOR_PANEL_ID} role="tabpanel" class="zest-editor" ref={hostRef} />;
}
