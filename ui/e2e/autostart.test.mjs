// Starting with the desktop session: the tray's "Start at login" writes and removes the user's
// XDG autostart entry, and the pad that entry starts (`zest --hidden`) waits in the tray until
// it is asked for. Also the command line's own answers: help, version and a mistyped option.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';
import {
  binary,
  clickTrayItem,
  closePad,
  launch,
  removeDir,
  startPad,
  tempDataDir,
  trayItems,
  visibleWindows,
  waitFor,
  xdotool,
} from './harness.mjs';
import { recordedToasts, recordToasts } from './page_driver.mjs';

/** @import { Envelope, Pad } from './harness.mjs' */

const run = promisify(execFile);
const LABEL = 'Start at login';

/** Whether the tray shows "Start at login" checked, read the way a tray host reads it. */
async function startsAtLogin() {
  const item = (await trayItems()).find((each) => each.label === LABEL);
  assert.ok(item, 'the tray has "Start at login"');
  return item.checked;
}

/** @param {Pad} pad */
async function hotkeysRegistered(pad) {
  await waitFor(
    async () => {
      /** @type {Envelope<{ registrations: Partial<Record<string, { active: boolean }>> }>} */
      const { value } = await pad.command('get_hotkey_snapshot', {});
      return value?.registrations.toggle?.active;
    },
    { what: 'the hotkeys to be registered' },
  );
}

/**
 * desktop-file-validate's complaints about an entry, or undefined when the tool is not installed.
 * @param {string} file
 */
async function validate(file) {
  try {
    await run('desktop-file-validate', [file]);
    return '';
  } catch (error) {
    const failure = /** @type {{ code?: unknown, stdout?: string }} */ (error);
    return failure.code === 'ENOENT' ? undefined : (failure.stdout ?? String(error));
  }
}

