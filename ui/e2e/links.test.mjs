import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { closePad, startPad, tempDataDir, waitFor } from './harness.mjs';

/** @import { Pad } from './harness.mjs' */

// A stand-in for the user's browser: a desktop entry registered for web, mail and phone links
// that writes every URL it is handed to a file.
/** @param {string} home */
function installLinkCatcher(home) {
  const opened = path.join(home, 'opened.txt');
  const script = path.join(home, 'catch-url');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(script, 0o755);
  const applications = path.join(home, 'share', 'applications');
  mkdirSync(applications, { recursive: true });
  const types = ['x-scheme-handler/http', 'x-scheme-handler/https', 'x-scheme-handler/mailto', 'x-scheme-handler/tel'];
  writeFileSync(
    path.join(applications, 'catcher.desktop'),
    `[Desktop Entry]\nType=Application\nName=Catcher\nExec=${script} %u\nMimeType=${types.join(';')};\n`,
  );
  const config = path.join(home, 'config');
  mkdirSync(config, { recursive: true });
  writeFileSync(
    path.join(config, 'mimeapps.list'),
    `[Default Applications]\n${types.map((t) => `${t}=catcher.desktop`).join('\n')}\n`,
  );
  return { env: { XDG_DATA_HOME: path.join(home, 'share'), XDG_CONFIG_HOME: config }, opened };
}

describe('links in the page', () => {
  /** @type {string} */
  let dataDir;
  /** @type {Pad} */
  let pad;
  /** @type {ReturnType<typeof installLinkCatcher>} */
  let catcher;
  before(async () => {
    dataDir = tempDataDir();
    catcher = installLinkCatcher(dataDir);
    pad = await startPad(path.join(dataDir, 'pad'), { env: catcher.env });
  });
  after(async () => {
    await closePad(pad, dataDir);
  });

  /**
   * @param {string} id
   * @param {string} href
   * @param {string} [target]
   */
  const addLink = (id, href, target) =>
    pad.driver.executeScript(
      `const a = document.createElement('a'); a.id = arguments[0]; a.href = arguments[1];
       if (arguments[2]) a.target = arguments[2]; a.textContent = arguments[0];
       a.style.cssText = 'position:fixed;top:60px;left:20px;z-index:99;color:#fff';
       document.getElementById(arguments[0])?.remove(); document.body.append(a);`,
      id,
      href,
      target,
    );
  const opened = () =>
    existsSync(catcher.opened) ? readFileSync(catcher.opened, 'utf8').split('\n').filter(Boolean) : [];

  test('a new-window link opens in the default handler and the pad stays on its page', async () => {
    await addLink('blank', 'https://example.test/a?b=1', '_blank');
    await pad.driver.findElement(By.id('blank')).click();
    await waitFor(() => opened().includes('https://example.test/a?b=1'), { what: 'the catcher to get the URL' });
    assert.match(await pad.driver.getCurrentUrl(), /^zest:\/\/app\//);
  });

  test('a plain link is neither followed nor opened', async () => {
    await addLink('plain', 'https://example.test/plain');
    await pad.driver.findElement(By.id('plain')).click();
    await new Promise((r) => setTimeout(r, 500));
    assert.match(await pad.driver.getCurrentUrl(), /^zest:\/\/app\//);
    assert.ok(!opened().includes('https://example.test/plain'));
    assert.equal((await pad.command('get_notes', {})).ok, true, 'the bridge still answers');
  });

  test('a link of another scheme is not handed out', async () => {
    await addLink('file', 'file:///etc/passwd', '_blank');
    await pad.driver.findElement(By.id('file')).click();
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(
      opened().filter((u) => u.startsWith('file:')),
      [],
    );
  });
});
