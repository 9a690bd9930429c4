import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { deferSelectionChangeEvents } from '../../../test/selectionEvents';
import { fakeScriptSettingsRuntime, fakeSnippetRuntime } from '../../../test/scriptSettingsRuntime';
import type { Snippet } from '../../snippets/types';
import type { Tokenizer } from '../../editor/tokenizer';
import { ScriptsTab } from './ScriptsTab';
import type { ScriptSettingsState } from './types';
import { mountContainer } from '../../../test/mount';

let restoreEvents = () => {};
beforeAll(() => {
  restoreEvents = deferSelectionChangeEvents();
});
afterAll(() => restoreEvents());

const snippet = (id: string, name: string, extra: Partial<Snippet> = {}): Snippet => ({
  id,
  name,
  comment: '',
  snippetContent: `return input + '${id}';`,
  isExecutable: true,
  isBookmarked: false,
  mode: 'native',
  ...extra,
});
const upcase = snippet('zest-upcase', 'Upcase');
const encode = snippet('zest-b64', 'Base64 Encode');
const note = snippet('cloud-note', 'Shared note', { isExecutable: false });
const mine = snippet('custom-1', 'My tool', { comment: 'Custom script' });
const untitled = snippet('custom-2', '');

const noTokens: Tokenizer = () => Promise.resolve({ language: 'javascript', relevance: 0, tokens: [] });

const container = mountContainer();
let scripts: ReturnType<typeof fakeScriptSettingsRuntime>;

async function show(state: Partial<ScriptSettingsState> = {}, full = [encode, mine, note, upcase, untitled]) {
  scripts = fakeScriptSettingsRuntime({ customScripts: [mine, untitled], ...state });
  await act(() =>
    render(
      <ScriptsTab scripts={scripts.runtime} snippets={fakeSnippetRuntime(full)} tokenizer={noTokens} />,
      container(),
    ),
  );
}

const sections = () =>
  [...container().querySelectorAll('.settings-section')].map((section) => [
    section.querySelector('h3')?.textContent,
    [...section.querySelectorAll('.scripts-name')].map((name) => name.textContent),
  ]);
const search = (query: string) =>
  act(() => {
    const input = container().querySelector<HTMLInputElement>('input[aria-label="Search scripts"]')!;
    input.value = query;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
const rowOf = (id: string) => container().querySelector<HTMLElement>(`[data-snippet-id="${id}"]`)!;
const expand = (id: string) => act(() => rowOf(id).querySelector<HTMLButtonElement>('[aria-expanded]')!.click());
const openSources = () => [...container().querySelectorAll('.scripts-source .cm-content')].map((c) => c.textContent);
const button = (label: string) => container().querySelector<HTMLButtonElement>(`button[aria-label="${label}"]`);

describe('ScriptsTab', () => {
  it('lists executable custom scripts as imported and every other executable snippet as default', async () => {
    await show();
    expect(sections()).toEqual([
      ['Imported scripts', ['My tool', '(untitled)']],
      ['Default scripts', ['Base64 Encode', 'Upcase']],
    ]);
  });

  it('filters both sections, hides an empty one, and says when nothing is left', async () => {
    await show();
    await search('base64');
    expect(sections()).toEqual([['Default scripts', ['Base64 Encode']]]);
    await search('custom script');
    expect(sections()).toEqual([['Imported scripts', ['My tool']]]);
    expect(container().querySelector('.settings-empty')).toBeNull();
    await search('nothing like this');
    expect(sections()).toEqual([]);
    expect(container().querySelector('.settings-empty')?.textContent).toBe('No scripts found.');
  });

  it('expands one row at a time into its read-only source', async () => {
    await show();
    await expand('zest-upcase');
    expect(openSources()).toEqual([upcase.snippetContent]);
    await expand('custom-1');
    expect(openSources()).toEqual([mine.snippetContent]);
    expect(rowOf('zest-upcase').querySelector('[aria-expanded]')?.getAttribute('aria-expanded')).toBe('false');
    expect(rowOf('custom-1').querySelector('.cm-content')?.getAttribute('aria-readonly')).toBe('true');
    await expand('custom-1');
    expect(openSources()).toEqual([]);
  });

  it('switches a script on and off, naming what the switch will do', async () => {
    await show({ settings: { disabledIds: ['zest-upcase'], bindings: [] } });
    const disable = button('Disable Base64 Encode script')!;
    const enable = button('Enable Upcase script')!;
    expect([disable.getAttribute('aria-checked'), enable.getAttribute('aria-checked')]).toEqual(['true', 'false']);
    expect(button('Disable (untitled) script')).not.toBeNull();
    disable.click();
    enable.click();
    expect(scripts.fake.toggle.mock.calls).toEqual([
      ['zest-b64', false],
      ['zest-upcase', true],
    ]);
    await act(() => scripts.set({ restoring: true }));
    expect(button('Disable Base64 Encode script')!.disabled).toBe(true);
  });

  it('offers delete on imported rows only, and collapses the row it deletes', async () => {
    await show();
    expect(button('Delete Base64 Encode script')).toBeNull();
    await expand('custom-1');
    await act(() => button('Delete My tool script')!.click());
    expect(scripts.fake.removeImportedScript).toHaveBeenCalledWith('custom-1');
    expect(openSources()).toEqual([]);
  });

  it.each([
    ['a restore runs', { restoring: true }, true],
    ['an import runs', { importing: true }, true],
    ['a settings save runs', { settingsSaving: true }, true],
    ['another custom-script change runs', { customScriptsBusy: true }, false],
    ['nothing runs', {}, false],
  ])('disables delete when %s', async (_case, state: Partial<ScriptSettingsState>, disabled) => {
    await show(state);
    expect(button('Delete My tool script')!.disabled).toBe(disabled);
  });
});
