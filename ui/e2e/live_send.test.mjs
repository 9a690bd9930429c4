/*
 * Live Send between two people: two real pads on two accounts (each with a keyring of its own, as
 * on two machines) and one reference service. They become contacts through the settings, see each
 * other online, and a selection sent from one lands on the other as a card and a toast; the
 * failures a user can meet are told in the picker, and what the network sends that it should not
 * never reaches the pad.
 */
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { startCloudService } from './cloud_service.mjs';
import { closePad, startPad, tempDataDir, waitFor } from './harness.mjs';
import {
  clickUncovered,
  closeSettingsWithEscape,
  editorText,
  enterKey,
  find,
  openSettings,
  present,
  recordedToasts,
  recordToasts,
  showTab,
  texts,
  waitBadge,
  waitGone,
} from './page_driver.mjs';

/** @import { WebDriver } from 'selenium-webdriver' */
/** @import { Pad } from './harness.mjs' */
/** @import { Account, CloudService } from './cloud_service.mjs' */

const LIMIT_BYTES = 16 * 1024;
/** The acknowledgement wait of the pad, and a margin for a busy machine. */
const ACK_TIMEOUT_MS = 10_000;

/** @param {WebDriver} driver */
const selectAll = (driver) => driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).perform();

/** @param {WebDriver} driver */
const pressLiveSend = (driver) =>
  driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys('s').keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();

/**
 * Replaces the editor's text as a paste would: typing 16 KiB through WebDriver takes minutes.
 * The editor selects everything on its own key first; a selection made in the DOM alone reaches
 * it only on the next "selectionchange", after the paste.
 * @param {WebDriver} driver
 * @param {string} text
 */
async function pasteText(driver, text) {
  await driver.executeScript('document.querySelector(".zest-editor .cm-content").focus()');
  await selectAll(driver);
  await driver.executeScript(
    `const data = new DataTransfer();
    data.setData('text/plain', arguments[0]);
    const paste = new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true });
    document.querySelector('.zest-editor .cm-content').dispatchEvent(paste);`,
    text,
  );
  await waitFor(async () => (await editorText(driver)) === text, { what: 'the pasted text' });
}

/** Every text the suite offered to the picker: none may reach the debug log. */
const offered = /** @type {string[]} */ ([]);

/**
 * Every event in the pad's network debug log, newest first, paged as the Debug tab pages it.
 * @param {WebDriver} driver
 * @returns {Promise<Array<Record<string, unknown>>>}
 */
