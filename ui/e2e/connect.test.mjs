import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { selfSignedCertificate, startCloudService, storedKey } from './cloud_service.mjs';
import { closePad, startPad, tempDataDir, waitFor } from './harness.mjs';
import {
  enterKey,
  find,
  openSettings,
  present,
  recordedToasts,
  recordToasts,
  texts,
  waitBadge,
} from './page_driver.mjs';

/** @import { WebDriver } from 'selenium-webdriver' */
/** @import { Pad } from './harness.mjs' */
/** @import { CloudService } from './cloud_service.mjs' */

describe('connecting the pad to the reference Zest Cloud service', () => {
  /** @type {CloudService} */
  let service;
  /** @type {string} */
  let dataDir;
  /** @type {Pad} */
  let pad;
  /** @type {{ zestId: string, apiKey: string }} */
  let alice;
  const start = () => startPad(dataDir, { env: { ZEST_CLOUD_ORIGIN: service.origin } });

  before(async () => {
    service = await startCloudService();
    alice = await service.createAccount('alice');
    dataDir = tempDataDir();
    pad = await start();
    await waitFor(() => present(pad.driver, '.zest-editor .cm-content'), { what: 'the editor' });
  });
  after(async () => {
    await closePad(pad, dataDir);
    await service.stop();
  });

  test('the dialog opens on Connect; a key the service does not know is refused and nothing is stored', async () => {
    const { driver } = pad;
    await openSettings(driver);
    await waitFor(async () => (await texts(driver, '.settings-title')).includes('Connect'), { what: 'Connect' });
    await waitBadge(driver, 'Disconnected');
    const field = await find(driver, '.connect-key-field');
    assert.equal(await field.getAttribute('placeholder'), 'zestkey_…');

    await recordToasts(driver);
    // The right form, but no account has it.
    await enterKey(driver, alice.apiKey.slice(0, -1) + (alice.apiKey.endsWith('A') ? 'B' : 'A'));
    await waitFor(async () => (await recordedToasts(driver)).some((t) => t.title === 'Invalid API key'), {
      what: 'the "Invalid API key" toast',
    });
    assert.deepEqual(
      (await recordedToasts(driver)).find((t) => t.title === 'Invalid API key'),
      { title: 'Invalid API key', message: 'The API key was rejected. Check the key and try again.' },
    );
    await waitBadge(driver, 'Disconnected');
    assert.equal(await storedKey(), null);
  });

  test('the right key connects: the badge says Connected, the key is in the keyring and nowhere in the database', async () => {
    const { driver } = pad;
    const field = await find(driver, '.connect-key-field[type="password"]');
    await field.clear();
    await enterKey(driver, alice.apiKey);
    await waitBadge(driver, 'Connected');
    assert.deepEqual(await texts(driver, '.connect-account'), [`Zest ID ${alice.zestId}`]);

    const stored = await find(driver, '.connect-key-field');
    assert.equal(await stored.getAttribute('type'), 'text');
    assert.equal(await stored.getAttribute('value'), 'zestkey_…');
    assert.equal(await stored.getAttribute('readonly'), 'true');
    /** @type {string} */
    const page = await driver.executeScript('return document.documentElement.outerHTML');
    assert.ok(!page.includes(alice.apiKey), 'the page does not hold the key');
    assert.equal(await driver.findElement(By.css('.connect-key button')).getText(), 'Disconnect');

    assert.equal(await storedKey(), alice.apiKey);
    for (const file of ['zest.db', 'zest.db-wal']) {
      const where = path.join(dataDir, file);
      if (existsSync(where)) assert.ok(!readFileSync(where).includes(alice.apiKey), `${file} does not hold the key`);
    }
    const identity = await pad.command('zest_get_identity', {});
    assert.deepEqual(identity, { ok: true, value: { zestId: alice.zestId } });
  });

  test('after a restart the stored key connects again by itself', async () => {
    await pad.quit();
    assert.ok(!pad.driverErrors.includes(alice.apiKey), 'the pad did not log the key');
    pad = await start();
    const { driver } = pad;
    await waitFor(() => present(driver, '.zest-editor .cm-content'), { what: 'the editor after the restart' });
    await openSettings(driver);
    await waitBadge(driver, 'Connected');
  });

  test('Disconnect removes the key from the keyring and the field takes a new one', async () => {
    const { driver } = pad;
    await (await find(driver, '.connect-key button')).click();
    await waitBadge(driver, 'Disconnected');
    await find(driver, '.connect-key-field[type="password"]');
    assert.equal(await storedKey(), null);
    const status = await pad.command('get_cloud_credential_status', {});
    assert.deepEqual(status, { ok: true, value: { ok: true, configured: false } });
    assert.ok(!pad.driverErrors.includes(alice.apiKey), 'the pad did not log the key');
  });
});

describe('a service the pad must not use', () => {
  /** @type {string} */
  let dataDir;
  /** @type {Pad | undefined} */
  let pad;
  /** @type {CloudService | undefined} */
  let service;
  /** @type {string} */
  let certificates;

  before(() => {
    certificates = mkdtempSync(path.join(tmpdir(), 'zest-tls-'));
  });
  after(() => {
    rmSync(certificates, { recursive: true, force: true });
  });

  /** @param {Record<string, string>} settings */
  async function open(settings) {
    const started = await startCloudService(settings);
    service = started;
    dataDir = tempDataDir();
    const opened = await startPad(dataDir, { env: { ZEST_CLOUD_ORIGIN: started.origin } });
    pad = opened;
    await waitFor(() => present(opened.driver, '.zest-editor .cm-content'), { what: 'the editor' });
    return { pad: opened, service: started };
  }
  async function close() {
    if (pad) await closePad(pad, dataDir);
    await service?.stop();
    pad = undefined;
    service = undefined;
  }

  test('a release older than the minimum says so at start, and Connect refuses without sending the key', async () => {
    const { pad: opened, service: old } = await open({ MINIMUM_VERSION: '9.0.0', LATEST_VERSION: '9.1.0' });
    try {
      const { driver } = opened;
      const { apiKey } = await old.createAccount('bob');
      await waitFor(async () => (await texts(driver, '.toast-title')).includes('Zest update required'), {
        what: 'the update notice',
      });
      await openSettings(driver);
      await recordToasts(driver);
      await enterKey(driver, apiKey);
      await waitFor(async () => (await recordedToasts(driver)).some((t) => t.title === 'Update required'), {
        what: 'the "Update required" toast',
      });
      assert.equal(await storedKey(), null);
    } finally {
      await close();
    }
  });

  test('a certificate the system does not trust is refused: no key leaves the pad', async () => {
    const tls = await selfSignedCertificate(certificates);
    const { pad: opened, service: untrusted } = await open(tls);
    try {
      assert.match(untrusted.origin, /^https:/);
      const { apiKey } = await untrusted.createAccount('carol');
      const compatibility = await opened.command('zest_get_app_compatibility', {});
      assert.deepEqual(compatibility, {
        ok: false,
        error: { status: null, code: 'retryable', message: 'The compatibility check failed' },
      });
      const answer = await opened.command('set_api_key', { apiKey });
      assert.equal(answer.ok, false, JSON.stringify(answer));
      assert.equal(await storedKey(), null);
    } finally {
      await close();
    }
  });
});
