import { useEffect, useId, useRef, useState } from 'preact/compat';
import { formatHotkeyLabel, serializeChord } from '../../../model/chords';
import { HOTKEY_SLOTS, hotkeySlotDetail, hotkeySlotLabel, isGlobalHotkeySlot } from '../../../model/hotkeyManifest';
import type { ScriptShortcutBinding } from '../../../model/scriptSettings';
import { ConfirmDialog } from '../../dialogs/ConfirmDialog';
import type { SnippetRuntime } from '../../snippets/runtime';
import type { Snippet } from '../../snippets/types';
import { IconButton, SearchField, SettingsSection } from '../controls/SettingsControls';
import { useRuntimeState, useSnippetSnapshot } from '../controls/useRuntimeState';
import { ScriptShortcutPicker } from '../scripts/ScriptShortcutPicker';
import type { ScriptSettingsRuntime } from '../scripts/types';
import { type CaptureTarget, captureTargetKey, type ShortcutSettingsController, UNTITLED_SCRIPT } from './controller';
import './shortcuts.css';
import { DELETE_GLYPH, RESET_GLYPH } from '../../icons/LineIcon';

export const NOT_SET = 'Not set';
export const UNASSIGNED = 'Unassigned';
export const LOADING_SHORTCUTS = 'Loading shortcuts…';
export const NO_SHORTCUTS_FOUND = 'No shortcuts found.';
export const HINT_TITLE = 'Modifier key is required';
export const HINT_TEXT = 'Hold Ctrl/Command, Shift, or Alt, then press a key. The shortcut saves immediately.';

export interface ShortcutsTabProps {
  controller: ShortcutSettingsController;
  scripts: ScriptSettingsRuntime;
  snippets: SnippetRuntime;
  /** The Live Send row only shows where Live Send can run. */
  liveSendAvailable: boolean;
}

const scriptTitle = (snippet: Snippet | undefined) => snippet?.name || UNTITLED_SCRIPT;

const contains = (query: string, texts: readonly (string | null | undefined)[]) =>
  query === '' || texts.some((text) => text?.toLowerCase().includes(query) === true);

/**
 * The Shortcuts tab below the dialog's header: the toolbar (search, "Add shortcut", "Restore to
 * defaults") and the rows. Recording itself lives in the controller, which outlives the tab.
 */
