import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { binary, closePad, removeDir, startPad, tempDataDir, visibleWindows, waitFor, xdotool } from './harness.mjs';

/** @import { Envelope, Pad } from './harness.mjs' */
/**
 * @typedef {object} HotkeySnapshot
 * @property {Partial<Record<string, { active: boolean }>>} registrations
 * @property {{ kind: string, slot: string }[]} issues
 */

/** @param {Pad} pad */
const snapshot = async (pad) => {
  /** @type {Envelope<HotkeySnapshot>} */
  const answer = await pad.command('get_hotkey_snapshot', {});
  if (!answer.value) throw new Error(`no hotkey snapshot: ${JSON.stringify(answer)}`);
  return answer.value;
};
/** @param {Pad} pad */
const registered = (pad) =>
  waitFor(
    async () => {
      const { registrations } = await snapshot(pad);
      return ['toggle', 'transparent', 'pinned'].every((slot) => registrations[slot]?.active === true);
    },
    { what: 'the global hotkeys to be registered' },
  );

describe('global hotkeys in the real pad', () => {
  test('Ctrl+Shift+K hides and shows the pad; Ctrl+Shift+P and Ctrl+Shift+L flip translucency and always-on-top', async () => {
    const dataDir = tempDataDir();
    const pad = await startPad(dataDir);
    try {
      await registered(pad);
      const { driver } = pad;
      const [id] = await visibleWindows();
      assert.ok(id, 'the pad shows a window');
      await xdotool('windowfocus', '--sync', id);

      await xdotool('key', 'ctrl+shift+k');
      await waitFor(async () => (await visibleWindows()).length === 0, { what: 'the hotkey to hide the pad' });
      await xdotool('key', 'ctrl+shift+k');
      await waitFor(async () => (await visibleWindows()).length === 1, { what: 'the hotkey to show the pad' });

      /** @returns {Promise<boolean>} */
      const transparent = () =>
        driver.executeScript('return document.documentElement.classList.contains("is-transparent")');
      /** @returns {Promise<boolean>} */
      const pinned = () => driver.executeScript('return !!document.querySelector(".pad.pinned")');
      assert.deepEqual([await transparent(), await pinned()], [false, false]);
      await xdotool('key', 'ctrl+shift+p');
      await waitFor(transparent, { what: 'translucency to turn on' });
      await xdotool('key', 'ctrl+shift+l');
      await waitFor(pinned, { what: 'always-on-top to turn on' });
      await xdotool('key', 'ctrl+shift+p');
      await waitFor(async () => !(await transparent()), { what: 'translucency to turn off' });
    } finally {
      await pad.quit();
      removeDir(dataDir);
    }
  });

  test('a held Ctrl+Shift+K toggles the pad once, however long the server repeats it; the next press toggles again', async () => {
    const dataDir = tempDataDir();
    const pad = await startPad(dataDir);
    try {
      await registered(pad);
      const { driver } = pad;
      const [id] = await visibleWindows();
      assert.ok(id, 'the pad shows a window');
      await xdotool('windowfocus', '--sync', id);
      // Every show and hide as the page sees it, however fast they follow each other.
      await driver.executeScript(`
        window.__visibility = [];
        document.addEventListener('visibilitychange', () => window.__visibility.push(document.visibilityState));`);
      const opened = async () => (await pad.events()).filter((name) => name === 'pad-opened').length;
      const openedBefore = await opened();
      const seen = async () => ({
        visibility: /** @type {unknown} */ (await driver.executeScript('return window.__visibility')),
        padOpened: (await opened()) - openedBefore,
      });
      /**
       * @param {number} count
       * @param {string} what
       */
      const expectWindows = (count, what) =>
        waitFor(async () => (await visibleWindows()).length === count, { what }).catch(
          async (/** @type {unknown} */ error) => {
            assert.fail(`${String(error)}; the page saw ${JSON.stringify(await seen())}`);
          },
        );

      await xdotool('keydown', 'ctrl+shift+k');
      await new Promise((r) => setTimeout(r, 1500)); // held long enough for the server to repeat it
      await xdotool('keyup', 'ctrl+shift+k');
      await expectWindows(0, 'the held chord to hide the pad');
      await xdotool('key', 'ctrl+shift+k');
      await expectWindows(1, 'the next press to show the pad');
      await waitFor(async () => (await opened()) > openedBefore, { what: 'pad-opened after the next press' });

      assert.deepEqual(await seen(), { visibility: ['hidden', 'visible'], padOpened: 1 });
    } finally {
      await pad.quit();
      removeDir(dataDir);
    }
  });

  test('a chord another program holds comes back as a "registration" issue', async () => {
    const holderDir = tempDataDir();
    const dataDir = tempDataDir();
    // Another pad on its own data folder grabs the same chords first.
    const holder = spawn(binary, [], { env: { ...process.env, ZEST_DATA_DIR: holderDir }, stdio: 'ignore' });
    /** @type {Pad | undefined} */
    let started;
    try {
      await waitFor(async () => (await visibleWindows()).length === 1, { what: 'the first pad' });
      await new Promise((r) => setTimeout(r, 1000)); // its background registration
      const pad = (started = await startPad(dataDir));
      const issues = await waitFor(
        async () => {
          const found = (await snapshot(pad)).issues.filter((i) => i.kind === 'registration');
          return found.length ? found : null;
        },
        { what: 'a registration issue' },
      );
      assert.ok(
        issues.some((i) => i.slot === 'toggle'),
        JSON.stringify(issues),
      );
      assert.equal((await snapshot(pad)).registrations.toggle?.active, false);
    } finally {
      await closePad(started, dataDir);
      holder.kill('SIGTERM');
      removeDir(holderDir);
    }
  });
});

describe('appearance', () => {
  test('the stored appearance is in place before the first paint', async () => {
    const dataDir = tempDataDir();
    let pad = await startPad(dataDir);
    try {
      await pad.driver.executeScript(`
        localStorage.setItem('corvane.zest.bgColor', '#1e5a8c');
        localStorage.setItem('corvane.zest.editorFontSize', '20');`);
      await pad.quit();
      pad = await startPad(dataDir);
      // Recorded by a script that runs before any of the page's own: what the first frame uses.
      /** @type {[string, string, string[]]} */
      const early = await pad.driver.executeScript(`
        const root = getComputedStyle(document.documentElement);
        return [root.getPropertyValue('--app-background').trim(), root.getPropertyValue('--editor-font-size').trim(),
                [...document.head.querySelectorAll('script')].map((s) => (s.type || 'classic') + ' ' + s.getAttribute('src'))];`);
      assert.match(early[0], /^(#1e5a8c|rgba?\(30, 90, 140(, 1)?\))$/);
      assert.equal(early[1], '20px');
      // The boot script is a classic script in <head> ahead of the module: it blocks the first paint.
      assert.match(early[2][0] ?? '', /^classic .*appearance-boot\.js$/);
      writeFileSync(
        path.join(process.env.E2E_SCREENSHOTS ?? dataDir, 'appearance.png'),
        Buffer.from(await pad.driver.takeScreenshot(), 'base64'),
      );
    } finally {
      await pad.quit();
      removeDir(dataDir);
    }
  });
});
