import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';
import {
  clickTrayItem,
  closePad,
  launch,
  removeDir,
  startPad,
  tempDataDir,
  visibleWindows,
  waitFor,
  windowGeometry,
  xdotool,
} from './harness.mjs';

/** @import { WebDriver, WebElement } from 'selenium-webdriver' */
/** @import { Envelope, Pad } from './harness.mjs' */

const run = promisify(execFile);

/**
 * The page's inner size.
 * @param {WebDriver} driver
 * @returns {Promise<number[]>}
 */
const viewport = (driver) => driver.executeScript('return [innerWidth, innerHeight]');

/**
 * @param {string} text
 * @returns {unknown}
 */
const parseJson = (text) => JSON.parse(text);

/**
 * A bridge answer the page received as text.
 * @param {string | undefined} text
 */
const parsed = (text) => /** @type {Envelope | null} */ (parseJson(text ?? 'null'));

describe('a running pad', () => {
  /** @type {string} */
  let dataDir;
  /** @type {Pad} */
  let pad;
  before(async () => {
    dataDir = tempDataDir();
    pad = await startPad(dataDir);
  });
  after(async () => {
    await closePad(pad, dataDir);
  });

  test('shows after the first page load', async () => {
    assert.equal((await visibleWindows()).length, 1);
    assert.equal(await pad.driver.getTitle(), 'Zest');
    assert.deepEqual(await pad.events(), ['pad-opened']);
  });

  test('round-trips a workspace through the real bridge', async () => {
    const workspace = {
      tabs: [
        {
          id: 'a',
          title: 'First',
          document: 'héllo ✓ 😀 \u2028 </script>',
          highlights: [{ from: 0, to: 5, className: 'cm-hljs-string' }],
        },
        { id: 'b', title: 'Second', document: '', highlights: [] },
      ],
      activeTabId: 'b',
    };
    assert.deepEqual(await pad.command('set_workspace', { workspace }), { ok: true, value: { ok: true } });
    assert.deepEqual(await pad.command('get_workspace', {}), { ok: true, value: { ok: true, workspace } });
  });

  test('round-trips large tabs sent by the page as a frame', async () => {
    // Long enough that the frame goes in parts, cut around multi-byte characters.
    const text = (/** @type {string} */ seed, length = 300_000) => seed.repeat(Math.ceil(length / seed.length));
    const broken = { id: 'b', title: 'Broken', document: `${text('x')}\ud800`, highlights: [] };
    const workspace = {
      tabs: [
        {
          id: 'a',
          title: 'Big',
          document: text('héllo ✓ 😀 \u2028 </script>\n', 1_500_000),
          highlights: [{ from: 0, to: 5, className: 'cm-hljs-string' }],
        },
        broken,
      ],
      activeTabId: 'a',
    };
    /** @type {unknown} */
    const answer = await pad.driver.executeAsyncScript(
      `const [workspace, done] = arguments;
       window.__zestTransport.invoke('set_workspace', { workspace }).then(done, (error) => done({ rejected: String(error) }));`,
      workspace,
    );
    assert.deepEqual(answer, { ok: true });
    // A lone surrogate has no UTF-8 form: it is stored as U+FFFD rather than failing the save.
    broken.document = broken.document.replace('\ud800', '\ufffd');
    assert.deepEqual(await pad.command('get_workspace', {}), { ok: true, value: { ok: true, workspace } });
  });

  test('answers bad calls without harm', async () => {
    /** @type {[cmd: string, args: unknown, check: (answer: Envelope) => boolean][]} */
    const cases = [
      [
        'set_workspace',
        {},
        (a) => !a.ok && (a.error ?? '').includes('"workspace"') && (a.error ?? '').includes('"set_workspace"'),
      ],
      [
        'set_workspace',
        {
          workspace: {
            tabs: [{ id: 'a', title: '', document: '', highlights: [{ from: 1.5, to: 2, className: 'x' }] }],
            activeTabId: 'a',
          },
        },
        (a) => !a.ok && (a.error ?? '').includes('"workspace"'),
      ],
      [
        'set_workspace',
        { workspace: { tabs: [], activeTabId: 'a' } },
        (a) => a.ok && a.value?.ok === false && (a.value.error ?? '').startsWith('Invalid workspace'),
      ],
      [
        'set_notes',
        { notes: 5 },
        (a) => a.ok && a.value?.ok === false && (a.value.error ?? '').startsWith('Invalid notes'),
      ],
      [
        'copy_text',
        { text: 7 },
        (a) => !a.ok && (a.error ?? '').includes('"text"') && (a.error ?? '').includes('"copy_text"'),
      ],
      ['no_such_command', {}, (a) => !a.ok && (a.error ?? '').includes('no_such_command')],
    ];
    for (const [cmd, args, check] of cases) {
      const answer = await pad.command(cmd, args);
      assert.ok(check(answer), `${cmd} ${JSON.stringify(args)} answered ${JSON.stringify(answer)}`);
    }
    // Frames: a broken one is answered; a request without the frame's content type (a form
    // could send that) or a GET never reaches the command table.
    /** @type {string[]} */
    const frames = await pad.driver.executeAsyncScript(
      `const done = arguments[0];
       const send = (init) => fetch('zest://app/bridge', init).then((r) => r.text(), (e) => 'refused: ' + e.name);
       const frame = { method: 'POST', headers: { 'Content-Type': 'application/x-zest-command-frame', 'X-Zest-Key': window.__zestBridgeKey } };
       Promise.all([
         send({ ...frame, body: '{"cmd":"get_notes","texts":[["/x",5]]}\\nabc' }),
         send({ method: 'POST', headers: { 'Content-Type': 'text/plain' }, body: '{"cmd":"get_notes"}\\n' }),
         send({ method: 'GET' }),
       ]).then(done);`,
    );
    assert.match(parsed(frames[0])?.error ?? '', /malformed command frame/);
    assert.match(frames[1] ?? '', /^refused/);
    assert.match(frames[2] ?? '', /^refused/);
    // Parts: joined in index order whatever order they come in, the answer with the last one
    // in; a part with a bad label or one sent twice is refused.
    /** @type {string[]} */
    const parts = await pad.driver.executeAsyncScript(
      `const done = arguments[0];
       const part = (label, body) => fetch('zest://app/bridge', { method: 'POST', body,
         headers: { 'Content-Type': 'application/x-zest-command-frame', 'X-Zest-Key': window.__zestBridgeKey, 'X-Zest-Frame-Part': label } })
         .then((r) => r.text(), (e) => 'refused: ' + e.name);
       (async () => [
         await part('by-hand 1 2', 'es"}\\n'),
         await part('by-hand 0 2', '{"cmd":"get_not'),
         await part('twice 0 2', '{"cmd":'),
         await part('twice 0 2', '{"cmd":'),
         await part('bad/label 0 2', '{"cmd":'),
         await part('short 2 2', '{"cmd":'),
       ])().then(done);`,
    );
    assert.equal(parts[0], '');
    assert.equal(parsed(parts[1])?.ok, true);
    assert.equal(parts[2], '');
    assert.match(parts[3] ?? '', /^refused/);
    assert.match(parts[4] ?? '', /^refused/);
    assert.match(parts[5] ?? '', /^refused/);
    // Still alive and still answering.
    assert.equal((await pad.command('get_notes', {})).ok, true);
  });

  test('copies text to the system clipboard', async () => {
    const text = 'zest-clip-✓-123';
    assert.deepEqual(await pad.command('copy_text', { text }), { ok: true, value: { ok: true } });
    const { stdout: read } = await run('xclip', ['-o', '-selection', 'clipboard']);
    assert.equal(read, text);
  });

  test('a second launch toggles the pad, and the close button hides it', async () => {
    await pad.driver.executeScript('document.querySelector(".pad-editor")?.focus()');
    assert.equal((await launch(dataDir)).code, 0);
    await waitFor(async () => (await visibleWindows()).length === 0, { what: 'the pad to hide' });

    assert.equal((await launch(dataDir)).code, 0);
    await waitFor(async () => (await visibleWindows()).length === 1, { what: 'the pad to show' });
    await waitFor(async () => (await pad.events()).filter((e) => e === 'pad-opened').length === 2, {
      what: 'a second pad-opened',
    });

    await pad.driver.executeScript(`document.querySelector('[aria-label="Close (hides to hotkey)"]').click()`);
    await waitFor(async () => (await visibleWindows()).length === 0, { what: 'close to hide the pad' });
    assert.equal((await pad.command('get_notes', {})).ok, true, 'the process keeps running');

    assert.equal((await launch(dataDir, ['--action'])).code, 0);
    assert.equal((await visibleWindows()).length, 0, 'a launch with "--action" and no value does nothing');
    assert.equal((await launch(dataDir, ['--action', 'toggle'])).code, 0);
    await waitFor(async () => (await visibleWindows()).length === 1, { what: 'the pad to show again' });
  });
});

