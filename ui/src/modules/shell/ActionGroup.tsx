import { useState } from 'preact/hooks';
import { TITLEBAR_ACTION_ICONS as ICONS } from '../settings/appearance/titlebarActions';
import type { ActionPresentation, PresentedAction, TitlebarActionId } from './actions';
import { LineIcon } from '../icons/LineIcon';

export interface ActionGroupProps {
  presentation: ActionPresentation;
  onAction(id: TitlebarActionId): void;
}

function ActionButton({ action, onAction }: { action: PresentedAction; onAction(id: TitlebarActionId): void }) {
  return (
    <button
      type="button"
      class={`titlebar-action titlebar-action-${action.id}`}
      aria-label={action.label}
      title={action.label}
      onClick={() => onAction(action.id)}
    >
      <LineIcon>{ICONS[action.id]}</LineIcon>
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
        <LineIcon>
          <path d={expanded ? 'M10 4 6 8l4 4' : 'M6 4l4 4-4 4'} />
        </LineIcon>
      </button>
    </div>
  );
}
