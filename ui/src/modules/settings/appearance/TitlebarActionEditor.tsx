import { useRef, useState } from 'preact/hooks';
import type { TitlebarActionId } from './settings';
import { actionLabel, type ActionContext, TITLEBAR_ACTION_ICONS as ACTION_ICONS } from './titlebarActions';
import {
  BOUNDARY,
  dropTitlebarToken,
  sameLayout,
  titlebarTokens,
  type DropSide,
  type TitlebarLayout,
  type TitlebarToken,
} from './titlebarDrag';
import { LineIcon } from '../../icons/LineIcon';

export interface TitlebarActionEditorProps {
  layout: TitlebarLayout;
  hidden: ReadonlySet<TitlebarActionId>;
  /** Labels follow the pad's state, as on the titlebar (the pin's label reads "Unpin from top" while pinned). */
  context: ActionContext;
  labelledBy?: string;
  onChange(layout: TitlebarLayout): void;
}

interface Drop {
  target: TitlebarToken;
  side: DropSide;
}

interface Drag {
  token: TitlebarToken;
  pointerId: number;
  startX: number;
  moving: boolean;
}

/** A press has to travel this far before it counts as a drag rather than a click. */
const DRAG_THRESHOLD_PX = 4;

/**
 * Where a drop at `x` lands: on the token under the pointer, before or after it by which half
 * the pointer is in; left of every token is before the first, right of them after the last.
 */
function dropAt(x: number, tokens: readonly TitlebarToken[], elements: Map<TitlebarToken, HTMLElement>): Drop | null {
  let last: TitlebarToken | null = null;
  for (const token of tokens) {
    const element = elements.get(token);
    if (!element) continue;
    const rect = element.getBoundingClientRect();
    if (x < rect.left) return { target: token, side: 'before' };
    if (x <= rect.right) return { target: token, side: x < rect.left + rect.width / 2 ? 'before' : 'after' };
    last = token;
  }
  return last === null ? null : { target: last, side: 'after' };
}

/** The boundary is narrow; its drop mark goes on the action next to it, on the same gap. */
function markOf(drop: Drop | null, tokens: readonly TitlebarToken[]): Drop | null {
  if (drop?.target !== BOUNDARY) return drop;
  const index = tokens.indexOf(BOUNDARY);
  const neighbour = drop.side === 'before' ? tokens[index - 1] : tokens[index + 1];
  if (neighbour === undefined) return drop;
  return { target: neighbour, side: drop.side === 'before' ? 'after' : 'before' };
}

export function TitlebarActionEditor({ layout, hidden, context, labelledBy, onChange }: TitlebarActionEditorProps) {
  const tokens = titlebarTokens(layout, hidden);
  const elements = useRef(new Map<TitlebarToken, HTMLElement>());
  const drag = useRef<Drag | null>(null);
  const [dragging, setDragging] = useState<TitlebarToken | null>(null);
  const [drop, setDrop] = useState<Drop | null>(null);

  const apply = (token: TitlebarToken, target: TitlebarToken, side: DropSide) => {
    const next = dropTitlebarToken(layout, hidden, token, target, side);
    if (next && !sameLayout(next, layout)) onChange(next);
  };

  const end = () => {
    drag.current = null;
    setDragging(null);
    setDrop(null);
  };

  const onPointerDown = (token: TitlebarToken) => (event: PointerEvent) => {
    if (event.button !== 0) return;
    drag.current = { token, pointerId: event.pointerId, startX: event.clientX, moving: false };
    (event.currentTarget as HTMLElement).setPointerCapture(event.pointerId);
  };

  const onPointerMove = (event: PointerEvent) => {
    const current = drag.current;
    if (current?.pointerId !== event.pointerId) return;
    if (!current.moving) {
      if (Math.abs(event.clientX - current.startX) < DRAG_THRESHOLD_PX) return;
      current.moving = true;
      setDragging(current.token);
    }
    setDrop(dropAt(event.clientX, tokens, elements.current));
  };

  const onPointerUp = (event: PointerEvent) => {
    const current = drag.current;
    if (current?.pointerId !== event.pointerId) return;
    if (current.moving) {
      const target = dropAt(event.clientX, tokens, elements.current);
      if (target) apply(current.token, target.target, target.side);
    }
    end();
  };

  // Arrow keys move the focused token one place, for those who do not drag.
  const onKeyDown = (token: TitlebarToken) => (event: KeyboardEvent) => {
    if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
    event.preventDefault();
    const index = tokens.indexOf(token);
    if (event.key === 'ArrowLeft' && index > 0) apply(token, tokens[index - 1]!, 'before');
    if (event.key === 'ArrowRight' && index < tokens.length - 1) apply(token, tokens[index + 1]!, 'after');
  };

  const mark = markOf(drop, tokens);
  const markClass = (token: TitlebarToken) => (mark?.target === token ? ` titlebar-token-drop-${mark.side}` : '');

  return (
    <div
      class="titlebar-editor"
      role="group"
      aria-labelledby={labelledBy}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={end}
      onLostPointerCapture={(event) => {
        if (drag.current?.pointerId === event.pointerId) end();
      }}
    >
      {tokens.map((token) => {
        const label = token === BOUNDARY ? 'Move collapsed action boundary' : `Move ${actionLabel(token, context)}`;
        const tooltip = token === BOUNDARY ? 'Collapsed boundary' : actionLabel(token, context);
        return (
          <button
            key={token}
            ref={(element) => {
              if (element) elements.current.set(token, element);
              else elements.current.delete(token);
            }}
            type="button"
            class={`titlebar-action titlebar-token titlebar-token-${token === BOUNDARY ? 'boundary' : 'action'}${
              dragging === token ? ' titlebar-token-dragging' : ''
            }${markClass(token)}`}
            aria-label={label}
            title={tooltip}
            data-token={token}
            onPointerDown={onPointerDown(token)}
            onKeyDown={onKeyDown(token)}
          >
            {token === BOUNDARY ? (
              <span class="titlebar-token-dots" aria-hidden="true" />
            ) : (
              <LineIcon>{ACTION_ICONS[token]}</LineIcon>
            )}
          </button>
        );
      })}
      <span class="titlebar-editor-end titlebar-glyph" aria-hidden="true">
        <LineIcon>
          <path d="M10 4 6 8l4 4" />
        </LineIcon>
      </span>
    </div>
  );
}