describe('summoning the pad', () => {
  test('leaves the library open with its search, and the editor pane focused', async () => {
    const dataDir = tempDataDir();
    const pad = await startPad(dataDir);
    /**
     * @param {string} script
     * @param {...unknown} args
     * @returns {Promise<unknown>}
     */
    const page = (script, ...args) => pad.driver.executeScript(script, ...args);
    const summon = async (/** @type {number} */ count) => {
      assert.equal((await launch(dataDir)).code, 0);
      await waitFor(async () => (await visibleWindows()).length === 0, { what: 'the pad to hide' });
      assert.equal((await launch(dataDir)).code, 0);
      await waitFor(async () => (await pad.events()).filter((e) => e === 'pad-opened').length === count, {
        what: `pad-opened number ${count}`,
      });
    };
    try {
      await waitFor(() => page('return !!document.querySelector(".cm-content")'), { what: 'the editor' });
      await page(`document.querySelector('[aria-label="Show editor actions"]')?.click();
                  document.querySelector('[aria-label="Library"]').click();`);
      const search = await waitFor(
        () =>
          /** @type {Promise<WebElement | null>} */ (
            page('return document.querySelector(".library input[type=search]")')
          ),
        { what: 'the library search' },
      );
      await search.sendKeys('needle');
      await summon(2);
      await waitFor(() => page('return !!document.querySelector(".library")'), { what: 'the library after summoning' });
      assert.equal(await page('return document.querySelector(".library input[type=search]").value'), 'needle');

      await page(`document.querySelector('[aria-label="Library"]').click()`);
      await waitFor(() => page('return !!document.querySelector(".cm-content")'), { what: 'the editor again' });
      await page('document.activeElement?.blur()');
      await summon(3);
      await waitFor(() => page('return document.querySelector(".cm-content").contains(document.activeElement)'), {
        what: 'the editor to take the focus',
      });
    } finally {
      await pad.quit();
      removeDir(dataDir);
    }
  });
});

