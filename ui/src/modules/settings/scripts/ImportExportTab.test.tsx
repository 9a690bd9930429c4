import { EditorView } from '@codemirror/view';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { deferSelectionChangeEvents } from '../../../test/selectionEvents';
import { fakeScriptSettingsRuntime } from '../../../test/scriptSettingsRuntime';
import type { Tokenizer } from '../../editor/tokenizer';
import { ImportExportTab, SANDBOX_WRAPPER } from './ImportExportTab';
import type { ImportRow, ScriptSettingsState } from './types';
import { mountContainer } from '../../../test/mount';

let restoreEvents = () => {};
beforeAll(() => {
  restoreEvents = deferSelectionChangeEvents();
});
afterAll(() => restoreEvents());

const noTokens: Tokenizer = () => Promise.resolve({ language: 'javascript', relevance: 0, tokens: [] });

const container = mountContainer();
let scripts: ReturnType<typeof fakeScriptSettingsRuntime>;

async function show(state: Partial<ScriptSettingsState> = {}) {
  scripts = fakeScriptSettingsRuntime(state);
  await act(() => render(<ImportExportTab scripts={scripts.runtime} tokenizer={noTokens} />, container()));
}

const byLabel = (label: string) => container().querySelector<HTMLButtonElement>(`[aria-label="${label}"]`);
const zone = () => container().querySelector<HTMLButtonElement>('.import-drop')!;
const chooser = () => container().querySelector<HTMLInputElement>('input[type=file]')!;
const jsFile = (name: string, text = 'return input;') => new File([text], name, { type: 'text/javascript' });

/** happy-dom's drag events carry no data; a browser's carry the dragged files under the type "Files". */
function drag(type: string, files: File[], relatedTarget: EventTarget | null = null) {
  const event = new MouseEvent(type, { bubbles: true, cancelable: true, relatedTarget });
  Object.defineProperty(event, 'dataTransfer', { value: { types: ['Files'], files, dropEffect: 'none' } });
  return act(() => {
    zone().dispatchEvent(event);
  }).then(() => event);
}

const row = (
  key: string,
  name: string,
  size: number,
  scriptId: string | null,
  error: string | null = null,
): ImportRow => ({
  key,
  name,
  size,
  scriptId,
  error,
});

