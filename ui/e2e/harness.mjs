// Drives the real pad: the built binary, started by WebKitWebDriver in automation mode, under
// the X display and session bus that `make e2e` provides (xvfb-run + dbus-run-session), or on a
// session bus and keyring of its own (startPad's ownKeyring).
import { spawn, execFile } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before } from 'node:test';
import { Builder } from 'selenium-webdriver';

/**
 * The raw envelope the core answers a command with; `T` is what the caller expects inside.
 * @template {Answer} [T=Answer]
 * @typedef {{ ok: boolean, value?: T, error?: string, transportError?: string }} Envelope
 */

/**
 * A command's own answer inside the envelope; its other fields depend on the command.
 * @typedef {{ ok?: boolean, error?: string } & Record<string, unknown>} Answer
 */

/**
 * A tab as the core stores and answers it.
 * @typedef {{ id: string, title: string, document: string, highlights: { from: number, to: number, className: string }[] }} StoredTab
 */

/**
 * What the page's sandbox client resolves a run with (the tests add `ms` where they time it).
 * @typedef {{ ok: boolean, text?: string, error?: string, ms?: number }} RunOutcome
 */

/**
 * A running pad and the WebKitWebDriver session on it.
 * @typedef {object} Pad
 * @property {import('selenium-webdriver').WebDriver} driver
 * @property {string} dataDir
 * @property {string | undefined} bus the address of the pad's own session bus (ownKeyring), where
 *   its keyring is; undefined when it shares the suite's
 * @property {string} driverErrors what WebKitWebDriver wrote to its standard error so far
 * @property {() => Promise<string[]>} events event names the page received, in order
 * @property {<T extends Answer = Answer>(cmd: string, args: unknown) => Promise<Envelope<T>>} command posts a command to the core
 *   as JSON text, bypassing the page's checks; resolves with the raw envelope
 * @property {() => Promise<void>} quit
 * @property {() => Promise<void>} stopDriver
 */

const run = promisify(execFile);
const here = path.dirname(new URL(import.meta.url).pathname);
export const binary = process.env.ZEST_BINARY ?? path.resolve(here, '../../build/zest');

export function tempDataDir() {
  return mkdtempSync(path.join(tmpdir(), 'zest-e2e-'));
}

/** @param {string} dir */
export function removeDir(dir) {
  rmSync(dir, { recursive: true, force: true });
}

/**
 * Polls `check` until it returns (or resolves to) a truthy value, and resolves with that value.
 * @template T
 * @param {() => T | Promise<T>} check
 * @param {{ timeout?: number, interval?: number, what?: string }} [options]
 * @returns {Promise<NonNullable<T>>}
 */
