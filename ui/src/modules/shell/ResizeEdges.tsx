import type { TargetedMouseEvent } from 'preact';
import type { ResizeEdge, WindowSlice } from '../../platform/windowSlice';

const EDGES: readonly ResizeEdge[] = ['n', 's', 'e', 'w', 'ne', 'nw', 'se', 'sw'];
const PRIMARY_BUTTON = 0;

export interface ResizeEdgesProps {
  windowOps: Pick<WindowSlice, 'startResize'>;
}

/**
 * The window has no system frame to grab, so thin invisible strips along its borders hand a
 * primary press to the host as the start of a resize.
 */
export function ResizeEdges({ windowOps }: ResizeEdgesProps) {
  const start = (edge: ResizeEdge) => (event: TargetedMouseEvent<HTMLElement>) => {
    if (event.button !== PRIMARY_BUTTON) return;
    event.preventDefault();
    windowOps
      .startResize(edge, { button: event.button, screenX: event.screenX, screenY: event.screenY })
      .catch(() => undefined);
  };
  return (
    <>
      {EDGES.map((edge) => (
        <div key={edge} class={`resize-edge resize-edge-${edge}`} data-edge={edge} onMouseDown={start(edge)} />
      ))}
    </>
  );
}
