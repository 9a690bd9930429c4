// Drives the real pad: the built binary, started by WebKitWebDriver in automation mode, under
// the X display and session bus that `make e2e` provides (xvfb-run + dbus-run-session).
import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before } from 'node:test';
import { Builder } from 'selenium-webdriver';

const run = promisify(execFile);
const here = path.dirname(new URL(import.meta.url).pathname);
export const binary = process.env.ZEST_BINARY ?? path.resolve(here, '../../build/zest');

export function tempDataDir() {
  return mkdtempSync(path.join(tmpdir(), 'zest-e2e-'));
}

export function removeDir(dir) {
  rmSync(dir, { recursive: true, force: true });
}

export async function waitFor(check, { timeout = 10000, interval = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${String(last)})`);
    await new Promise((r) => setTimeout(r, interval));
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function portOpen(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.on('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.on('error', () => resolve(false));
  });
}

/**
 * Starts a pad on `dataDir` through WebKitWebDriver and waits until its page has loaded and
 * the bridge is listening. `args` are extra command-line arguments of the pad, `env` extra
 * environment variables.
 */
export async function startPad(dataDir, { args = [], env = {} } = {}) {
  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, ...env, ZEST_DATA_DIR: dataDir },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let driverErrors = '';
  driverProcess.stderr.on('data', (chunk) => {
    driverErrors += chunk;
  });
  await waitFor(() => portOpen(port), { what: `WebKitWebDriver on port ${port}` });

  let driver;
  try {
    driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        // The pad reports this name when the automation session starts.
        browserName: 'Zest',
        'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] },
      })
      .build();
  } catch (error) {
    driverProcess.kill('SIGTERM');
    throw error;
  }
  const pad = {
    driver,
    dataDir,
    get driverErrors() {
      return driverErrors;
    },
    /** Event names the page received, in order. */
    events: () => driver.executeScript('return (window.__zest && window.__zest.log) || []'),
    /** Posts a command to the core as JSON text, bypassing the page's checks; resolves with the raw envelope. */
    command: (cmd, args) =>
      driver.executeAsyncScript(
        `const [cmd, args, done] = arguments;
         window.webkit.messageHandlers.zest.postMessage({ key: window.__zestBridgeKey, body: JSON.stringify({ cmd, args }) })
           .then((text) => done(JSON.parse(text)), (error) => done({ transportError: String(error) }));`,
        cmd,
        args,
      ),
    async quit() {
      try {
        await driver.quit();
      } catch {
        /* the pad may have left already */
      }
      driverProcess.kill('SIGTERM');
    },
    async stopDriver() {
      driverProcess.kill('SIGTERM');
    },
  };
  try {
    await waitFor(async () => (await pad.events()).includes('pad-opened'), { what: 'the first pad-opened' });
  } catch (error) {
    await pad.quit();
    throw error;
  }
  return pad;
}

/**
 * One pad for every test of the calling describe block: started before the first test and
 * waited on until the script `ready` answers true, gone after the last. The pad is
 * `suite.pad` once the block's tests run.
 */
export function sharedPad(ready = 'return !!document.querySelector(".cm-content")') {
  const suite = { pad: null, dataDir: null };
  before(async () => {
    suite.dataDir = tempDataDir();
    suite.pad = await startPad(suite.dataDir);
    await waitFor(() => suite.pad.driver.executeScript(ready), { what: `the pad to answer ${ready}` });
  });
  after(async () => {
    await suite.pad?.quit();
    removeDir(suite.dataDir);
  });
  return suite;
}

/** Runs the pad binary as a later launch would, and waits for it to exit. */
export async function launch(dataDir, args = []) {
  return new Promise((resolve) => {
    const child = spawn(binary, args, {
      env: { ...process.env, ZEST_DATA_DIR: dataDir },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (c) => {
      stdout += c;
    });
    child.stderr.on('data', (c) => {
      stderr += c;
    });
    child.on('exit', (code) => resolve({ code, stdout, stderr }));
  });
}

export async function visibleWindows() {
  try {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', '^Zest$']);
    return stdout.split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

export async function windowGeometry(id) {
  const { stdout } = await run('xdotool', ['getwindowgeometry', '--shell', id]);
  return Object.fromEntries(
    stdout
      .trim()
      .split('\n')
      .map((line) => line.split('='))
      .map(([k, v]) => [k, Number(v)]),
  );
}

export async function xdotool(...args) {
  return run('xdotool', args);
}

const MENU_PATH = '/org/ayatana/NotificationItem/zest/Menu';

async function gdbus(...args) {
  const { stdout } = await run('gdbus', ['call', '--session', ...args]);
  return stdout;
}

/** Clicks a tray menu item by its label, as a tray host would, over the session bus. */
export async function clickTrayItem(label) {
  const names =
    (
      await gdbus(
        '--dest',
        'org.freedesktop.DBus',
        '--object-path',
        '/org/freedesktop/DBus',
        '--method',
        'org.freedesktop.DBus.ListNames',
      )
    ).match(/':1\.\d+'/g) ?? [];
  for (const quoted of names) {
    const name = quoted.slice(1, -1);
    let layout;
    try {
      layout = await gdbus(
        '--dest',
        name,
        '--object-path',
        MENU_PATH,
        '--method',
        'com.canonical.dbusmenu.GetLayout',
        '--',
        '0',
        '-1',
        '[]',
      );
    } catch {
      continue;
    }
    const item = new RegExp(`\\((\\d+), \\{[^}]*'label': <'${label}'>`).exec(layout);
    if (!item) throw new Error(`tray menu has no "${label}": ${layout}`);
    await gdbus(
      '--dest',
      name,
      '--object-path',
      MENU_PATH,
      '--method',
      'com.canonical.dbusmenu.Event',
      '--',
      item[1],
      'clicked',
      '<0>',
      '0',
    );
    return;
  }
  throw new Error('no tray menu on the session bus');
}