describe('ImportExportTab', () => {
  it('switches between files and paste through the runtime, which keeps the mode', async () => {
    await show();
    const group = byLabel('Script import method')!;
    const options = [...group.querySelectorAll<HTMLButtonElement>('[role=radio]')];
    expect(options.map((o) => [o.textContent, o.getAttribute('aria-checked')])).toEqual([
      ['Files', 'true'],
      ['Paste', 'false'],
    ]);
    expect(zone().textContent).toContain('Drop JavaScript files here');
    await act(() => options[1]!.click());
    expect(scripts.fake.setImportMode).toHaveBeenCalledWith('paste');
    expect(zone()).toBeNull();
    expect(
      container().querySelector('[aria-label="Script Code"] .cm-content[aria-label="Script Code"]'),
    ).not.toBeNull();
  });

  it('imports what the chooser picked and clears the choice once the import is over', async () => {
    await show();
    expect([chooser().multiple, chooser().accept]).toEqual([true, '.js,text/javascript,application/javascript']);
    const open = vi.spyOn(chooser(), 'click').mockImplementation(() => undefined);
    zone().click();
    expect(open).toHaveBeenCalledTimes(1);

    let finish = () => {};
    scripts.fake.importFiles.mockImplementationOnce(() => new Promise<void>((resolve) => (finish = resolve)));
    const picked = new DataTransfer();
    picked.items.add(jsFile('a.js'));
    chooser().files = picked.files;
    chooser().dispatchEvent(new Event('change', { bubbles: true }));
    expect(scripts.fake.importFiles.mock.calls[0]![0].map((file) => file.name)).toEqual(['a.js']);
    expect(chooser().files).toHaveLength(1);
    await act(async () => finish());
    expect(chooser().files).toHaveLength(0);
  });

  it('highlights while files are dragged over it and imports what is dropped', async () => {
    await show();
    await drag('dragenter', []);
    const over = await drag('dragover', []);
    expect(over.defaultPrevented).toBe(true);
    expect(zone().classList.contains('import-drop-over')).toBe(true);
    await drag('dragleave', [], zone().querySelector('.import-drop-title'));
    expect(zone().classList.contains('import-drop-over')).toBe(true);
    await drag('dragleave', [], document.body);
    expect(zone().classList.contains('import-drop-over')).toBe(false);
    const files = [jsFile('a.js'), jsFile('b.txt')];
    await drag('dragover', files);
    const drop = await drag('drop', files);
    expect(drop.defaultPrevented).toBe(true);
    expect(scripts.fake.importFiles).toHaveBeenCalledWith(files);
    expect(zone().classList.contains('import-drop-over')).toBe(false);
  });

  it.each([
    ['an import runs', { importing: true }],
    ['another custom-script change runs', { customScriptsBusy: true }],
  ])('does nothing while %s', async (_case, state: Partial<ScriptSettingsState>) => {
    await show(state);
    const open = vi.spyOn(chooser(), 'click').mockImplementation(() => undefined);
    zone().click();
    const drop = await drag('drop', [jsFile('a.js')]);
    // The drop is still taken, or the web view would open the file in place of the pad.
    expect(drop.defaultPrevented).toBe(true);
    expect(open).not.toHaveBeenCalled();
    expect(scripts.fake.importFiles).not.toHaveBeenCalled();
  });

  it('lists added and failed files with their sizes, and deletes or dismisses them', async () => {
    await show({
      importRows: [
        row('k1', 'small', 1000, 'custom-1'),
        row('k2', 'medium', 1536, 'custom-2'),
        row('k3', 'empty', 20480, null, 'The file is empty.'),
      ],
    });
    const lines = [...container().querySelectorAll('.import-row')].map((li) => [
      li.querySelector('.import-row-name')?.textContent,
      li.querySelector('.import-row-error')?.textContent ?? null,
      li.querySelector('.import-row-size')?.textContent,
    ]);
    expect(lines).toEqual([
      ['small', null, '1000 B'],
      ['medium', null, '1.5 KB'],
      ['empty', 'Invalid script · The file is empty.', '20 KB'],
    ]);
    byLabel('Delete medium')!.click();
    byLabel('Dismiss empty')!.click();
    expect(byLabel('Delete empty')).toBeNull();
    expect(scripts.fake.removeCustomScript.mock.calls).toEqual([['custom-2']]);
    expect(scripts.fake.dismissImportRow.mock.calls).toEqual([['k3']]);
    await act(() => scripts.set({ customScriptsBusy: true }));
    expect([byLabel('Delete small')!.disabled, byLabel('Dismiss empty')!.disabled]).toEqual([true, true]);
  });

  it('edits the kept draft and adds it as a script', async () => {
    await show({ importMode: 'paste', pasteDraft: { name: 'Shout', code: 'return input;' } });
    const name = container().querySelector<HTMLInputElement>('input.import-name')!;
    expect([name.value, name.placeholder]).toEqual(['Shout', 'My custom script']);
    const editor = (label: string) =>
      EditorView.findFromDOM(container().querySelector<HTMLElement>(`.cm-content[aria-label="${label}"]`)!)!;
    expect(editor('Script Code').state.doc.toString()).toBe('return input;');

    await act(() => {
      name.value = 'Shout louder';
      name.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await act(() => {
      editor('Script Code').dispatch({ changes: { from: 0, insert: '// loud\n' }, userEvent: 'input.type' });
    });
    expect(scripts.runtime.getState().pasteDraft).toEqual({ name: 'Shout louder', code: '// loud\nreturn input;' });

    // The runtime resets the draft after a successful add; the editor follows.
    await act(() => scripts.set({ pasteDraft: { name: '', code: 'example' } }));
    expect([name.value, editor('Script Code').state.doc.toString()]).toEqual(['', 'example']);

    const sandbox = editor('Sandbox execution wrapper');
    expect([sandbox.state.readOnly, sandbox.state.doc.toString()]).toEqual([true, SANDBOX_WRAPPER]);

    const add = [...container().querySelectorAll('button')].find((b) => b.textContent === 'Add script')!;
    add.click();
    expect(scripts.fake.addPastedScript).toHaveBeenCalledTimes(1);
    await act(() => scripts.set({ customScriptsBusy: true }));
    expect(add.disabled).toBe(true);
  });
});
