// What the pad holds is what the clipboard gets: every copy path hands the X clipboard the
// tab's exact text, including the characters a web view likes to rewrite on the way out.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';
import { By, Key } from 'selenium-webdriver';
import { closePad, tempDataDir, waitFor } from './harness.mjs';
import { seededPad, workspaceRows } from './page_seed.mjs';

/** @import { Envelope, Pad, StoredTab } from './harness.mjs' */

const run = promisify(execFile);

/** @type {[name: string, text: string][]} */
const CASES = [
  ['a no-break space', 'a\u00a0b'],
  ['a narrow no-break space', 'a\u202fb'],
  ['a line separator', 'a\u2028b'],
  ['a paragraph separator', 'a\u2029b'],
  ['a lone CR', 'a\rb'],
  ['CR LF', 'a\r\nb'],
  ['tabs', '\ta\tb\t'],
  ['zero-width characters', 'a\u200bb\u200cc\u200dd\u2060e\ufefff'],
  ['a soft hyphen', 'a\u00adb'],
  ['spaces and line feeds at both ends', '  a  \n\n b \n'],
  ['text outside the BMP', 'a😀b'],
];

const hex = (/** @type {string} */ text) => Buffer.from(text, 'utf8').toString('hex');
const readClipboard = async () =>
  (await run('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'buffer' })).stdout;
const clearClipboard = () => run('sh', ['-c', 'printf cleared | xclip -i -selection clipboard >/dev/null 2>&1']);

describe('copying out of the pad', () => {
  /** @type {string} */
  let dataDir;
  /** @type {Pad} */
  let pad;
  before(async () => {
    dataDir = tempDataDir();
    const tabs = CASES.map(([name, document], i) => ({ id: `t${i}`, title: name, document, highlights: '[]' }));
    pad = await seededPad(dataDir, workspaceRows(tabs));
    await waitFor(() => pad.driver.executeScript('return document.querySelectorAll("[role=tab]").length'), {
      what: 'the tabs',
    });
  });
  after(async () => {
    await closePad(pad, dataDir);
  });

  /** Shows the tab and selects all of its text with the keyboard. @param {number} index */
  async function selectAllOf(index) {
    const { driver } = pad;
    await driver.executeScript('document.querySelector(`[data-tab-id="${arguments[0]}"]`).click()', `t${index}`);
    /** @type {unknown} */
    const selected = await waitFor(
      () => driver.executeScript(`return document.querySelector('[role=tab][aria-selected=true]')?.dataset.tabId`),
      { what: `tab ${index}` },
    );
    assert.equal(selected, `t${index}`);
    const content = await driver.findElement(By.css('.cm-content'));
    await content.click();
    await driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).perform();
  }

  /** @param {string} key */
  async function chord(key) {
    await clearClipboard();
    await pad.driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
    return waitFor(
      async () => {
        const read = await readClipboard();
        return read.toString('utf8') === 'cleared' ? null : read;
      },
      { what: `the clipboard after Ctrl+${key}` },
    );
  }

  test('Ctrl+C, Ctrl+X and the copy_text command hand over the exact text', async () => {
    /** @type {string[]} */
    const wrong = [];
    for (const [index, [name, text]] of CASES.entries()) {
      await selectAllOf(index);
      const copied = await chord('c');
      if (copied.toString('hex') !== hex(text))
        wrong.push(`Ctrl+C of ${name}: ${copied.toString('hex')}, not ${hex(text)}`);

      await clearClipboard();
      /** @type {unknown} */
      const answer = await pad.driver.executeAsyncScript(
        `const [text, done] = arguments;
         window.__zestTransport.invoke('copy_text', { text }).then(done, (error) => done(String(error)));`,
        text,
      );
      assert.deepEqual(answer, { ok: true });
      const commanded = await readClipboard();
      if (commanded.toString('hex') !== hex(text)) wrong.push(`copy_text of ${name}: ${commanded.toString('hex')}`);

      await selectAllOf(index);
      const cut = await chord('x');
      if (cut.toString('hex') !== hex(text)) wrong.push(`Ctrl+X of ${name}: ${cut.toString('hex')}, not ${hex(text)}`);
      const stored = async () => {
        /** @type {Envelope<{ workspace: { tabs: StoredTab[] } }>} */
        const answer = await pad.command('get_workspace', {});
        return answer.value?.workspace.tabs.find((tab) => tab.id === `t${index}`)?.document;
      };
      await waitFor(async () => (await stored()) === '', { what: `the cut of ${name} to be saved` }).catch(async () => {
        wrong.push(`Ctrl+X of ${name} left ${JSON.stringify(await stored())}`);
      });
    }
    assert.deepEqual(wrong, []);
  });
});
