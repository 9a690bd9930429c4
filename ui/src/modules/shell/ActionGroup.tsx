import type { JSX } from 'preact';
import { useState } from 'preact/hooks';
import type { ActionPresentation, PresentedAction, TitlebarActionId } from './actions';

export interface ActionGroupProps {
  presentation: ActionPresentation;
  onAction(id: TitlebarActionId): void;
}

/** Also drawn by the titlebar action editor in the settings. */
export const ICONS: Record<TitlebarActionId, JSX.Element> = {
  settings: (
    <>
      <circle cx="8" cy="8" r="2.2" />
      <path d="M8 1.8v2M8 12.2v2M1.8 8h2M12.2 8h2M3.6 3.6 5 5M11 11l1.4 1.4M3.6 12.4 5 11M11 5l1.4-1.4" />
    </>
  ),
  library: <path d="M2.5 3.5h11v3h-11zM3.5 6.5v6h9v-6M6.5 8.5h3" />,
  'live-send': <path d="M2.5 7.5 13.5 2.5 9.5 13.5 7.5 8.5Z M7.5 8.5 13.5 2.5" />,
  pin: (
    <path d="M9.5 2.5 13.5 6.5 11.5 7.5 9 10l.3 2.5-1.2 1.2L5.8 11.4 3 14.2l-1-1L4.8 10.4 2.5 8.1 3.7 6.9 6.2 7.2 8.7 4.7Z" />
  ),
  highlight: <path d="M3.5 12.5h4M9.8 2.7l3.5 3.5-5.6 5.6H4.2V8.3Z" />,
  recycle: <path d="M3 4.5h10M6.5 4.5v-2h3v2M4.5 4.5l.7 9h5.6l.7-9M7 7v4.5M9 7v4.5" />,
};

function ActionButton({ action, onAction }: { action: PresentedAction; onAction(id: TitlebarActionId): void }) {
  return (
    <button
      type="button"
      class={`titlebar-action titlebar-action-${action.id}`}
      aria-label={action.label}
      title={action.label}
      onClick={() => onAction(action.id)}
    >
      <svg viewBox="0 0 16 16" aria-hidden="true">
        {ICONS[action.id]}
      </svg>
      {action.badge && (
        <span class="titlebar-badge" aria-hidden="true">
          {action.badge}
        </span>
      )}
    </button>
  );
}

export function ActionGroup({ presentation, onAction }: ActionGroupProps) {
  const [expanded, setExpanded] = useState(false);
  const toggleLabel = expanded ? 'Hide editor actions' : 'Show editor actions';
  return (
    <div class={`action-group${expanded ? ' action-group-expanded' : ''}`} role="toolbar" aria-label="Editor actions">
      {presentation.primary.map((action) => (
        <ActionButton key={action.id} action={action} onAction={onAction} />
      ))}
      {expanded &&
        presentation.overflow.map((action) => <ActionButton key={action.id} action={action} onAction={onAction} />)}
      <button
        type="button"
        class="titlebar-action action-group-toggle"
        aria-label={toggleLabel}
        aria-expanded={expanded}
        title={toggleLabel}
        onClick={() => setExpanded(!expanded)}
      >
        <svg viewBox="0 0 16 16" aria-hidden="true">
          <path d={expanded ? 'M10 4 6 8l4 4' : 'M6 4l4 4-4 4'} />
        </svg>
      </button>
    </div>
  );
}
