import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readdirSync, readFileSync, realpathSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { binary, closePad, removeDir, startPad, tempDataDir, visibleWindows, waitFor } from './harness.mjs';

/** @import { WebDriver } from 'selenium-webdriver' */
/** @import { Envelope, Pad, StoredTab } from './harness.mjs' */

const RECOVERED = 'Zest recovered from a problem and reloaded your tabs.';

const run = promisify(execFile);
const GAVE_UP = /^zest: .*crashed 3 times within a minute.*$/gm;

/**
 * @param {WebDriver} driver
 * @returns {Promise<string[]>}
 */
const tabTitles = (driver) =>
  driver.executeScript('return [...document.querySelectorAll("[role=tab]")].map((t) => t.title)');
/** @param {Pad} pad */
const tabTexts = async (pad) => {
  /** @type {Envelope<{ workspace?: { tabs: StoredTab[] } }>} */
  const answer = await pad.command('get_workspace', {});
  return answer.value?.workspace?.tabs.map((t) => t.document) ?? [];
};

/**
 * @param {WebDriver} driver
 * @param {string} text
 */
async function typeInEditor(driver, text) {
  const content = await driver.findElement(By.css('.cm-content'));
  await content.click();
  await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
  await content.sendKeys(text);
}

/** Processes by pid: their parent and their short name, read from /proc. */
function processTable() {
  /** @type {Map<number, { name: string, ppid: number }>} */
  const table = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      table.set(Number(entry), { name, ppid });
    } catch {
      // Gone while we looked.
    }
  }
  return table;
}

/**
 * The pad on `dataDir` (other pads may run beside it), and the web processes it started.
 * @param {string} dataDir
 */
function padProcesses(dataDir) {
  const table = processTable();
  const ours = realpathSync(binary);
  /** @type {number | null} */
  let pad = null;
  for (const pid of table.keys()) {
    try {
      if (realpathSync(`/proc/${pid}/exe`) !== ours) continue;
      const environ = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      if (environ.includes(`ZEST_DATA_DIR=${dataDir}`)) pad = pid;
    } catch {
      // Not ours to read, or gone.
    }
  }
  const web = [...table].filter(([, p]) => p.ppid === pad && p.name.startsWith('WebKitWebProces')).map(([pid]) => pid);
  return { pad, web };
}

/** @param {string} dataDir */
function killWebProcess(dataDir) {
  const { pad, web } = padProcesses(dataDir);
  assert.ok(pad, 'the pad process');
  assert.ok(web.length > 0, 'the pad has a web process');
  for (const pid of web) process.kill(pid, 'SIGKILL');
  return { pad, web };
}