describe('start at login', () => {
  /** @type {Pad | undefined} */
  let pad;
  /** @type {string | undefined} */
  let dataDir;
  const config = mkdtempSync(path.join(tmpdir(), 'zest-e2e-config-'));
  const folder = path.join(config, 'autostart');
  const entry = path.join(folder, 'com.corvane.zest.desktop');
  // The pad names itself by the path the kernel gives it, with any link resolved.
  const program = realpathSync(binary);

  before(async () => {
    dataDir = tempDataDir();
    pad = await startPad(dataDir, { env: { XDG_CONFIG_HOME: config } });
  });
  after(async () => {
    await closePad(pad, dataDir);
    rmSync(config, { recursive: true, force: true });
  });

  test('the tray item comes right after "Show", "Quit" stays last, and it starts unchecked', async () => {
    assert.deepEqual(await trayItems(), [{ label: 'Show' }, { label: LABEL, checked: false }, { label: 'Quit' }]);
  });

  test('switching it on writes an entry that runs this pad hidden; switching it off removes it', async (t) => {
    assert.match(program, /^[^\s"'\\$`%]+$/, 'the test reads the Exec line of a path that needs no quoting');
    await clickTrayItem(LABEL);
    await waitFor(() => existsSync(entry), { what: 'the autostart entry' });
    const text = readFileSync(entry, 'utf8');
    assert.match(text, /^\[Desktop Entry\]\n/);
    assert.ok(text.split('\n').includes(`Exec=${program} --hidden`), text);
    assert.ok(text.split('\n').includes('Type=Application'), text);
    const complaints = await validate(entry);
    if (complaints === undefined) t.diagnostic('desktop-file-validate is not installed; the entry was not validated');
    else assert.equal(complaints, '', 'desktop-file-validate is content');
    await waitFor(startsAtLogin, { what: 'the item to show checked' });

    await clickTrayItem(LABEL);
    await waitFor(() => !existsSync(entry), { what: 'the entry to go' });
    await waitFor(async () => !(await startsAtLogin()), { what: 'the item to show unchecked' });
  });

  test('switching it on over an entry of a removed build replaces that entry', async () => {
    mkdirSync(folder, { recursive: true });
    const stale = '[Desktop Entry]\nType=Application\nName=Zest\nExec=/nowhere/old-build/zest --hidden\n';
    writeFileSync(entry, stale);
    await clickTrayItem(LABEL);
    await waitFor(() => readFileSync(entry, 'utf8') !== stale, { what: 'the stale entry to be replaced' });
    assert.ok(readFileSync(entry, 'utf8').split('\n').includes(`Exec=${program} --hidden`));
    await waitFor(startsAtLogin, { what: 'the item to show checked' });

    await clickTrayItem(LABEL);
    await waitFor(() => !existsSync(entry), { what: 'the entry to go' });
  });

  test('a folder that cannot be written is reported to the page, and the item stays unchecked', async () => {
    const current = /** @type {Pad} */ (pad);
    rmSync(folder, { recursive: true, force: true });
    writeFileSync(folder, 'a file where the folder should be');
    try {
      await recordToasts(current.driver);
      await clickTrayItem(LABEL);
      await waitFor(async () => (await current.events()).includes('autostart-failed'), {
        what: 'the page to hear of the failure',
      });
      await waitFor(
        async () =>
          (await recordedToasts(current.driver)).some(
            (toast) =>
              toast.title === 'Start at login' &&
              toast.message.startsWith(`Could not turn on start at login: ${folder}: `),
          ),
        { what: 'the failure as a toast' },
      );
      assert.equal(await startsAtLogin(), false);
      assert.equal(readFileSync(folder, 'utf8'), 'a file where the folder should be');
      // The pad's standard error reaches WebKitWebDriver's, which started it.
      await waitFor(() => current.driverErrors.includes(`zest: Could not turn on start at login: ${folder}: `), {
        what: 'the reason on standard error',
      });
    } finally {
      rmSync(folder, { force: true });
    }
  });
});

describe('starting hidden', () => {
  for (const how of /** @type {const} */ (['the toggle hotkey', 'the tray\'s "Show"'])) {
    test(`zest --hidden opens no window until ${how}`, async () => {
      const dataDir = tempDataDir();
      /** @type {Pad | undefined} */
      let pad;
      try {
        pad = await startPad(dataDir, { args: ['--hidden'], opened: false });
        await hotkeysRegistered(pad);
        assert.deepEqual(await visibleWindows(), []);
        assert.ok(!(await pad.events()).includes('pad-opened'), 'the page was not told the pad opened');

        if (how === 'the toggle hotkey') await xdotool('key', 'ctrl+shift+k');
        else await clickTrayItem('Show');
        await waitFor(async () => (await visibleWindows()).length === 1, { what: 'the pad to show' });
        await waitFor(async () => (await pad?.events())?.includes('pad-opened'), { what: 'pad-opened' });

        // The window carries the app icon for the window manager's task bars and switchers.
        const [id = ''] = await visibleWindows();
        const { stdout } = await run('xprop', ['-id', id, '-f', '_NET_WM_ICON', '32c', ' = $0x$1', '_NET_WM_ICON']);
        const [, width = 0, height = 0] = (/= (\d+)x(\d+)$/m.exec(stdout) ?? []).map(Number);
        assert.ok(width >= 32 && height === width, `the window's first icon is ${width}x${height}`);
      } finally {
        await closePad(pad, dataDir);
      }
    });
  }
});

describe('the command line', () => {
  /** @type {string} */
  let dataDir;
  before(() => {
    dataDir = tempDataDir();
  });
  after(() => {
    removeDir(dataDir);
  });

  test('--help and --version print on standard output and exit 0, starting nothing', async () => {
    const help = await launch(dataDir, ['--help']);
    assert.equal(help.code, 0);
    assert.match(help.stdout, /^Usage: zest \[OPTION\]\.\.\.\n/);
    for (const option of ['--action ACTION', '--hidden', '--automation', '--help', '--version'])
      assert.ok(help.stdout.includes(option), `the help lists ${option}`);
    assert.equal(help.stderr, '');

    const version = await launch(dataDir, ['--version']);
    assert.equal(version.code, 0);
    assert.match(version.stdout, /^zest \d+\.\d+\.\d+\S*\n$/);
    assert.deepEqual(await visibleWindows(), []);
  });

  test('an unknown option prints the usage on standard error and exits 2', async () => {
    const { code, stdout, stderr } = await launch(dataDir, ['--frobnicate']);
    assert.equal(code, 2);
    assert.equal(stdout, '');
    assert.match(stderr, /^zest: unknown option '--frobnicate'\nUsage: zest \[OPTION\]\.\.\.\n/);
  });
});