async function debugEvents(driver) {
  const answer = /** @type {string} */ (
    await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
      (async () => {
        const entries = [];
        let cursor = null;
        do {
          const query = cursor ? { limit: 100, cursor } : { limit: 100 };
          const page = await window.__zestTransport.invoke('list_debug_network_events', { query });
          entries.push(...page.entries);
          cursor = page.nextCursor;
        } while (cursor);
        return JSON.stringify(entries);
      })().then(done, (error) => done(JSON.stringify({ failed: String(error) })));`,
    )
  );
  /** @type {unknown} */
  const entries = JSON.parse(answer);
  if (!Array.isArray(entries)) throw new Error(`the debug log could not be read: ${answer}`);
  /** @type {unknown[]} */
  const list = entries;
  return list.map((entry) => /** @type {Record<string, unknown>} */ (entry));
}

/**
 * Puts `text` in the editor, selects it, and opens the picker over it.
 * @param {WebDriver} driver
 * @param {string} text
 */
async function openPicker(driver, text) {
  offered.push(text);
  await pasteText(driver, text);
  await selectAll(driver);
  await pressLiveSend(driver);
  await find(driver, '.live-send-picker');
}

/**
 * The picker row of a contact, once it shows `status` ("Online", "Offline").
 * @param {WebDriver} driver
 * @param {string} name
 * @param {string} status
 */
const waitRow = (driver, name, status) =>
  waitFor(
    async () =>
      (await texts(driver, '.live-send-picker-list [role="option"]')).some(
        (row) => row.includes(name) && row.includes(status),
      ),
    { what: `${name} ${status} in the picker` },
  );

/**
 * The text of the picker's failure alert, once there is one.
 * @param {WebDriver} driver
 * @param {number} [timeout]
 */
async function pickerFailure(driver, timeout = 10_000) {
  let shown = '';
  await explained(
    driver,
    waitFor(
      async () => {
        [shown = ''] = await texts(driver, '.live-send-picker-failure');
        return shown !== '';
      },
      { timeout, what: 'the picker to tell the failure' },
    ),
  );
  return shown;
}

/**
 * Waits for the picker to hold a send until its acknowledgement.
 * @param {WebDriver} driver
 */
const waitPending = (driver) => explained(driver, find(driver, '.live-send-picker-pending'));

/**
 * Adds what the picker showed to the failure of `waiting`: a wait that times out on a busy
 * machine says nothing of why otherwise.
 * @template T
 * @param {WebDriver} driver
 * @param {Promise<T>} waiting
 * @returns {Promise<T>}
 */
async function explained(driver, waiting) {
  try {
    return await waiting;
  } catch (error) {
    const shown = await texts(driver, '.live-send-picker').catch(() => []);
    throw new Error(`${String(error)}; the picker showed ${JSON.stringify(shown)}`, { cause: error });
  }
}

/**
 * Opens the settings on the Live Send tab.
 * @param {WebDriver} driver
 */
async function showContacts(driver) {
  await openSettings(driver);
  await showTab(driver, 'live-send', 'Live Send');
}

/**
 * Presses one of the tab's segment buttons ("Contacts", "Requests", "Add Friend").
 * @param {WebDriver} driver
 * @param {string} label
 */
async function showFilter(driver, label) {
  for (const button of await driver.findElements({ css: '.live-send-filter' })) {
    if ((await button.getText()).trim() === label) return button.click();
  }
  throw new Error(`no filter "${label}"`);
}

/**
 * The Live Send badge of the identity card, once it says `text`.
 * @param {WebDriver} driver
 * @param {string} text
 * @param {number} [timeout]
 */
const waitLiveSendBadge = (driver, text, timeout = 10_000) =>
  waitFor(async () => (await texts(driver, '.live-send-badge')).includes(text), {
    timeout,
    what: `the Live Send badge "${text}"`,
  });

/** @param {WebDriver} driver */
const cardTexts = (driver) => texts(driver, '.live-send-card-text');

describe('Live Send between two pads on two accounts', () => {
  /** @type {CloudService} */
  let service;
  /** @type {Record<'alice' | 'bob' | 'carol', Account>} */
  const accounts = /** @type {Record<'alice' | 'bob' | 'carol', Account>} */ ({});
  const sides = /** @type {const} */ (['alice', 'bob']);
  const dirs = { alice: tempDataDir(), bob: tempDataDir() };
  /** @type {{ alice?: Pad, bob?: Pad }} */
  const pads = {};

  /** @param {'alice' | 'bob'} who */
  const driverOf = (who) => {
    const pad = pads[who];
    if (!pad) throw new Error(`the pad of ${who} is not running`);
    return pad.driver;
  };

  /**
   * Sends `text` from Alice's pad to Bob and answers once the picker has closed (acknowledged).
   * @param {string} text
   */
  async function sendToBob(text) {
    const alice = driverOf('alice');
    await openPicker(alice, text);
    await waitRow(alice, 'bob', 'Online');
    await (await find(alice, '.live-send-picker-input')).sendKeys(Key.ENTER);
    await waitGone(alice, '.live-send-picker', 'the picker to close on the acknowledgement');
  }

  before(async () => {
    service = await startCloudService();
    for (const name of /** @type {const} */ (['alice', 'bob', 'carol'])) {
      accounts[name] = await service.createAccount(name);
    }
    for (const who of sides) {
      const pad = await startPad(dirs[who], { env: { ZEST_CLOUD_ORIGIN: service.origin }, ownKeyring: true });
      pads[who] = pad;
      await waitFor(() => present(pad.driver, '.zest-editor .cm-content'), { what: `the editor of ${who}` });
      await openSettings(pad.driver);
      await showTab(pad.driver, 'connect', 'Connect');
      await enterKey(pad.driver, accounts[who].apiKey);
      await waitBadge(pad.driver, 'Connected');
      await closeSettingsWithEscape(pad.driver);
      await recordToasts(pad.driver);
    }
    for (const who of sides) await service.waitSessions(accounts[who].zestId, 1);
  });
  after(async () => {
    for (const who of sides) await closePad(pads[who], dirs[who]);
    await service.stop();
  });

  test('an invite from one pad and an accept on the other make two contacts who see each other online', async () => {
    const [alice, bob] = [driverOf('alice'), driverOf('bob')];
    await showContacts(alice);
    await showFilter(alice, 'Add Friend');
    const field = await find(alice, '.live-send-invite-field');
    // Typed as a person might paste it: upper case, with spaces around.
    await field.sendKeys(`  ${accounts.bob.zestId.toUpperCase()} `, Key.ENTER);
    await waitFor(async () => (await recordedToasts(alice)).some((toast) => toast.title === 'Friend invite sent'), {
      what: 'the invite to be sent',
    });
    await closeSettingsWithEscape(alice);

    await waitFor(
      async () =>
        (await recordedToasts(bob)).some(
          (toast) => toast.title === 'Friend request' && toast.message === 'alice sent you a friend request.',
        ),
      { what: 'the request to reach bob' },
    );
    await showContacts(bob);
    await showFilter(bob, 'Requests');
    await (await find(bob, `.live-send-person[data-zest-id="${accounts.alice.zestId}"] .live-send-action`)).click();
    await showFilter(bob, 'Contacts');
    const aliceOnline = `.live-send-person[data-zest-id="${accounts.alice.zestId}"] .live-send-presence-online`;
    await find(bob, aliceOnline);
    await closeSettingsWithEscape(bob);

    await waitFor(
      async () => (await recordedToasts(alice)).some((toast) => toast.title === 'Friend request accepted'),
      { what: 'alice to hear of the accept' },
    );
    await showContacts(alice);
    await find(alice, `.live-send-person[data-zest-id="${accounts.bob.zestId}"] .live-send-presence-online`);
    await closeSettingsWithEscape(alice);
  });

  test('a selection sent from one pad lands on the other as a card and a toast, acknowledged', async () => {
    const bob = driverOf('bob');
    const text = 'Meet at <b>noon</b> & bring the keys';
    await sendToBob(text);
    await waitFor(
      async () =>
        (await recordedToasts(bob)).some((toast) => toast.title === 'Live Send from alice' && toast.message === text),
      { what: 'the toast on bob’s pad' },
    );
    // The title bar offers the pane with the unread count, and opening it shows the card, as text.
    await (await find(bob, 'button[aria-label="Live Send, 1 unread"]')).click();
    await waitFor(async () => (await cardTexts(bob)).includes(text), { what: 'the card' });
    assert.equal(await present(bob, '.live-send-card-text b'), false, 'markup in a text stays text');
    // Seen: the count is gone, and Escape backs out of the pane to the editor.
    assert.equal(await present(bob, 'button[aria-label^="Live Send,"]'), false);
    await bob.actions().sendKeys(Key.ESCAPE).perform();
    await find(bob, '.zest-editor .cm-content');
  });

  test('the picker tells each refusal of the service, and a send that is never acknowledged', async () => {
    const alice = driverOf('alice');
    // Without a selection there is nothing to send: the status line says so and nothing opens.
    await pasteText(alice, 'nothing selected');
    await pressLiveSend(alice);
    await waitFor(async () => (await texts(alice, '.status-line')).includes('Select text to Live Send'), {
      what: 'the status line to ask for a selection',
    });
    assert.equal(await present(alice, '.live-send-picker'), false);

    for (const [mode, expected] of /** @type {const} */ ([
      ['recipient_offline', 'Recipient is offline.'],
      ['not_contact', 'Recipient is not an accepted contact.'],
      ['rate_limited', 'Live Send rate limit reached.'],
    ])) {
      await service.setRealtimeKnobs({ ack: { mode } });
      await openPicker(alice, `refused: ${mode}`);
      await waitRow(alice, 'bob', 'Online');
      await (await find(alice, '.live-send-picker-input')).sendKeys(Key.ENTER);
      assert.equal(await pickerFailure(alice), expected, mode);
      await (await find(alice, '.live-send-picker-input')).sendKeys(Key.ESCAPE);
      await waitGone(alice, '.live-send-picker', 'the picker to close');
    }

    await service.setRealtimeKnobs({ ack: { mode: 'none' } });
    await openPicker(alice, 'never acknowledged');
    await waitRow(alice, 'bob', 'Online');
    await (await find(alice, '.live-send-picker-input')).sendKeys(Key.ENTER);
    await waitPending(alice);
    // Escape is held while the pad waits for the acknowledgement.
    await (await find(alice, '.live-send-picker-input')).sendKeys(Key.ESCAPE);
    assert.equal(await present(alice, '.live-send-picker'), true);
    assert.equal(await pickerFailure(alice, ACK_TIMEOUT_MS + 10_000), 'Delivery unknown; not retried.');
    await (await find(alice, '.live-send-picker-input')).sendKeys(Key.ESCAPE);
    await waitGone(alice, '.live-send-picker', 'the picker to close');
  });

  test('a selection over 16 KiB cannot be sent; exactly 16 KiB can', async () => {
    const [alice, bob] = [driverOf('alice'), driverOf('bob')];
    // "é" is two bytes in UTF-8: the limit counts bytes, not characters.
    await openPicker(alice, 'é'.repeat(LIMIT_BYTES / 2) + 'x');
    assert.deepEqual(await texts(alice, '.live-send-picker-problem'), [
      'Selected text exceeds the 16 KiB Live Send limit.',
    ]);
    await (await find(alice, '.live-send-picker-input')).sendKeys(Key.ENTER);
    assert.equal(await present(alice, '.live-send-picker-pending'), false);
    await (await find(alice, '.live-send-picker-input')).sendKeys(Key.ESCAPE);
    await waitGone(alice, '.live-send-picker', 'the picker to close');

    const exact = 'é'.repeat(LIMIT_BYTES / 2);
    await sendToBob(exact);
    await waitFor(async () => (await recordedToasts(bob)).some((toast) => toast.message === `${'é'.repeat(117)}...`), {
      what: 'the 16 KiB text on bob’s pad',
    });
  });

  test('a contact who switches Live Send off shows offline, and cannot be chosen', async () => {
    const [alice, bob] = [driverOf('alice'), driverOf('bob')];
    const toggle = async () => {
      await openSettings(bob);
      await showTab(bob, 'connect', 'Connect');
      await clickUncovered(bob, await find(bob, '.live-send-card [role="switch"]'));
      await closeSettingsWithEscape(bob);
    };
    await toggle();
    await service.waitSessions(accounts.bob.zestId, 0);
    await openPicker(alice, 'anyone there?');
    await waitRow(alice, 'bob', 'Offline');
    const row = await find(alice, '.live-send-picker-list [role="option"]');
    assert.equal(await row.getAttribute('aria-disabled'), 'true');
    await (await find(alice, '.live-send-picker-input')).sendKeys(Key.ESCAPE);
    await waitGone(alice, '.live-send-picker', 'the picker to close');
    await toggle();
    await service.waitSessions(accounts.bob.zestId, 1);
  });

  test('texts from strangers, malformed events and repeated messages never reach the pad', async () => {
    const bob = driverOf('bob');
    const before = (await recordedToasts(bob)).length;
    await service.setRealtimeKnobs({ duplicateNextMessage: true });
    await sendToBob('delivered twice, shown once');
    /** @param {'alice' | 'carol'} name @param {string} id @param {string} text */
    const received = (name, id, text) => ({
      messageId: id,
      timestamp: Date.now(),
      sender: { zestId: accounts[name].zestId, username: name, avatar: { hasAvatar: false, contentType: null } },
      text,
    });
    const bobId = accounts.bob.zestId;
    await service.emit(bobId, 'liveSend:received', received('carol', 'spoof-1', 'from a stranger'));
    await service.emit(bobId, 'liveSend:received', { messageId: 'bad-1', text: 'no sender' });
    await service.emit(bobId, 'liveSend:received', received('alice', 'big-1', 'x'.repeat(LIMIT_BYTES + 1)));
    await service.emit(bobId, 'liveSend:presence', { zestId: 'not an id', online: 'yes' });
    // A good one last: once it is shown, the ones before it were handled, and dropped.
    await service.emit(bobId, 'liveSend:received', received('alice', 'good-1', 'from a contact'));
    await waitFor(async () => (await recordedToasts(bob)).some((toast) => toast.message === 'from a contact'), {
      what: 'the contact’s text',
    });
    const shown = (await recordedToasts(bob)).slice(before).map((toast) => toast.message);
    assert.deepEqual(shown, ['delivered twice, shown once', 'from a contact']);
  });

  test('a dropped connection comes back once, with a fresh ticket, and still delivers', async () => {
    const bob = driverOf('bob');
    const bobId = accounts.bob.zestId;
    const tickets = await service.ticketsIssued(bobId);
    assert.equal(await service.drop(bobId), 1);
    await service.waitSessions(bobId, 1);
    // One reconnect, one ticket: the pad does not keep trying on a timer.
    assert.equal(await service.ticketsIssued(bobId), tickets + 1);
    await sendToBob('after the drop');
    await waitFor(async () => (await recordedToasts(bob)).some((toast) => toast.message === 'after the drop'), {
      what: 'the text after the reconnect',
    });
  });

  test('a server kick ends the connection as revoked, with no reconnect', async () => {
    const bob = driverOf('bob');
    const bobId = accounts.bob.zestId;
    const tickets = await service.ticketsIssued(bobId);
    assert.equal(await service.kick(bobId), 1);
    await showContacts(bob);
    await waitLiveSendBadge(bob, 'Access revoked');
    await closeSettingsWithEscape(bob);
    // Time enough for a reconnect, had there been one.
    await new Promise((resolve) => setTimeout(resolve, 2000));
    assert.equal((await service.sessions())[bobId] ?? 0, 0);
    assert.equal(await service.ticketsIssued(bobId), tickets);
  });

  test('each debug log tells what its pad did on the network, and holds no key, ticket or sent text', async () => {
    const tickets = await service.ticketValues();
    assert.ok(tickets.length >= 3, 'a ticket per connection, and one for the reconnect');
    /** @type {Array<[string, string]>} */
    const secrets = [
      ["alice's API key", accounts.alice.apiKey],
      ["bob's API key", accounts.bob.apiKey],
      ...tickets.map((ticket, i) => /** @type {[string, string]} */ ([`ticket ${String(i + 1)}`, ticket])),
      ...offered.map((text, i) => /** @type {[string, string]} */ ([`sent text ${String(i + 1)}`, text])),
    ];
    for (const who of sides) {
      const events = await debugEvents(driverOf(who));
      const operations = new Set(events.map((event) => event.operation));
      for (const operation of [
        'api-key.validate',
        'profile.get',
        'directory.get',
        'ticket.issue',
        'realtime.connect',
      ]) {
        assert.ok(operations.has(operation), `${who}'s log has ${operation}`);
      }
      if (who === 'alice') assert.ok(operations.has('message.send'), 'the sender logs its sends');
      const text = JSON.stringify(events);
      for (const [what, secret] of secrets) assert.ok(!text.includes(secret), `${who}'s log holds no ${what}`);
    }
  });
});