const alive = (/** @type {number | null} */ pid) => {
  if (pid === null) return false;
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

/**
 * The tabs' texts as stored in zest.db, in order, read beside the running pad.
 * @param {string} dataDir
 */
async function storedTexts(dataDir) {
  const { stdout } = await run('sqlite3', [
    path.join(dataDir, 'zest.db'),
    'SELECT document FROM workspace_tabs ORDER BY position',
  ]);
  return stdout.trimEnd().split('\n');
}

/**
 * A web process of the pad other than those in `gone`, once there is one.
 * @param {string} dataDir
 * @param {number[]} gone
 */
const newWebProcess = (dataDir, gone) => padProcesses(dataDir).web.find((pid) => !gone.includes(pid));

// WebKitWebDriver ends its session when the page's process dies ("session deleted because of
// page crash"), so what follows a crash is watched from outside: the processes, the window,
// zest.db and the pad's standard error.
describe('a web process that dies', () => {
  test('is replaced with the page reloaded and nothing lost, and the pad gives up after three crashes in a minute', async () => {
    const dataDir = tempDataDir();
    /** @type {Pad | undefined} */
    let started;
    try {
      const pad = (started = await startPad(dataDir));
      const { driver } = pad;
      await waitFor(() => driver.executeScript('return !!document.querySelector(".cm-content")'), {
        what: 'the editor',
      });
      await typeInEditor(driver, 'written before the crash');
      await (await driver.findElement(By.css('[aria-label="New tab"]'))).click();
      await waitFor(async () => (await tabTitles(driver)).length === 2, { what: 'a second tab' });
      await typeInEditor(driver, 'second tab ✓');
      const saved = ['written before the crash', 'second tab ✓'];
      await waitFor(async () => (await tabTexts(pad)).join('|') === saved.join('|'), { what: 'both tabs to be saved' });

      // Commands still under way when the page dies answer into nothing: the core must neither
      // crash nor wait for that page.
      await driver.executeScript(`
        const post = (body) => window.__zestTransport.invoke(body.cmd, body.args).catch(() => {});
        for (let i = 0; i < 300; i++) post({ cmd: 'get_workspace', args: {} });
        post({ cmd: 'copy_text', args: { text: 'x'.repeat(200000) } });`);
      let killed = killWebProcess(dataDir).web;
      const killedAt = Date.now();
      await waitFor(() => newWebProcess(dataDir, killed), { timeout: 3000, interval: 50, what: 'a new web process' });
      assert.ok(Date.now() - killedAt <= 3000);
      const { pad: padPid } = padProcesses(dataDir);
      assert.ok(alive(padPid), 'the pad process lives on');
      assert.equal((await visibleWindows()).length, 1, 'the window stays');
      // The new page loads the tabs as saved, and does not write over them.
      await new Promise((r) => setTimeout(r, 1000));
      assert.deepEqual(await storedTexts(dataDir), saved);

      // A second crash within the minute is recovered too; the third stops the reloading. Each
      // kill waits a moment after the new process appears: WebKit aborts the whole program when
      // a web process dies before it has finished its start-up handshake, a crash no page can
      // cause.
      killed = [...killed, ...killWebProcess(dataDir).web];
      await waitFor(() => newWebProcess(dataDir, killed), {
        timeout: 3000,
        interval: 50,
        what: 'a second new web process',
      });
      assert.equal((pad.driverErrors.match(GAVE_UP) ?? []).length, 0);
      await new Promise((r) => setTimeout(r, 1000));
      killed = [...killed, ...killWebProcess(dataDir).web];
      await waitFor(() => (pad.driverErrors.match(GAVE_UP) ?? []).length === 1, {
        what: 'the pad to say it gave up',
        timeout: 5000,
      });
      await new Promise((r) => setTimeout(r, 1500));
      assert.equal(newWebProcess(dataDir, killed), undefined, 'no new web process after the third crash');
      assert.ok(alive(padPid), 'the pad process lives on');
      assert.equal((await visibleWindows()).length, 1, 'the window stays');
      assert.equal((pad.driverErrors.match(GAVE_UP) ?? []).length, 1);
      assert.deepEqual(await storedTexts(dataDir), saved);
    } finally {
      // The driver's session is gone with the page: end the pad directly.
      const { pad: padPid } = padProcesses(dataDir);
      if (padPid) process.kill(padPid, 'SIGKILL');
      await started?.stopDriver();
      removeDir(dataDir);
    }
  });
});

// The page's half of a recovery, which the driver can watch: the load the host makes after a
// crash (the address it uses, driven here by hand) shows every tab and says so once.
describe('the recovery load', () => {
  test('shows the tabs as saved and the notice, once', async () => {
    const dataDir = tempDataDir();
    /** @type {Pad | undefined} */
    let started;
    try {
      const pad = (started = await startPad(dataDir));
      const { driver } = pad;
      await waitFor(() => driver.executeScript('return !!document.querySelector(".cm-content")'), {
        what: 'the editor',
      });
      await typeInEditor(driver, 'kept across the reload');
      await waitFor(async () => (await tabTexts(pad)).join() === 'kept across the reload', {
        what: 'the tab to be saved',
      });
      /** @returns {Promise<boolean>} */
      const notice = () => driver.executeScript('return document.body.innerText.includes(arguments[0])', RECOVERED);
      assert.equal(await notice(), false);

      await driver.get('zest://app/index.html?recovered=1');
      await waitFor(
        async () =>
          (await notice()) &&
          (await driver.executeScript('return document.querySelector(".cm-content")?.textContent')) ===
            'kept across the reload',
        { what: 'the tab and the notice' },
      );
      assert.equal(await driver.getCurrentUrl(), 'zest://app/index.html');

      await driver.navigate().refresh();
      await waitFor(() => driver.executeScript('return !!document.querySelector(".cm-content")'), {
        what: 'the editor again',
      });
      await new Promise((r) => setTimeout(r, 500));
      assert.equal(await notice(), false, 'a later reload says nothing');
    } finally {
      await closePad(started, dataDir);
    }
  });
});
