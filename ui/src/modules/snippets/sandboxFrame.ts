/**
 * The hidden frame that hosts the script sandbox page. Its generation number is part of the
 * URL so that a replaced frame always loads a fresh page instead of a cached document.
 */
export const SANDBOX_FRAME_ID = 'sandbox';
export const SANDBOX_FRAME_TITLE = 'Snippet sandbox';
/** Scripts only: no allow-same-origin, so the page runs in an opaque origin. */
export const SANDBOX_FRAME_PERMISSIONS = 'allow-scripts';

export function sandboxFrameSrc(generation: number): string {
  return `./sandbox.html?r=${generation}`;
}

/** The attributes a view renders on the frame element, for views that render it themselves. */
export function sandboxFrameAttributes(generation: number) {
  return {
    id: SANDBOX_FRAME_ID,
    title: SANDBOX_FRAME_TITLE,
    sandbox: SANDBOX_FRAME_PERMISSIONS,
    src: sandboxFrameSrc(generation),
    'aria-hidden': 'true',
    tabIndex: -1,
  } as const;
}

export interface SandboxFrameLike {
  readonly contentWindow: {
    postMessage(message: unknown, targetOrigin: string, transfer?: Transferable[]): void;
  } | null;
  addEventListener(type: 'load', listener: () => void): void;
  removeEventListener(type: 'load', listener: () => void): void;
}

/** What the transport needs from whoever owns the frame element. */
export interface SandboxFrameSource {
  /** The frame in the document now, or null when there is none. */
  current(): SandboxFrameLike | null;
  /** Replaces the frame by one of the next generation. */
  replace(): void;
}

export function createSandboxFrame(doc: Document, generation: number): HTMLIFrameElement {
  const frame = doc.createElement('iframe');
  const attributes = sandboxFrameAttributes(generation);
  frame.id = attributes.id;
  frame.title = attributes.title;
  frame.setAttribute('sandbox', attributes.sandbox);
  frame.setAttribute('aria-hidden', attributes['aria-hidden']);
  frame.tabIndex = attributes.tabIndex;
  // Out of sight but not display:none, which some engines treat as a reason to throttle a frame.
  Object.assign(frame.style, {
    position: 'fixed',
    width: '0',
    height: '0',
    border: '0',
    left: '-10px',
    top: '-10px',
    visibility: 'hidden',
  });
  frame.src = attributes.src;
  return frame;
}

export interface MountedSandboxFrame extends SandboxFrameSource {
  readonly generation: number;
  current(): HTMLIFrameElement | null;
  dispose(): void;
}

/** Keeps one sandbox frame in `container`, for views that do not render it themselves. */
export function mountSandboxFrame(container: HTMLElement, firstGeneration = 0): MountedSandboxFrame {
  let generation = firstGeneration;
  let frame: HTMLIFrameElement | null = createSandboxFrame(container.ownerDocument, generation);
  container.appendChild(frame);
  return {
    get generation() {
      return generation;
    },
    current: () => frame,
    replace() {
      generation += 1;
      const next = createSandboxFrame(container.ownerDocument, generation);
      if (frame) frame.replaceWith(next);
      else container.appendChild(next);
      frame = next;
    },
    dispose() {
      frame?.remove();
      frame = null;
    },
  };
}
