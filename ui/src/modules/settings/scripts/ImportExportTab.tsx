import type { ComponentChildren } from 'preact';
import { useId, useRef, useState } from 'preact/hooks';
import type { Tokenizer } from '../../editor/tokenizer';
import { CodeBox } from './CodeBox';
import { formatFileSize } from './importRules';
import { useRuntimeState } from '../controls/useRuntimeState';
import type { ImportMode, ImportRow, ScriptSettingsRuntime, ScriptSettingsState } from './types';
import './scripts.css';
import { DELETE_GLYPH, LineIcon } from '../../icons/LineIcon';
import { IconButton, TitledCard } from '../controls/SettingsControls';

export const SCRIPT_FILE_TYPES = '.js,text/javascript,application/javascript';

/** How a script runs, told in the sandbox's own terms; for reading, not for running. */
export const SANDBOX_WRAPPER = [
  'const snippetError = (message) => ({ __snippetError: String(message) });',
  "const run = new AsyncFunction('input', 'snippetError', code);",
  "const result = await run(input || '', snippetError);",
].join('\n');

export interface ImportExportTabProps {
  scripts: ScriptSettingsRuntime;
  /** Tests tokenize in-process; the page uses the editor's worker. */
  tokenizer?: Tokenizer;
}

const MODES: { id: ImportMode; label: string }[] = [
  { id: 'files', label: 'Files' },
  { id: 'paste', label: 'Paste' },
];

/** The Import / Export tab below the dialog's header: its scrolling body (`settings-body`) with the "Add scripts" card. */
export function ImportExportTab({ scripts, tokenizer }: ImportExportTabProps) {
  const state = useRuntimeState(scripts);
  return (
    <div class="settings-body">
      <TitledCard
        title="Add scripts"
        description="Import JavaScript files or paste JavaScript directly."
        class="import-card"
        control={
          <div class="import-mode" role="radiogroup" aria-label="Script import method">
            {MODES.map(({ id, label }) => (
              <button
                key={id}
                type="button"
                role="radio"
                class={`import-mode-option${state.importMode === id ? ' import-mode-option-active' : ''}`}
                aria-checked={state.importMode === id}
                data-mode={id}
                onClick={() => scripts.setImportMode(id)}
              >
                {label}
              </button>
            ))}
          </div>
        }
      >
        {state.importMode === 'files' ? (
          <FilesMode scripts={scripts} state={state} />
        ) : (
          <PasteMode scripts={scripts} state={state} tokenizer={tokenizer} />
        )}
      </TitledCard>
    </div>
  );
}

interface ModeProps {
  scripts: ScriptSettingsRuntime;
  state: ScriptSettingsState;
}

const carriesFiles = (event: DragEvent) => event.dataTransfer?.types.includes('Files') ?? false;

function FilesMode({ scripts, state }: ModeProps) {
  const chooserRef = useRef<HTMLInputElement>(null);
  const [dragging, setDragging] = useState(false);
  const busy = state.importing || state.customScriptsBusy;

  const importFiles = async (files: File[], chooser: HTMLInputElement | null) => {
    try {
      await scripts.importFiles(files);
    } finally {
      // Choosing the same file again must count as a new choice.
      if (chooser) chooser.value = '';
    }
  };

  return (
    <div class="settings-row import-files">
      <button
        type="button"
        class={`import-drop${dragging ? ' import-drop-over' : ''}`}
        aria-disabled={busy}
        onClick={() => {
          if (!busy) chooserRef.current?.click();
        }}
        onDragEnter={(event) => {
          if (!carriesFiles(event)) return;
          event.preventDefault();
          setDragging(true);
        }}
        onDragOver={(event) => {
          if (!carriesFiles(event)) return;
          // Without this the drop never comes, and the web view opens the file instead.
          event.preventDefault();
          if (event.dataTransfer) event.dataTransfer.dropEffect = busy ? 'none' : 'copy';
          setDragging(true);
        }}
        onDragLeave={(event) => {
          // Leaving for one of the zone's own texts is not leaving the zone.
          const next = event.relatedTarget;
          if (next instanceof Node && event.currentTarget.contains(next)) return;
          setDragging(false);
        }}
        onDrop={(event) => {
          event.preventDefault();
          setDragging(false);
          const files = [...(event.dataTransfer?.files ?? [])];
          if (busy || files.length === 0) return;
          void importFiles(files, null);
        }}
      >
        <svg class="import-drop-icon" viewBox="0 0 24 24" aria-hidden="true">
          <path d="M12 15V4M7.5 8.5 12 4l4.5 4.5M4.5 14.5v4a1.5 1.5 0 0 0 1.5 1.5h12a1.5 1.5 0 0 0 1.5-1.5v-4" />
        </svg>
        <span class="import-drop-title">Drop JavaScript files here</span>
        <span class="import-drop-hint">Add one or more .js files, or click to browse.</span>
      </button>
      <input
        ref={chooserRef}
        type="file"
        class="import-chooser"
        multiple
        accept={SCRIPT_FILE_TYPES}
        hidden
        tabIndex={-1}
        onChange={(event) => {
          const chooser = event.currentTarget;
          const files = [...(chooser.files ?? [])];
          if (busy || files.length === 0) {
            chooser.value = '';
            return;
          }
          void importFiles(files, chooser);
        }}
      />
      {state.importRows.length > 0 && (
        <ul class="import-rows" aria-label="Added scripts">
          {state.importRows.map((row) => (
            <ImportRowItem key={row.key} row={row} scripts={scripts} disabled={state.customScriptsBusy} />
          ))}
        </ul>
      )}
    </div>
  );
}

