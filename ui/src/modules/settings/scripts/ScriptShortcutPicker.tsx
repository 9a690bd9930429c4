import type { ScriptShortcutBinding } from '../../../model/scriptSettings';
import { Palette, type PaletteTexts } from '../../snippets/Palette';
import type { Snippet } from '../../snippets/types';

export const SCRIPT_PICKER_TEXTS: PaletteTexts = {
  dialog: 'Add shortcut',
  placeholder: 'Search scripts…',
  search: 'Search scripts to add',
  clear: 'Clear script search',
  list: 'Scripts to add',
  backdrop: 'Close script shortcut picker',
  noMatch: 'No scripts match.',
  noneAvailable: 'No scripts available.',
};

/** The executable snippets of `snippets` that have no binding yet, each once, in list order. */
export function unboundScripts(snippets: readonly Snippet[], bindings: readonly ScriptShortcutBinding[]): Snippet[] {
  const taken = new Set(bindings.map((binding) => binding.id));
  const out: Snippet[] = [];
  for (const snippet of snippets) {
    if (!snippet.isExecutable || taken.has(snippet.id)) continue;
    taken.add(snippet.id);
    out.push(snippet);
  }
  return out;
}

export interface ScriptShortcutPickerProps {
  /** The snippets to choose from, in list order. */
  snippets: readonly Snippet[];
  bindings: readonly ScriptShortcutBinding[];
  onSelect(snippet: Snippet): void;
  onClose(): void;
}

/** Picks a script to give a shortcut: the palette's look and keys over the scripts without one. */
export function ScriptShortcutPicker({ snippets, bindings, onSelect, onClose }: ScriptShortcutPickerProps) {
  return (
    <Palette
      snippets={unboundScripts(snippets, bindings)}
      onRun={onSelect}
      onClose={onClose}
      texts={SCRIPT_PICKER_TEXTS}
    />
  );
}
