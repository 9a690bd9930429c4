import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';
import { startService, type Harness, type User } from './helpers.js';
import { befriend, openPad, settle, untilSessions, type Pad } from './pad.js';

describe('live presence', { timeout: 30_000 }, () => {
  let h: Harness;
  const pads: Pad[] = [];
  const open = async (user: User) => {
    const pad = await openPad(h, user);
    pads.push(pad);
    return pad;
  };
  before(async () => {
    h = await startService();
  });
  afterEach(async () => {
    await Promise.all(pads.splice(0).map((pad) => pad.close()));
  });
  after(() => h.close());

  test('the snapshot holds online contacts only, and contacts hear an account arrive and leave once', async () => {
    const [ana, ben, cid, dan] = [await h.user('ana'), await h.user('ben'), await h.user('cid'), await h.user('dan')];
    await befriend(h, ana, ben);
    await befriend(h, ana, cid);
    const benPad = await open(ben);
    const stranger = await open(dan);
    assert.deepEqual(benPad.snapshot, { onlineZestIds: [] });

    const first = await open(ana);
    assert.deepEqual(first.snapshot, { onlineZestIds: [ben.zestId] });
    assert.deepEqual(await benPad.next('liveSend:presence'), { zestId: ana.zestId, online: true });
    const second = await open(ana);
    assert.deepEqual(second.snapshot, { onlineZestIds: [ben.zestId] });
    assert.deepEqual(await settle(h, benPad), [
      'liveSend:presenceSnapshot',
      'liveSend:presence',
      'liveSend:directoryChanged',
    ]);
    assert.deepEqual(await settle(h, stranger), ['liveSend:presenceSnapshot', 'liveSend:directoryChanged']);

    await first.close();
    await untilSessions(h, ana.zestId, 1);
    assert.equal((await settle(h, benPad)).filter((name) => name === 'liveSend:presence').length, 1);
    await second.close();
    assert.deepEqual(await benPad.next('liveSend:presence'), { zestId: ana.zestId, online: false });
  });

  test('two accounts that become contacts while online learn of each other at once', async () => {
    const [eve, fay] = [await h.user('eve'), await h.user('fay')];
    const [evePad, fayPad] = [await open(eve), await open(fay)];
    await h.ok('POST', '/api/v1/zest/requests', 201, { key: eve.key, body: { zestId: fay.zestId } });
    await h.ok('POST', `/api/v1/zest/requests/${eve.zestId}/accept`, 200, { key: fay.key });
    assert.deepEqual(await evePad.next('liveSend:presence'), { zestId: fay.zestId, online: true });
    assert.deepEqual(await fayPad.next('liveSend:presence'), { zestId: eve.zestId, online: true });
  });
});

describe('live directory pushes', { timeout: 30_000 }, () => {
  let h: Harness;
  let sam: User;
  let tom: User;
  let samPad: Pad;
  let tomPads: Pad[];
  before(async () => {
    h = await startService();
    [sam, tom] = [await h.user('sam'), await h.user('tom')];
    samPad = await openPad(h, sam);
    tomPads = [await openPad(h, tom), await openPad(h, tom)];
  });
  after(async () => {
    await Promise.all([samPad, ...tomPads].map((pad) => pad.close()));
    await h.close();
  });

  test('each change reaches every session of the other side, with the directory its route answers', async () => {
    const profile = async (user: User) => h.ok('GET', '/api/v1/zest/profile', 200, { key: user.key });
    // [what happens, who does it, method, path, who hears it, the change they are told of]
    const steps: [string, User, string, string, User, string | undefined][] = [
      ['sam asks tom', sam, 'POST', '/api/v1/zest/requests', tom, 'request_received'],
      ['tom declines', tom, 'DELETE', `/api/v1/zest/requests/${sam.zestId}`, sam, 'request_declined'],
      ['sam asks again', sam, 'POST', '/api/v1/zest/requests', tom, 'request_received'],
      ['sam cancels', sam, 'DELETE', `/api/v1/zest/requests/${tom.zestId}`, tom, undefined],
      ['sam asks once more', sam, 'POST', '/api/v1/zest/requests', tom, 'request_received'],
      ['tom accepts', tom, 'POST', `/api/v1/zest/requests/${sam.zestId}/accept`, sam, 'request_accepted'],
      ['tom removes sam', tom, 'DELETE', `/api/v1/zest/contacts/${sam.zestId}`, sam, undefined],
    ];
    for (const [what, actor, method, path, hearer, type] of steps) {
      const body = method === 'POST' && path.endsWith('requests') ? { zestId: tom.zestId } : undefined;
      const answer = await h.call(method, path, { key: actor.key, body });
      assert.ok(answer.status < 300, `${what}: ${answer.text}`);
      const directory = await h.ok('GET', '/api/v1/zest/directory', 200, { key: hearer.key });
      const expected =
        type === undefined ? { directory } : { directory, change: { type, actor: await profile(actor) } };
      for (const pad of hearer === tom ? tomPads : [samPad]) {
        assert.deepEqual(await pad.next('liveSend:directoryChanged'), expected, what);
      }
    }
    // Nobody hears of their own changes: four pushes reached tom, three sam.
    await settle(h, samPad);
    await settle(h, tomPads[0]!);
    await tomPads[1]!.next('liveSend:directoryChanged');
    const pushes = (pad: Pad) => pad.events.filter(([name]) => name === 'liveSend:directoryChanged').length - 1;
    assert.deepEqual([samPad, ...tomPads].map(pushes), [3, 4, 4]);
  });
});

