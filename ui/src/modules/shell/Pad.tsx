import { useCallback, useEffect, useState } from 'preact/hooks';
import type { WindowSlice } from '../../platform/windowSlice';
import type { PadController } from './padController';
import { ResizeEdges } from './ResizeEdges';
import { TitleBar, type TitleBarWindowOps } from './TitleBar';

export interface PadProps {
  controller: PadController;
  windowOps: TitleBarWindowOps & Pick<WindowSlice, 'startResize'>;
}

export function Pad({ controller, windowOps }: PadProps) {
  const [state, setState] = useState(controller.state);
  // Stable, so the controller is not handed null and the element again on every render.
  const attachEditor = useCallback(
    (element: HTMLTextAreaElement | null) => controller.setFocusTarget(element),
    [controller],
  );

  useEffect(() => {
    const unsubscribe = controller.subscribe(setState);
    // Catch a change that landed between the first render and this effect.
    setState(controller.state);
    return unsubscribe;
  }, [controller]);

  const classes = ['pad'];
  if (state.translucent) classes.push('translucent');
  if (state.pinned) classes.push('pinned');

  return (
    <div class={classes.join(' ')}>
      <TitleBar windowOps={windowOps} pinned={state.pinned} />
      <main class="pad-content">
        <textarea
          class="pad-editor"
          aria-label="Text"
          spellcheck={false}
          autocapitalize="off"
          autocorrect="off"
          autoComplete="off"
          ref={attachEditor}
        />
      </main>
      <ResizeEdges windowOps={windowOps} />
    </div>
  );
}
