// The pad's life as the desktop sees it: closing, quitting and logging out never lose what
// was typed, never freeze on a busy database, and never remember a maximized size.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { promisify } from 'node:util';
import { By, Key } from 'selenium-webdriver';
import {
  binary,
  clickTrayItem,
  closePad,
  removeDir,
  startPad,
  tempDataDir,
  visibleWindows,
  waitFor,
  windowGeometry,
  xdotool,
} from './harness.mjs';

/** @import { WebDriver } from 'selenium-webdriver' */
/** @import { Envelope, Pad } from './harness.mjs' */

const run = promisify(execFile);
const sleep = (/** @type {number} */ ms) => new Promise((r) => setTimeout(r, ms));

/**
 * @param {string} dataDir
 * @param {string} query
 */
const sql = async (dataDir, query) => (await run('sqlite3', [path.join(dataDir, 'zest.db'), query])).stdout.trim();

/**
 * The pad processes running on this data folder (the one WebKitWebDriver started).
 * @param {string} dataDir
 */
function padPids(dataDir) {
  /** @type {number[]} */
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const cmd = readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0');
      const env = readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      if (cmd[0] === binary && env.includes(`ZEST_DATA_DIR=${dataDir}`)) pids.push(Number(entry));
    } catch {
      // gone, or not ours to read
    }
  }
  return pids;
}

const alive = (/** @type {number} */ pid) => {
  try {
    // A zombie has ended: the harness's driver may not have reaped it yet.
    return !readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]?.startsWith('Z');
  } catch {
    return false;
  }
};

/**
 * Types into the editor the way a paste does: one insertion of the whole text.
 * @param {WebDriver} driver
 * @param {string} text
 */
async function paste(driver, text) {
  await run('sh', ['-c', 'printf %s "$1" | xclip -i -selection clipboard >/dev/null 2>&1', 'sh', text]);
  const content = await driver.findElement(By.css('.cm-content'));
  await content.click();
  await driver.actions().keyDown(Key.CONTROL).sendKeys('v').keyUp(Key.CONTROL).perform();
}

/**
 * @param {WebDriver} driver
 * @param {string} text
 * @returns {Promise<boolean>}
 */
const editorHas = (driver, text) =>
  driver.executeScript('return document.querySelector(".cm-content").textContent.includes(arguments[0])', text);

/**
 * Another program's write lock on zest.db, held until release().
 * @param {string} dataDir
 */
function lockDatabase(dataDir) {
  const db = path.join(dataDir, 'zest.db');
  const holder = spawn('sqlite3', [db], { stdio: ['pipe', 'ignore', 'inherit'] });
  holder.stdin.write('BEGIN EXCLUSIVE;\n');
  // The sqlite3 shell waits for no lock by default, so a write of ours fails while it is held.
  const locked = waitFor(
    async () => {
      try {
        await run('sqlite3', [db, 'BEGIN IMMEDIATE; ROLLBACK;']);
        return false;
      } catch {
        return true;
      }
    },
    { what: 'the other program to hold the database' },
  );
  return {
    locked,
    release() {
      holder.stdin.end('ROLLBACK;\n');
      return new Promise((resolve) => {
        holder.on('exit', resolve);
      });
    },
  };
}

