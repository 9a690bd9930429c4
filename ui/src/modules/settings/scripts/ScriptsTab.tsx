import { useId, useState } from 'preact/compat';
import type { Tokenizer } from '../../editor/tokenizer';
import { filterSnippets } from '../../snippets/model';
import type { SnippetRuntime } from '../../snippets/runtime';
import type { Snippet } from '../../snippets/types';
import { IconButton, SearchField, SettingsSection } from '../controls/SettingsControls';
import { useRuntimeState, useSnippetSnapshot } from '../controls/useRuntimeState';
import { CodeBox } from './CodeBox';
import type { ScriptSettingsRuntime } from './types';
import './scripts.css';
import { DELETE_GLYPH } from '../../icons/LineIcon';

export interface ScriptsTabProps {
  scripts: ScriptSettingsRuntime;
  snippets: SnippetRuntime;
  /** Tests tokenize in-process; the page uses the editor's worker. */
  tokenizer?: Tokenizer;
}

const titleOf = (snippet: Snippet) => snippet.name || '(untitled)';

/**
 * The Scripts tab below the dialog's header: its toolbar (`settings-toolbar`, the search) and
 * its scrolling body (`settings-body`). The dialog mounts it afresh on every opening and tab
 * change, which is what empties the search and collapses the open row.
 */
export function ScriptsTab({ scripts, snippets, tokenizer }: ScriptsTabProps) {
  const state = useRuntimeState(scripts);
  const { full } = useSnippetSnapshot(snippets);
  const [query, setQuery] = useState('');
  const [expanded, setExpanded] = useState<string | null>(null);

  const customIds = new Set(state.customScripts.map((snippet) => snippet.id));
  const imported = filterSnippets(
    state.customScripts.filter((snippet) => snippet.isExecutable),
    query,
  );
  const defaults = filterSnippets(
    full.filter((snippet) => snippet.isExecutable && !customIds.has(snippet.id)),
    query,
  );
  const disabled = new Set(state.settings.disabledIds);
  const deleteBlocked = state.restoring || state.importing || state.settingsSaving;

  const row = (snippet: Snippet, deletable: boolean) => (
    <ScriptRow
      key={snippet.id}
      snippet={snippet}
      enabled={!disabled.has(snippet.id)}
      open={expanded === snippet.id}
      switchDisabled={state.restoring}
      deleteDisabled={deletable ? deleteBlocked : null}
      tokenizer={tokenizer}
      onExpand={(open) => setExpanded(open ? snippet.id : null)}
      onToggle={(enabled) => void scripts.toggle(snippet.id, enabled)}
      onDelete={() => {
        setExpanded((current) => (current === snippet.id ? null : current));
        void scripts.removeImportedScript(snippet.id);
      }}
    />
  );

  return (
    <>
      <div class="settings-toolbar">
        <SearchField label="Search scripts" value={query} onInput={setQuery} />
      </div>
      <div class="settings-body">
        {imported.length > 0 && (
          <SettingsSection title="Imported scripts">{imported.map((snippet) => row(snippet, true))}</SettingsSection>
        )}
        {defaults.length > 0 && (
          <SettingsSection title="Default scripts">{defaults.map((snippet) => row(snippet, false))}</SettingsSection>
        )}
        {imported.length === 0 && defaults.length === 0 && <p class="settings-empty">No scripts found.</p>}
      </div>
    </>
  );
}

interface ScriptRowProps {
  snippet: Snippet;
  enabled: boolean;
  open: boolean;
  switchDisabled: boolean;
  /** Null for a row without a delete button. */
  deleteDisabled: boolean | null;
  tokenizer: Tokenizer | undefined;
  onExpand(open: boolean): void;
  onToggle(enabled: boolean): void;
  onDelete(): void;
}

function ScriptRow(props: ScriptRowProps) {
  const { snippet, enabled, open, switchDisabled, deleteDisabled } = props;
  const title = titleOf(snippet);
  const sourceId = useId();
  return (
    <div class={`settings-row scripts-row${open ? ' scripts-row-open' : ''}`} data-snippet-id={snippet.id}>
      <div class="settings-row-main">
        <button
          type="button"
          class="scripts-row-toggle"
          aria-expanded={open}
          aria-controls={open ? sourceId : undefined}
          onClick={() => props.onExpand(!open)}
        >
          <svg class="scripts-chevron" viewBox="0 0 16 16" aria-hidden="true">
            <path d="M6 4l4 4-4 4" />
          </svg>
          <span class="settings-row-text">
            <span class="settings-label scripts-name" dir="auto">
              {title}
            </span>
            {snippet.comment && (
              <span class="settings-description scripts-comment" dir="auto">
                {snippet.comment}
              </span>
            )}
          </span>
        </button>
        <div class="settings-row-control">
          {deleteDisabled !== null && (
            <IconButton
              label={`Delete ${title} script`}
              title="Delete"
              disabled={deleteDisabled}
              onClick={props.onDelete}
            >
              {DELETE_GLYPH}
            </IconButton>
          )}
          <button
            type="button"
            role="switch"
            class="settings-switch"
            aria-checked={enabled}
            aria-label={`${enabled ? 'Disable' : 'Enable'} ${title} script`}
            disabled={switchDisabled}
            onClick={() => props.onToggle(!enabled)}
          >
            <span class="settings-switch-thumb" aria-hidden="true" />
          </button>
        </div>
      </div>
      {open && (
        <div class="scripts-source" id={sourceId}>
          <CodeBox
            value={snippet.snippetContent}
            label={`${title} source`}
            readOnly
            class="code-box-source"
            tokenizer={props.tokenizer}
          />
        </div>
      )}
    </div>
  );
}