export function ShortcutsTab({ controller, scripts, snippets, liveSendAvailable }: ShortcutsTabProps) {
  const state = useRuntimeState(controller);
  const scriptState = useRuntimeState(scripts);
  const { full } = useSnippetSnapshot(snippets);
  const [query, setQuery] = useState('');
  const [picking, setPicking] = useState(false);
  const [deleting, setDeleting] = useState<ScriptShortcutBinding | null>(null);

  useEffect(() => {
    controller.setTabActive(true);
    return () => controller.setTabActive(false);
  }, [controller]);

  const { capture } = state;
  const restoreBlocked = scriptState.restoring;
  const scriptBusy = scriptState.settingsSaving || scriptState.customScriptsBusy || scriptState.importing;
  const unavailable = !state.ready || state.loadError !== null || state.busy || scriptBusy || restoreBlocked;
  const addDisabled = unavailable || capture.target !== null || capture.pending;
  const restoreDisabled = unavailable;

  const byId = new Map(full.map((snippet) => [snippet.id, snippet]));
  const needle = query.trim().toLowerCase();
  const recordingKey = capture.target ? captureTargetKey(capture.target) : null;
  const acceptedKey = capture.accepted ? captureTargetKey(capture.accepted.target) : null;

  const chordText = (which: CaptureTarget, fallback: string) => {
    const key = captureTargetKey(which);
    if (key === recordingKey) return capture.label;
    if (key === acceptedKey && capture.accepted) return capture.accepted.label;
    return fallback;
  };

  const slotRows = HOTKEY_SLOTS.filter((slot) => slot !== 'liveSend' || liveSendAvailable).flatMap((slot) => {
    const chord = serializeChord(state.hotkeys[slot]);
    const effective = isGlobalHotkeySlot(slot) ? state.effectiveLabels[slot] : undefined;
    const formatted = formatHotkeyLabel(chord);
    const target: CaptureTarget = { kind: 'slot', slot };
    const recording = captureTargetKey(target) === recordingKey;
    if (!recording && !contains(needle, [hotkeySlotLabel(slot), hotkeySlotDetail(slot), effective, formatted, chord])) {
      return [];
    }
    const unassigned = isGlobalHotkeySlot(slot) && state.unassigned.has(slot);
    const shown = effective ?? (formatted || (unassigned ? UNASSIGNED : NOT_SET));
    return [{ slot, target, recording, text: chordText(target, shown) }];
  });

  const scriptRows = scriptState.settings.bindings.flatMap((binding) => {
    const snippet = byId.get(binding.id);
    const title = scriptTitle(snippet);
    const formatted = formatHotkeyLabel(binding.hotkey);
    const target: CaptureTarget = { kind: 'script', id: binding.id };
    const recording = captureTargetKey(target) === recordingKey;
    if (!recording && !contains(needle, [title, snippet?.comment, binding.id, formatted, binding.hotkey])) return [];
    return [{ binding, title, target, recording, text: chordText(target, formatted || NOT_SET) }];
  });

  const scriptRecording = capture.target?.kind === 'script';
  const toggleCapture = (target: CaptureTarget, recording: boolean) => {
    if (recording) controller.stopCapture();
    else controller.startCapture(target);
  };

  const addScript = async (snippet: Snippet) => {
    setPicking(false);
    if (!(await scripts.addBinding(snippet.id))) return;
    controller.startCapture({ kind: 'script', id: snippet.id });
  };

  const confirmDelete = (confirmed: boolean) => {
    const binding = deleting;
    setDeleting(null);
    if (!confirmed || !binding) return;
    if (capture.target?.kind === 'script' && capture.target.id === binding.id) controller.stopCapture();
    void scripts.deleteBinding(binding.id);
  };

  const hint = capture.target !== null && !capture.modifierHeld && (
    <button type="button" class="shortcut-hint" onClick={() => controller.stopCapture()}>
      <span class="shortcut-hint-title">{HINT_TITLE}</span>
      <span class="shortcut-hint-text">{HINT_TEXT}</span>
    </button>
  );

  let body;
  if (!state.ready) {
    body = <p class="settings-empty">{state.loadError ?? LOADING_SHORTCUTS}</p>;
  } else if (slotRows.length === 0 && scriptRows.length === 0) {
    body = <p class="settings-empty">{NO_SHORTCUTS_FOUND}</p>;
  } else {
    body = (
      <>
        {scriptRows.length > 0 && (
          <SettingsSection title="Added shortcuts">
            {scriptRows.map(({ binding, title, target, recording, text }) => (
              <ShortcutRow
                key={binding.id}
                label={title}
                data={{ 'data-script-id': binding.id }}
                chord={text}
                recording={recording}
                chordDisabled={capture.target !== null && !recording}
                onChord={() => toggleCapture(target, recording)}
                resetLabel={`Reset ${title} to unassigned`}
                onReset={() => {
                  if (recording) controller.stopCapture();
                  void scripts.resetBinding(binding.id);
                }}
                deleteLabel={`Delete ${title}`}
                onDelete={() => setDeleting(binding)}
                hint={recording ? hint : false}
              />
            ))}
          </SettingsSection>
        )}
        {slotRows.length > 0 && (
          <SettingsSection title="Default shortcuts">
            {slotRows.map(({ slot, target, recording, text }) => (
              <ShortcutRow
                key={slot}
                label={hotkeySlotLabel(slot)}
                detail={hotkeySlotDetail(slot)}
                data={{ 'data-slot': slot }}
                chord={text}
                recording={recording}
                chordDisabled={scriptRecording}
                onChord={() => toggleCapture(target, recording)}
                resetLabel={`Reset ${hotkeySlotLabel(slot)} to default`}
                onReset={() => void controller.resetHotkey(slot)}
                hint={recording ? hint : false}
              />
            ))}
          </SettingsSection>
        )}
      </>
    );
  }

  return (
    <>
      <div class="settings-toolbar">
        <SearchField label="Search shortcuts" value={query} onInput={setQuery} />
        <button type="button" class="settings-button" disabled={addDisabled} onClick={() => setPicking(true)}>
          Add shortcut
        </button>
        <button
          type="button"
          class="settings-button"
          disabled={restoreDisabled}
          onClick={() => void controller.restoreDefaults()}
        >
          Restore to defaults
        </button>
      </div>
      <div class="settings-body">{body}</div>
      {picking && (
        <ScriptShortcutPicker
          snippets={full}
          bindings={scriptState.settings.bindings}
          onSelect={(snippet) => void addScript(snippet)}
          onClose={() => setPicking(false)}
        />
      )}
      {deleting && (
        <ConfirmDialog
          name="Delete shortcut"
          heading={`Delete "${scriptTitle(byId.get(deleting.id))}"?`}
          description="This removes the custom shortcut. The script remains available."
          confirmLabel="Delete"
          onCancel={() => confirmDelete(false)}
          onConfirm={() => confirmDelete(true)}
        />
      )}
    </>
  );
}

interface ShortcutRowProps {
  label: string;
  detail?: string;
  data: Record<`data-${string}`, string>;
  chord: string;
  recording: boolean;
  chordDisabled: boolean;
  onChord(): void;
  resetLabel: string;
  onReset(): void;
  deleteLabel?: string;
  onDelete?: () => void;
  hint: preact.ComponentChildren;
}

function ShortcutRow(props: ShortcutRowProps) {
  const labelId = useId();
  const rowRef = useRef<HTMLDivElement>(null);
  // The row being recorded is in sight with its hint, including a script just added below the fold.
  useEffect(() => {
    if (props.recording) rowRef.current?.scrollIntoView({ block: 'nearest' });
  }, [props.recording]);
  return (
    <div
      ref={rowRef}
      class={`settings-row shortcut-row${props.recording ? ' shortcut-row-recording' : ''}`}
      {...props.data}
    >
      <div class="settings-row-main">
        <div class="settings-row-text">
          <div class="settings-label" id={labelId} dir="auto">
            {props.label}
          </div>
          {props.detail && <div class="settings-description">{props.detail}</div>}
        </div>
        <div class="settings-row-control">
          <button
            type="button"
            class="settings-button shortcut-chord"
            aria-describedby={labelId}
            aria-pressed={props.recording}
            // Keys pressed on it belong to the recording, not to the pad's shortcuts.
            data-shortcut-capture={props.recording ? '' : undefined}
            disabled={props.chordDisabled}
            onClick={props.onChord}
          >
            {props.chord}
          </button>
          <IconButton label={props.resetLabel} onClick={props.onReset}>
            {RESET_GLYPH}
          </IconButton>
          {props.onDelete && props.deleteLabel && (
            <IconButton label={props.deleteLabel} onClick={props.onDelete}>
              {DELETE_GLYPH}
            </IconButton>
          )}
        </div>
      </div>
      {props.hint}
    </div>
  );
}