describe('closing and quitting', () => {
  test('the close button hides the pad at once while another program holds the database', async () => {
    const dataDir = tempDataDir();
    const pad = await startPad(dataDir);
    const lock = lockDatabase(dataDir);
    try {
      await lock.locked;
      assert.equal((await visibleWindows()).length, 1);
      // A script click: WebDriver's own waits for the next paint of a window that is gone.
      await pad.driver.executeScript('document.querySelector(\'[aria-label="Close (hides to hotkey)"]\').click()');
      const clicked = Date.now();
      await waitFor(async () => (await visibleWindows()).length === 0, {
        timeout: 5000,
        interval: 10,
        what: 'the pad to hide',
      });
      const took = Date.now() - clicked;
      assert.ok(took < 300, `the pad took ${took} ms to hide`);
    } finally {
      await lock.release();
      await pad.quit();
      removeDir(dataDir);
    }
  });

  // Text pasted a moment before the pad is told to leave is in the database after it has gone.
  for (const how of /** @type {const} */ (['tray Quit', 'quit hotkey', 'SIGTERM', 'SIGHUP'])) {
    test(`${how} keeps text pasted 0.1 s before`, async () => {
      const dataDir = tempDataDir();
      const pad = await startPad(dataDir);
      try {
        const [pid] = padPids(dataDir);
        assert.ok(pid, 'the pad process was not found');
        if (how === 'quit hotkey') {
          await waitFor(
            async () => {
              /** @type {Envelope<{ registrations: Partial<Record<string, { active: boolean }>> }>} */
              const { value } = await pad.command('get_hotkey_snapshot', {});
              return value?.registrations.toggle?.active;
            },
            { what: 'the hotkeys to be registered' },
          );
        }
        const text = `kept-${how.replace(/\W/g, '')}-${Date.now()}`;
        await paste(pad.driver, text);
        await waitFor(() => editorHas(pad.driver, text), { what: 'the paste to land' });
        await sleep(100);
        if (how === 'tray Quit') await clickTrayItem('Quit');
        else if (how === 'quit hotkey') await xdotool('key', 'ctrl+shift+q');
        else process.kill(pid, how);

        await waitFor(() => !alive(pid), { timeout: 8000, what: 'the pad to exit' });
        const stored = await sql(dataDir, 'SELECT document FROM workspace_tabs');
        assert.ok(stored.includes(text), `the database holds ${JSON.stringify(stored)}`);
      } finally {
        await pad.quit();
        removeDir(dataDir);
      }
    });
  }
});

describe('window operations from the page', () => {
  test('an unknown operation or a wrong argument is refused, naming the fault briefly', async () => {
    const dataDir = tempDataDir();
    const pad = await startPad(dataDir);
    try {
      /**
       * @param {string} op
       * @param {unknown} args
       * @returns {Promise<string>}
       */
      const refusal = (op, args) =>
        pad.driver.executeAsyncScript(
          `const [op, args, done] = arguments;
           window.__zestTransport.host(op, args).then(() => done('ok'), (e) => done(String(e && e.message || e)));`,
          op,
          args,
        );
      assert.match(await refusal('sideways', {}), /^Invalid window operation: unknown operation "sideways"$/);
      assert.match(
        await refusal('setAlwaysOnTop', { value: 'yes' }),
        /^Invalid window operation: setAlwaysOnTop needs a boolean/,
      );
      const long = await refusal('x'.repeat(1 << 20), {});
      assert.ok(long.length < 200, `the refusal is ${long.length} characters long`);
      assert.equal(await refusal('setAlwaysOnTop', { value: false }), 'ok');
    } finally {
      await pad.quit();
      removeDir(dataDir);
    }
  });
});

describe('the remembered size', () => {
  test('maximizing, then quitting from the tray, brings back the size from before the maximize', async () => {
    const dataDir = tempDataDir();
    // Maximizing is a window manager's job; plain Xvfb has none.
    const manager = spawn('openbox', ['--sm-disable'], { stdio: 'ignore' });
    /** @type {Pad | undefined} */
    let pad;
    try {
      await waitFor(
        async () => {
          try {
            return (await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'])).stdout.includes('window id');
          } catch {
            return false;
          }
        },
        { what: 'the window manager' },
      );
      pad = await startPad(dataDir);
      const [id] = await visibleWindows();
      assert.ok(id, 'the pad shows a window');
      await xdotool('windowsize', '--sync', id, '900', '700');
      await waitFor(async () => (await windowGeometry(id)).WIDTH === 900, { what: 'the resize' });
      await pad.driver.executeScript('return window.__zestTransport.host("toggleMaximize")');
      await waitFor(async () => ((await windowGeometry(id)).WIDTH ?? 0) > 900, { what: 'the pad to maximize' });
      const [pid] = padPids(dataDir);
      assert.ok(pid, 'the pad process');
      await clickTrayItem('Quit');
      await waitFor(() => !alive(pid), { timeout: 8000, what: 'the pad to exit' });
      await pad.quit();

      pad = await startPad(dataDir);
      const [again] = await visibleWindows();
      assert.ok(again, 'the pad shows a window again');
      const size = await windowGeometry(again);
      assert.deepEqual([size.WIDTH, size.HEIGHT], [900, 700]);
      assert.equal(
        await sql(dataDir, "SELECT value_json FROM app_state WHERE key = 'windowSize'"),
        '{"height":700,"width":900}',
      );
    } finally {
      await closePad(pad, dataDir);
      manager.kill('SIGTERM');
    }
  });
});
