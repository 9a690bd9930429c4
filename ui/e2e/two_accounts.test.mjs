/*
 * Two pads on two Zest Cloud accounts, as two people on two machines: each pad runs on a session
 * bus with a keyring of its own (startPad's ownKeyring), since the key is filed under the same
 * attributes on every machine and one shared keyring would keep only the last one entered.
 */
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startCloudService, storedKey } from './cloud_service.mjs';
import { closePad, startPad, tempDataDir, waitFor } from './harness.mjs';
import { closeSettingsWithEscape, enterKey, openSettings, present, showTab, texts, waitBadge } from './page_driver.mjs';

/** @import { Pad } from './harness.mjs' */
/** @import { Account, CloudService } from './cloud_service.mjs' */

describe('two pads on two accounts, each with a keyring of its own', () => {
  /** @type {CloudService} */
  let service;
  /** @type {Record<'a' | 'b', Account>} */
  const accounts = /** @type {Record<'a' | 'b', Account>} */ ({});
  const dirs = { a: tempDataDir(), b: tempDataDir() };
  /** @type {{ a?: Pad, b?: Pad }} */
  const pads = {};
  const sides = /** @type {const} */ (['a', 'b']);

  /** @param {'a' | 'b'} which */
  const start = async (which) => {
    const pad = await startPad(dirs[which], { env: { ZEST_CLOUD_ORIGIN: service.origin }, ownKeyring: true });
    pads[which] = pad;
    await waitFor(() => present(pad.driver, '.zest-editor .cm-content'), { what: `the editor of pad ${which}` });
    return pad;
  };
  /** @param {'a' | 'b'} which */
  const pad = (which) => {
    const started = pads[which];
    if (!started) throw new Error(`pad ${which} is not running`);
    return started;
  };
  /**
   * The Zest ID the Connect tab shows once the pad says it is connected.
   * @param {'a' | 'b'} which
   */
  const shownAccount = async (which) => {
    const { driver } = pad(which);
    await openSettings(driver);
    await showTab(driver, 'connect', 'Connect');
    await waitBadge(driver, 'Connected');
    const shown = await texts(driver, '.connect-account');
    await closeSettingsWithEscape(driver);
    return shown;
  };

  before(async () => {
    service = await startCloudService();
    accounts.a = await service.createAccount('alice');
    accounts.b = await service.createAccount('bob');
    for (const which of sides) await start(which);
  });
  after(async () => {
    for (const which of sides) await closePad(pads[which], dirs[which]);
    await service.stop();
  });

  test("each pad connects its own account's key, and each keyring keeps only its own", async () => {
    for (const which of sides) {
      const { driver } = pad(which);
      await openSettings(driver);
      await showTab(driver, 'connect', 'Connect');
      await enterKey(driver, accounts[which].apiKey);
      await waitBadge(driver, 'Connected');
      await closeSettingsWithEscape(driver);
    }
    for (const which of sides) {
      assert.deepEqual(await shownAccount(which), [`Zest ID ${accounts[which].zestId}`], `pad ${which}`);
      assert.equal(await storedKey(pad(which).bus), accounts[which].apiKey, `the keyring of pad ${which}`);
    }
    assert.notEqual(pad('a').bus, pad('b').bus);
    // The suite's own keyring, which the other test files share, was never written.
    assert.equal(await storedKey(), null);
  });

  test('after both pads restart, each connects again as its own account', async () => {
    for (const which of sides) await pad(which).quit();
    for (const which of sides) await start(which);
    for (const which of sides) {
      assert.deepEqual(await shownAccount(which), [`Zest ID ${accounts[which].zestId}`], `pad ${which}`);
    }
  });
});