describe('pad actions from the command line', () => {
  test('--action pinned, then a second launch with transparent, reach the page in order', async () => {
    const dataDir = tempDataDir();
    const pad = await startPad(dataDir, { args: ['--action', 'pinned'] });
    try {
      assert.equal((await launch(dataDir, ['--action', 'transparent'])).code, 0);
      await waitFor(async () => (await pad.events()).length === 3, { what: 'three events' });
      assert.deepEqual(await pad.events(), ['pad-opened', 'toggle-pinned', 'toggle-transparent']);
      assert.equal(
        await pad.driver.executeScript('return document.documentElement.classList.contains("is-transparent")'),
        true,
      );
    } finally {
      await pad.quit();
      removeDir(dataDir);
    }
  });
});

describe('window size', () => {
  test('persists across a quit from the tray and a restart', async () => {
    const dataDir = tempDataDir();
    try {
      const first = await startPad(dataDir);
      const [id] = await visibleWindows();
      assert.ok(id, 'the pad shows a window');
      assert.deepEqual(await windowGeometry(id).then((g) => [g.WIDTH, g.HEIGHT]), [800, 600]);
      await xdotool('windowsize', id, '900', '700');
      await waitFor(async () => (await viewport(first.driver)).join() === '900,700', {
        what: 'the resize to reach the page',
      });
      await clickTrayItem('Quit');
      await waitFor(async () => (await visibleWindows()).length === 0, { what: 'the pad to quit' });
      await first.quit();

      const second = await startPad(dataDir);
      try {
        assert.deepEqual(await viewport(second.driver), [900, 700]);
      } finally {
        await second.quit();
      }
    } finally {
      removeDir(dataDir);
    }
  });
});