function ImportRowItem({
  row,
  scripts,
  disabled,
}: {
  row: ImportRow;
  scripts: ScriptSettingsRuntime;
  disabled: boolean;
}) {
  const { scriptId } = row;
  const failed = scriptId === null;
  return (
    <li class={`import-row${failed ? ' import-row-failed' : ''}`}>
      <LineIcon class="import-row-icon">
        <path d="M5.5 4.5 2 8l3.5 3.5M10.5 4.5 14 8l-3.5 3.5" />
      </LineIcon>
      <div class="import-row-text">
        <div class="import-row-name" dir="auto">
          {row.name}
        </div>
        {row.error !== null && <div class="import-row-error">Invalid script · {row.error}</div>}
      </div>
      <span class="settings-meta import-row-size">{formatFileSize(row.size)}</span>
      <IconButton
        label={`${failed ? 'Dismiss' : 'Delete'} ${row.name}`}
        title={failed ? 'Dismiss' : 'Delete'}
        disabled={disabled}
        onClick={() => {
          if (scriptId === null) scripts.dismissImportRow(row.key);
          else void scripts.removeCustomScript(scriptId);
        }}
      >
        {failed ? <path d="M4.5 4.5l7 7M11.5 4.5l-7 7" /> : DELETE_GLYPH}
      </IconButton>
    </li>
  );
}

interface PasteRowProps {
  label: string;
  description: string;
  /** The control beside the text, named by the label's and description's ids. */
  control?: (ids: { labelId: string; descriptionId: string }) => ComponentChildren;
  below?: ComponentChildren;
}

function PasteRow({ label, description, control, below }: PasteRowProps) {
  const labelId = useId();
  const descriptionId = useId();
  return (
    <div class="settings-row import-paste-row">
      <div class="settings-row-main">
        <div class="settings-row-text">
          <div class="settings-label" id={labelId}>
            {label}
          </div>
          <div class="settings-description" id={descriptionId}>
            {description}
          </div>
        </div>
        {control && <div class="settings-row-control">{control({ labelId, descriptionId })}</div>}
      </div>
      {below}
    </div>
  );
}

function PasteMode({ scripts, state, tokenizer }: ModeProps & { tokenizer: Tokenizer | undefined }) {
  const { name, code } = state.pasteDraft;
  // Read the draft afresh: the name and the code may both change between two renders.
  const edit = (change: Partial<ScriptSettingsState['pasteDraft']>) =>
    scripts.setPasteDraft({ ...scripts.getState().pasteDraft, ...change });
  return (
    <>
      <PasteRow
        label="Script name"
        description="The name used to identify this script throughout Zest."
        control={({ labelId, descriptionId }) => (
          <input
            type="text"
            class="settings-input import-name"
            placeholder="My custom script"
            aria-labelledby={labelId}
            aria-describedby={descriptionId}
            dir="auto"
            spellcheck={false}
            autoComplete="off"
            value={name}
            onInput={(event) => edit({ name: event.currentTarget.value })}
          />
        )}
      />
      <PasteRow
        label="Script Code"
        description="JavaScript that receives the current text as input and returns the transformed result."
        below={
          <CodeBox
            value={code}
            label="Script Code"
            class="code-box-paste"
            tokenizer={tokenizer}
            onChange={(next) => edit({ code: next })}
          />
        }
      />
      <PasteRow
        label="Sandbox"
        description="Shows how Zest runs your script with the current text as input and snippetError for readable errors."
        below={
          <CodeBox
            value={SANDBOX_WRAPPER}
            label="Sandbox execution wrapper"
            readOnly
            class="code-box-sandbox"
            tokenizer={tokenizer}
          />
        }
      />
      <div class="import-paste-actions">
        <button
          type="button"
          class="settings-button settings-button-primary"
          disabled={state.customScriptsBusy}
          onClick={() => void scripts.addPastedScript()}
        >
          Add script
        </button>
      </div>
    </>
  );
}