describe('live send', { timeout: 30_000 }, () => {
  let h: Harness;
  let ann: User;
  let bob: User;
  let carl: User;
  let dora: User;
  let annPad: Pad;
  let bobPads: Pad[];
  let carlPad: Pad;
  before(async () => {
    h = await startService({ sendsPerMinute: 1000 });
    [ann, bob, carl, dora] = [await h.user('ann'), await h.user('bob'), await h.user('carl'), await h.user('dora')];
    await befriend(h, ann, bob);
    await befriend(h, ann, dora);
    annPad = await openPad(h, ann);
    bobPads = [await openPad(h, bob), await openPad(h, bob)];
    carlPad = await openPad(h, carl);
  });
  after(async () => {
    await Promise.all([annPad, carlPad, ...bobPads].map((pad) => pad.close()));
    await h.close();
  });

  test('a message reaches every session of the recipient, stamped with the sender as the directory shows it', async () => {
    const before = Date.now();
    const ack = await annPad.send({ recipientZestId: bob.zestId, text: 'hello ☕' });
    assert.deepEqual(Object.keys(ack).sort(), ['deliveredSessions', 'messageId', 'ok']);
    assert.equal(ack.ok, true);
    assert.equal(ack.deliveredSessions, 2);
    assert.ok(typeof ack.messageId === 'string' && ack.messageId !== '');
    const sender = await h.ok('GET', '/api/v1/zest/profile', 200, { key: ann.key });
    for (const pad of bobPads) {
      const received = await pad.next('liveSend:received');
      assert.ok(typeof received.timestamp === 'number' && received.timestamp >= before);
      assert.deepEqual(received, { messageId: ack.messageId, timestamp: received.timestamp, sender, text: 'hello ☕' });
    }
    // Only the recipient hears of it, and nothing anyone received holds the sender's key or ticket.
    assert.deepEqual(await settle(h, carlPad), ['liveSend:presenceSnapshot', 'liveSend:directoryChanged']);
    const everything = JSON.stringify([ack, ...[annPad, carlPad, ...bobPads].map((pad) => pad.events)]);
    assert.ok(!everything.includes(ann.key) && !everything.includes(annPad.ticket));
  });

  test('sends are refused with the code the pad tells apart', async () => {
    const cases: [string, unknown, string][] = [
      ['a stranger', { recipientZestId: carl.zestId, text: 'hi' }, 'not_contact'],
      ['oneself', { recipientZestId: ann.zestId, text: 'hi' }, 'not_contact'],
      ['a contact with no session', { recipientZestId: dora.zestId, text: 'hi' }, 'recipient_offline'],
      ['16 KiB and one byte', { recipientZestId: bob.zestId, text: 'x'.repeat(16 * 1024 + 1) }, 'payload_too_large'],
      ['16 KiB and two bytes of UTF-8', { recipientZestId: bob.zestId, text: 'é'.repeat(8193) }, 'payload_too_large'],
      // Upper-casing alone leaves an all-digit ID as it was, and it is then valid.
      [
        'an upper-case ID',
        { recipientZestId: bob.zestId.toUpperCase().replace(/^./, 'A'), text: 'hi' },
        'invalid_payload',
      ],
      ['no recipient', { text: 'hi' }, 'invalid_payload'],
      ['a number for text', { recipientZestId: bob.zestId, text: 5 }, 'invalid_payload'],
      ['a bare string', 'hi', 'invalid_payload'],
    ];
    for (const [what, payload, code] of cases) {
      const ack = await annPad.send(payload);
      assert.equal(ack.ok, false, what);
      assert.equal(ack.code, code, what);
      assert.ok(typeof ack.message === 'string' && ack.message !== '', what);
    }
    for (const text of ['x'.repeat(16 * 1024), 'é'.repeat(8192)]) {
      assert.equal((await annPad.send({ recipientZestId: bob.zestId, text })).ok, true);
    }
  });
});

describe('live send rate limit', { timeout: 30_000 }, () => {
  let h: Harness;
  after(() => h.close());

  test('an account that sent its quota for the minute is refused, others are not', async () => {
    h = await startService({ sendsPerMinute: 2 });
    const [gil, hal, ida] = [await h.user('gil'), await h.user('hal'), await h.user('ida')];
    await befriend(h, gil, hal);
    await befriend(h, ida, hal);
    const pads = [await openPad(h, gil), await openPad(h, hal), await openPad(h, ida)];
    const [gilPad, , idaPad] = pads as [Pad, Pad, Pad];
    const codes = [];
    for (let i = 0; i < 3; i++) codes.push((await gilPad.send({ recipientZestId: hal.zestId, text: `${i}` })).code);
    assert.deepEqual(codes, [undefined, undefined, 'rate_limited']);
    assert.equal((await idaPad.send({ recipientZestId: hal.zestId, text: 'hi' })).ok, true);
    await Promise.all(pads.map((pad) => pad.close()));
  });
});
