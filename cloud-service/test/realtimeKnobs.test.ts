import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { errorCode, startService, type Harness, type User } from './helpers.js';
import { befriend, openPad, settle, untilSessions, type Pad } from './pad.js';

describe('realtime test knobs', { timeout: 30_000 }, () => {
  let h: Harness;
  let amy: User;
  let bea: User;
  let ghost: User;
  let amyPad: Pad;
  let beaPad: Pad;
  before(async () => {
    h = await startService();
    [amy, bea, ghost] = [await h.user('amy'), await h.user('bea'), await h.user('ghost')];
    await befriend(h, amy, bea);
    await befriend(h, amy, ghost);
    amyPad = await openPad(h, amy);
    beaPad = await openPad(h, bea);
    await amyPad.next('liveSend:presence');
  });
  after(async () => {
    await Promise.all([amyPad, beaPad].map((pad) => pad.close()));
    await h.close();
  });

  /** Sets a knob; answers what the route reports, which is nothing for POST /__test/realtime. */
  const post = async (path: string, body: unknown) => {
    const answer = await h.call('POST', path, { body });
    assert.equal(answer.status, path === '/__test/realtime' ? 204 : 200, answer.text);
    return answer.json;
  };
  const sendToBea = (text: string) => amyPad.send({ recipientZestId: bea.zestId, text });

  test('the session counts show who is connected', async () => {
    const counts = (await h.call('GET', '/__test/realtime/sessions')).json as Record<string, number>;
    assert.deepEqual(counts, { [amy.zestId]: 1, [bea.zestId]: 1 });
  });

  test('the ticket counts show how many tickets each account was issued, and the values the last one', async () => {
    const counts = async () => (await h.call('GET', '/__test/realtime/tickets')).json as Record<string, number>;
    const before = await counts();
    assert.equal(before[amy.zestId], 1);
    const issued = await h.ok('POST', '/api/v1/zest/realtime/ticket', 200, { key: amy.key });
    assert.deepEqual(await counts(), { ...before, [amy.zestId]: 2 });
    const { tickets } = (await h.call('GET', '/__test/realtime/ticket-values')).json as { tickets: string[] };
    assert.equal(tickets.at(-1), issued.ticket);
  });

  test('presence can be claimed for an account with no session, and later snapshots agree', async () => {
    assert.deepEqual(await post('/__test/realtime/presence', { zestId: ghost.zestId, online: true }), { notified: 1 });
    assert.deepEqual(await amyPad.next('liveSend:presence'), { zestId: ghost.zestId, online: true });
    const second = await openPad(h, amy);
    assert.deepEqual(second.snapshot.onlineZestIds.sort(), [bea.zestId, ghost.zestId].sort());
    assert.deepEqual(await post('/__test/realtime/presence', { zestId: ghost.zestId, online: false }), { notified: 2 });
    for (const pad of [amyPad, second]) {
      assert.deepEqual(await pad.next('liveSend:presence'), { zestId: ghost.zestId, online: false });
    }
    await second.close();
    await untilSessions(h, amy.zestId, 1);
  });

  test('a directory change can be pushed with or without the directory and a change', async () => {
    const directory = await h.ok('GET', '/api/v1/zest/directory', 200, { key: bea.key });
    const actor = await h.ok('GET', '/api/v1/zest/profile', 200, { key: amy.key });
    const cases: [Record<string, unknown>, Record<string, unknown>][] = [
      [{ directory: true }, { directory }],
      [{ directory: false }, {}],
      [
        { directory: false, change: { type: 'request_accepted', actor: amy.zestId } },
        { change: { type: 'request_accepted', actor } },
      ],
      [
        { directory: true, change: { type: 'request_received', actor: amy.zestId } },
        { directory, change: { type: 'request_received', actor } },
      ],
    ];
    for (const [body, event] of cases) {
      assert.deepEqual(await post('/__test/realtime/directory-changed', { zestId: bea.zestId, ...body }), {
        notified: 1,
      });
      assert.deepEqual(await beaPad.next('liveSend:directoryChanged'), event, JSON.stringify(body));
    }
  });

  test('the next message can be delivered twice under one id', async () => {
    await post('/__test/realtime', { duplicateNextMessage: true });
    const ack = await sendToBea('twice');
    const [first, second] = [await beaPad.next('liveSend:received'), await beaPad.next('liveSend:received')];
    assert.equal(first.messageId, ack.messageId);
    assert.deepEqual(second, first);
    await sendToBea('once');
    assert.equal((await beaPad.next('liveSend:received')).text, 'once');
    const names = await settle(h, beaPad);
    assert.equal(names.filter((name) => name === 'liveSend:received').length, 3);
  });

  test('acks can be forced to succeed or fail for the next sends', async () => {
    const failures = ['recipient_offline', 'not_contact', 'payload_too_large', 'rate_limited', 'delivery_unknown'];
    for (const code of failures) {
      await post('/__test/realtime', { ack: { mode: code } });
      assert.deepEqual(await sendToBea(code), { ok: false, code, message: 'Refused by a test knob' });
    }
    // Forced success: no session of ghost, and a delivery count of 0 ("unknown").
    await post('/__test/realtime', { ack: { mode: 'ok', times: 2 } });
    const offline = await amyPad.send({ recipientZestId: ghost.zestId, text: 'nobody there' });
    assert.deepEqual([offline.ok, offline.deliveredSessions], [true, 1]);
    assert.equal((await sendToBea('real')).deliveredSessions, 1);
    await post('/__test/realtime', { ack: { mode: 'ok', deliveredSessions: 0 } });
    assert.equal((await sendToBea('unknown')).deliveredSessions, 0);
    // The knobs have lapsed: a stranger is refused for real again.
    assert.equal((await amyPad.send({ recipientZestId: amy.zestId, text: 'me' })).code, 'not_contact');
    // Refusals delivered nothing; the forced successes to bea went through.
    assert.deepEqual(
      [(await beaPad.next('liveSend:received')).text, (await beaPad.next('liveSend:received')).text],
      ['real', 'unknown'],
    );
    const names = await settle(h, beaPad);
    assert.equal(names.filter((name) => name === 'liveSend:received').length, 5);
  });

  test('an ack can be withheld or held back while the message is delivered', async () => {
    await post('/__test/realtime', { ack: { mode: 'none' } });
    let unanswered = true;
    void sendToBea('lost ack').then(() => (unanswered = false));
    assert.equal((await beaPad.next('liveSend:received')).text, 'lost ack');
    assert.equal((await sendToBea('answered')).ok, true);
    assert.ok(unanswered);
    await beaPad.next('liveSend:received');

    await post('/__test/realtime', { ack: { mode: 'late', delayMs: 300 } });
    const started = Date.now();
    const late = await sendToBea('late');
    assert.ok(Date.now() - started >= 290);
    assert.equal(late.ok, true);
    assert.equal((await beaPad.next('liveSend:received')).messageId, late.messageId);
  });

  test('a kick ends every session of the account as a server disconnect, and its contacts see it leave', async () => {
    const cat = await h.user('cat');
    await befriend(h, cat, amy);
    const catPads = [await openPad(h, cat), await openPad(h, cat)];
    assert.deepEqual(await amyPad.next('liveSend:presence'), { zestId: cat.zestId, online: true });
    assert.deepEqual(await post('/__test/realtime/kick', { zestId: cat.zestId }), { disconnected: 2 });
    assert.deepEqual(await Promise.all(catPads.map((pad) => pad.disconnected)), [
      'io server disconnect',
      'io server disconnect',
    ]);
    assert.deepEqual(await amyPad.next('liveSend:presence'), { zestId: cat.zestId, online: false });
    assert.deepEqual(await post('/__test/realtime/kick', { zestId: cat.zestId }), { disconnected: 0 });
  });

  test('a drop closes the transport of every session of the account, and its contacts see it leave', async () => {
    const dan = await h.user('dan');
    await befriend(h, dan, amy);
    const danPads = [await openPad(h, dan), await openPad(h, dan)];
    assert.deepEqual(await amyPad.next('liveSend:presence'), { zestId: dan.zestId, online: true });
    assert.deepEqual(await post('/__test/realtime/drop', { zestId: dan.zestId }), { dropped: 2 });
    // No disconnect packet: the client takes it for a network failure, not a revocation.
    assert.deepEqual(await Promise.all(danPads.map((pad) => pad.disconnected)), ['transport close', 'transport close']);
    assert.deepEqual(await amyPad.next('liveSend:presence'), { zestId: dan.zestId, online: false });
    await untilSessions(h, dan.zestId, 0);
    assert.deepEqual(await post('/__test/realtime/drop', { zestId: dan.zestId }), { dropped: 0 });
  });

  test('any payload can be emitted raw under each server event to every session of one account', async () => {
    const second = await openPad(h, bea);
    const bystander = await openPad(h, amy);
    const stranger = { zestId: 'fedcba', username: 'mallory', avatar: null };
    const payloads: [string, unknown][] = [
      ['liveSend:presenceSnapshot', { onlineZestIds: 'everyone' }],
      ['liveSend:presence', { zestId: 'NOT-AN-ID', online: 'maybe' }],
      ['liveSend:directoryChanged', { directory: [], change: { type: 'request_exploded' } }],
      ['liveSend:received', { messageId: 'spoofed', timestamp: Date.now(), sender: stranger, text: 'hi' }],
      ['liveSend:received', 'not an object'],
      ['liveSend:received', null],
      ['liveSend:presence', [1, 2, 3]],
    ];
    for (const [event, payload] of payloads) {
      const what = `${event} ${JSON.stringify(payload)}`;
      assert.deepEqual(
        await post('/__test/realtime/emit', { zestId: bea.zestId, event, payload }),
        { notified: 2 },
        what,
      );
      for (const pad of [beaPad, second]) assert.deepEqual(await pad.next(event), payload, what);
    }
    // Only the named account heard them.
    assert.deepEqual(await settle(h, bystander), ['liveSend:presenceSnapshot', 'liveSend:directoryChanged']);
    await Promise.all([second, bystander].map((pad) => pad.close()));
    await untilSessions(h, bea.zestId, 1);
    await untilSessions(h, amy.zestId, 1);
  });

  test('malformed knob bodies are refused with what is wrong', async () => {
    const unknownId = [amy, bea, ghost].some((user) => user.zestId === 'abcdef') ? 'fedcba' : 'abcdef';
    const cases: [string, unknown, number, RegExp][] = [
      ['/__test/realtime', {}, 400, /one or more of/],
      ['/__test/realtime', { colour: 'red' }, 400, /unknown member "colour"/],
      ['/__test/realtime', { duplicateNextMessage: 'yes' }, 400, /duplicateNextMessage must be a boolean/],
      ['/__test/realtime', { ack: 'ok' }, 400, /ack must be an object/],
      ['/__test/realtime', { ack: { mode: 'maybe' } }, 400, /ack.mode must be one of/],
      ['/__test/realtime', { ack: { mode: 'late' } }, 400, /delayMs goes with mode "late"/],
      ['/__test/realtime', { ack: { mode: 'ok', delayMs: 5 } }, 400, /delayMs goes with mode "late"/],
      ['/__test/realtime', { ack: { mode: 'late', delayMs: 0 } }, 400, /delayMs must be 1 to 120000/],
      ['/__test/realtime', { ack: { mode: 'none', deliveredSessions: 0 } }, 400, /with mode "ok" only/],
      ['/__test/realtime', { ack: { mode: 'ok', deliveredSessions: -1 } }, 400, /deliveredSessions must be/],
      ['/__test/realtime', { ack: { mode: 'ok', times: 0 } }, 400, /times must be a positive integer/],
      ['/__test/realtime/kick', { zestId: 'ABC123' }, 400, /zestId must be a Zest ID/],
      ['/__test/realtime/kick', { zestId: amy.zestId, all: true }, 400, /unknown member "all"/],
      ['/__test/realtime/drop', { zestId: 'abc' }, 400, /zestId must be a Zest ID/],
      ['/__test/realtime/drop', { zestId: unknownId }, 404, /No user has the given Zest ID/],
      ['/__test/realtime/emit', { zestId: bea.zestId, event: 'liveSend:received' }, 400, /payload is missing/],
      ['/__test/realtime/emit', { zestId: bea.zestId, event: 'message', payload: {} }, 400, /event must be one of/],
      ['/__test/realtime/emit', { zestId: bea.zestId, payload: {} }, 400, /event must be one of/],
      [
        '/__test/realtime/emit',
        { zestId: bea.zestId, event: 'liveSend:presence', payload: {}, times: 2 },
        400,
        /unknown member "times"/,
      ],
      [
        '/__test/realtime/emit',
        { zestId: unknownId, event: 'liveSend:presence', payload: {} },
        404,
        /No user has the given Zest ID/,
      ],
      ['/__test/realtime/presence', { zestId: amy.zestId }, 400, /online must be true or false/],
      ['/__test/realtime/presence', { zestId: unknownId, online: true }, 404, /No user has the given Zest ID/],
      ['/__test/realtime/directory-changed', { zestId: bea.zestId }, 400, /directory must be true/],
      [
        '/__test/realtime/directory-changed',
        { zestId: bea.zestId, directory: true, change: { type: 'request_lost', actor: amy.zestId } },
        400,
        /change.type must be one of/,
      ],
      [
        '/__test/realtime/directory-changed',
        { zestId: bea.zestId, directory: true, change: { type: 'request_received', actor: unknownId } },
        404,
        /No user has the actor Zest ID/,
      ],
    ];
    for (const [path, body, status, message] of cases) {
      const answer = await h.call('POST', path, { body });
      assert.equal(answer.status, status, `${path} ${JSON.stringify(body)}: ${answer.text}`);
      assert.equal(errorCode(answer), status === 400 ? 'validation' : 'user_not_found');
      assert.match((answer.json as { error: { message: string } }).error.message, message);
    }
    // None of them took effect: the next send is answered for real.
    assert.equal((await sendToBea('after the refusals')).deliveredSessions, 1);
    await beaPad.next('liveSend:received');
  });
});