export async function waitFor(check, { timeout = 10000, interval = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  /** @type {unknown} */
  let last;
  for (;;) {
    try {
      const value = await check();
      last = value;
      if (value) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${String(last)})`);
    await new Promise((r) => setTimeout(r, interval));
  }
}

/**
 * A session bus with an unlocked keyring of its own (scripts/with-test-keyring), as another
 * machine's login session would have, and a runtime folder of its own: the keyring daemon keeps
 * its control socket there, and one sharing the suite's would replace the suite's daemon.
 * @typedef {object} PrivateSession
 * @property {string} bus its DBUS_SESSION_BUS_ADDRESS
 * @property {Record<string, string>} env what a process needs to live in it
 * @property {() => Promise<void>} end stops the bus and the keyring and removes their files
 */

const keyringWrapper = path.resolve(here, '../../scripts/with-test-keyring');

/**
 * Starts a private session; it lasts until `end`, or until this process exits, since it ends
 * when its standard input closes.
 * @returns {Promise<PrivateSession>}
 */
export async function startPrivateSession() {
  const folder = mkdtempSync(path.join(tmpdir(), 'zest-e2e-session-'));
  const runtimeDir = path.join(folder, 'run');
  mkdirSync(runtimeDir, { mode: 0o700 });
  // The innermost shell says where the bus is, then waits for its input to close; its exit
  // unwinds the wrapper (which removes the keyring files) and the bus (which the daemon follows).
  const child = spawn(
    'dbus-run-session',
    ['--', keyringWrapper, 'sh', '-c', 'echo "$DBUS_SESSION_BUS_ADDRESS"; exec cat >/dev/null'],
    { env: { ...process.env, XDG_RUNTIME_DIR: runtimeDir }, stdio: ['pipe', 'pipe', 'pipe'] },
  );
  /** @type {Promise<void>} */
  const exited = new Promise((resolve) => child.once('exit', () => resolve()));
  let running = true;
  void exited.then(() => (running = false));
  let output = '';
  child.stdout.setEncoding('utf8');
  child.stderr.setEncoding('utf8');
  child.stdout.on('data', (/** @type {string} */ chunk) => (output += chunk));
  child.stderr.on('data', (/** @type {string} */ chunk) => (output += chunk));
  const end = async () => {
    child.stdin.end();
    await exited;
    rmSync(folder, { recursive: true, force: true });
  };
  try {
    const bus = await waitFor(
      () => {
        if (!running) throw new Error('the session ended');
        return /^(unix:\S+)$/m.exec(output)?.[1];
      },
      { what: 'the private session bus' },
    );
    return { bus, env: { DBUS_SESSION_BUS_ADDRESS: bus, XDG_RUNTIME_DIR: runtimeDir }, end };
  } catch (error) {
    await end();
    throw new Error(`${String(error)}; the session said: ${output}`);
  }
}

/**
 * The private sessions of pads started with ownKeyring, by data folder: a folder and its keyring
 * are one machine, which outlives a restart of the pad on it and ends in closePad.
 * @type {Map<string, PrivateSession>}
 */
const machines = new Map();

/** @returns {Promise<number>} */
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = /** @type {net.AddressInfo} */ (server.address());
      server.close(() => {
        resolve(port);
      });
    });
  });
}

/**
 * @param {number} port
 * @returns {Promise<boolean>}
 */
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
 * environment variables. With `ownKeyring` the pad runs on a session bus with a keyring of its
 * own, made for `dataDir` on its first start there, used by every later start on it (a restart
 * finds the key it kept) and ended by closePad(…, dataDir): pads of two accounts would otherwise
 * overwrite each other's key in the suite's keyring. A pad that starts hidden (`--hidden`) opens
 * no window, so with `opened: false` the wait is for its editor instead of the first pad-opened.
 * @param {string} dataDir
 * @param {{ args?: string[], env?: Record<string, string>, ownKeyring?: boolean, opened?: boolean }} [options]
 * @returns {Promise<Pad>}
 */
export async function startPad(dataDir, { args = [], env = {}, ownKeyring = false, opened = true } = {}) {
  let session = machines.get(dataDir);
  if (ownKeyring && !session) {
    session = await startPrivateSession();
    machines.set(dataDir, session);
  }
  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, ...env, ...session?.env, ZEST_DATA_DIR: dataDir },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let driverErrors = '';
  // Decoded as a stream, so a character split across two chunks stays whole.
  driverProcess.stderr.setEncoding('utf8');
  driverProcess.stderr.on('data', (/** @type {string} */ chunk) => {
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
  /** @type {Pad} */
  const pad = {
    driver,
    dataDir,
    bus: session?.bus,
    get driverErrors() {
      return driverErrors;
    },
    /** Event names the page received, in order. */
    events: () => driver.executeScript('return (window.__zest && window.__zest.log) || []'),
    /** @type {Pad['command']} */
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
    stopDriver() {
      driverProcess.kill('SIGTERM');
      return Promise.resolve();
    },
  };
  try {
    if (opened)
      await waitFor(async () => (await pad.events()).includes('pad-opened'), { what: 'the first pad-opened' });
    else
      await waitFor(() => driver.executeScript('return !!document.querySelector(".cm-content")'), {
        what: 'the editor of the hidden pad',
      });
  } catch (error) {
    await pad.quit();
    throw error;
  }
  return pad;
}

/**
 * One pad for every test of the calling describe block: started before the first test and
 * waited on until the script `ready` answers true, gone after the last. The pad is
 * `suite.pad` once the block's tests run; reading it before then throws.
 * @param {string} [ready]
 * @returns {{ readonly pad: Pad, readonly dataDir: string }}
 */
export function sharedPad(ready = 'return !!document.querySelector(".cm-content")') {
  /** @type {Pad | undefined} */
  let pad;
  /** @type {string | undefined} */
  let dataDir;
  before(async () => {
    dataDir = tempDataDir();
    const started = await startPad(dataDir);
    pad = started;
    await waitFor(() => started.driver.executeScript(ready), { what: `the pad to answer ${ready}` });
  });
  after(async () => {
    await closePad(pad, dataDir);
  });
  return {
    get pad() {
      if (!pad) throw new Error('the shared pad has not started (its before hook failed or has not run)');
      return pad;
    },
    get dataDir() {
      if (dataDir === undefined) throw new Error('the shared pad has no data folder yet');
      return dataDir;
    },
  };
}

/**
 * Quits `pad` and removes `dataDir` with the private session it has (ownKeyring), either of
 * which may be missing when the hook that made them failed part way.
 * @param {Pad | undefined} pad
 * @param {string | undefined} dataDir
 */
export async function closePad(pad, dataDir) {
  await pad?.quit();
  if (dataDir === undefined) return;
  const session = machines.get(dataDir);
  machines.delete(dataDir);
  await session?.end();
  removeDir(dataDir);
}

/**
 * Runs a script in the real sandbox through the page's client; resolves with its outcome and
 * the milliseconds the page waited for it.
 * @param {import('selenium-webdriver').WebDriver} driver
 * @param {string} code
 * @param {string} [input]
 * @param {'native' | 'zest'} [mode]
 * @returns {Promise<RunOutcome & { ms: number }>}
 */
export const runInSandbox = (driver, code, input = '', mode = 'native') =>
  driver.executeAsyncScript(
    `const [code, input, mode, done] = arguments;
     const start = performance.now();
     window.__zestSandbox.run(code, input, mode).then((outcome) => done({ ...outcome, ms: performance.now() - start }));`,
    code,
    input,
    mode,
  );

/**
 * Runs the pad binary as a later launch would, and waits for it to exit.
 * @param {string} dataDir
 * @param {string[]} [args]
 * @returns {Promise<{ code: number | null, stdout: string, stderr: string }>}
 */
export async function launch(dataDir, args = []) {
  return new Promise((resolve) => {
    const child = spawn(binary, args, {
      env: { ...process.env, ...machines.get(dataDir)?.env, ZEST_DATA_DIR: dataDir },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    child.stdout.setEncoding('utf8');
    child.stderr.setEncoding('utf8');
    child.stdout.on('data', (/** @type {string} */ c) => {
      stdout += c;
    });
    child.stderr.on('data', (/** @type {string} */ c) => {
      stderr += c;
    });
    child.on('exit', (code) => {
      resolve({ code, stdout, stderr });
    });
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

/**
 * @param {string} id
 * @returns {Promise<Record<string, number>>}
 */
export async function windowGeometry(id) {
  const { stdout } = await run('xdotool', ['getwindowgeometry', '--shell', id]);
  return Object.fromEntries(
    stdout
      .trim()
      .split('\n')
      .map((line) => {
        const [key = '', value] = line.split('=');
        return /** @type {[string, number]} */ ([key, Number(value)]);
      }),
  );
}

/** @param {...string} args */
export async function xdotool(...args) {
  return run('xdotool', args);
}

const MENU_PATH = '/org/ayatana/NotificationItem/zest/Menu';

/** @param {...string} args */
async function gdbus(...args) {
  const { stdout } = await run('gdbus', ['call', '--session', ...args]);
  return stdout;
}

/**
 * The pad's tray menu on the session bus: the bus name that serves it and its layout as gdbus
 * prints it.
 * @returns {Promise<{ name: string, layout: string }>}
 */
async function trayMenu() {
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
    try {
      const layout = await gdbus(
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
      return { name, layout };
    } catch {
      continue;
    }
  }
  throw new Error('no tray menu on the session bus');
}

/**
 * The tray menu's items in order, as a tray host shows them: the label, and for a check item
 * whether it is checked.
 * @returns {Promise<{ label: string, checked?: boolean }[]>}
 */
export async function trayItems() {
  const { layout } = await trayMenu();
  return [...layout.matchAll(/\(\d+, \{([^}]*)\}/g)].flatMap(([, properties = '']) => {
    const label = /'label': <'([^']*)'>/.exec(properties)?.[1];
    if (label === undefined) return [];
    const state = /'toggle-state': <(-?\d+)>/.exec(properties)?.[1];
    return [state === undefined ? { label } : { label, checked: state === '1' }];
  });
}

/**
 * Clicks a tray menu item by its label, as a tray host would, over the session bus.
 * @param {string} label
 */
export async function clickTrayItem(label) {
  const { name, layout } = await trayMenu();
  const id = new RegExp(`\\((\\d+), \\{[^}]*'label': <'${label}'>`).exec(layout)?.[1];
  if (id === undefined) throw new Error(`tray menu has no "${label}": ${layout}`);
  await gdbus(
    '--dest',
    name,
    '--object-path',
    MENU_PATH,
    '--method',
    'com.canonical.dbusmenu.Event',
    '--',
    id,
    'clicked',
    '<0>',
    '0',
  );
}
