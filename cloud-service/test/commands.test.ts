import assert from 'node:assert/strict';
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const DIST = fileURLToPath(new URL('../src/', import.meta.url));
// The repository's recipe for a certificate no system trusts (dist/test is two levels down).
const TEST_CERTIFICATE = fileURLToPath(new URL('../../../scripts/test-certificate', import.meta.url));

function admin(folder: string, ...args: string[]): string {
  return execFileSync(process.execPath, [join(DIST, 'admin.js'), ...args], {
    env: { ...process.env, CLOUD_DATA: folder },
    encoding: 'utf8',
  });
}

/** Starts the real entry point and waits for its "listening" line; answers the process and origin. */
async function serve(
  env: Record<string, string>,
  args: string[] = [],
): Promise<{ child: ChildProcess; origin: string }> {
  const child = spawn(process.execPath, [join(DIST, 'server.js'), ...args], {
    env: { ...process.env, PORT: '0', LOG: '0', ...env },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let output = '';
  child.stdout.setEncoding('utf8');
  for await (const chunk of child.stdout) {
    output += chunk as string;
    const match = /listening on (\S+)/.exec(output);
    if (match) return { child, origin: match[1]! };
  }
  throw new Error(`The service stopped before listening: ${output}`);
}

async function stop(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null) return;
  child.kill('SIGTERM');
  await once(child, 'exit');
}

function parseCreated(output: string): { zestId: string; key: string } {
  const zestId = /^Zest ID: (\S+)$/m.exec(output)?.[1];
  const key = /^API key: (\S+)$/m.exec(output)?.[1];
  assert.ok(zestId !== undefined && key !== undefined, output);
  return { zestId, key };
}

describe('admin command and server entry point', () => {
  let folder: string;
  before(() => {
    folder = mkdtempSync(join(tmpdir(), 'zest-cloud-cli-'));
  });
  after(() => {
    rmSync(folder, { recursive: true, force: true });
  });

  test('an account made by the admin command signs in to the running service', async () => {
    const { zestId, key } = parseCreated(admin(folder, 'create-account', '--name', 'alice'));
    assert.match(zestId, /^[0-9a-f]{6}$/);
    assert.match(key, /^zestkey_[A-Za-z0-9_-]{12}_[A-Za-z0-9_-]{43}$/);
    assert.ok(!readFileSync(join(folder, 'zest-cloud.db')).includes(key), 'the key itself is stored');
    assert.match(admin(folder, 'list-accounts'), new RegExp(`^${zestId} alice$`, 'm'));

    const snippets = join(folder, 'snippets.json');
    writeFileSync(
      snippets,
      JSON.stringify([{ id: 'a', name: 'A', snippet_content: 'x', is_executable: true, is_bookmarked: true }]),
    );
    admin(folder, 'set-snippets', '--zest-id', zestId, '--file', snippets);
    const avatar = join(folder, 'face.png');
    writeFileSync(avatar, 'not really a png');
    admin(folder, 'set-avatar', '--zest-id', zestId, '--file', avatar);

    const { child, origin } = await serve({ CLOUD_DATA: folder });
    try {
      assert.match(origin, /^http:\/\/127\.0\.0\.1:\d+$/);
      const headers = { authorization: `Bearer ${key}` };
      const identity = (await (await fetch(`${origin}/api/v1/zest/identity`, { headers })).json()) as {
        data: { identity: { zestId: string; avatar: { version: number } } };
      };
      assert.equal(identity.data.identity.zestId, zestId);
      assert.equal(identity.data.identity.avatar.version, 1);
      const feed = (await (await fetch(`${origin}/api/v1/zest/snippets`, { headers })).json()) as { data: unknown[] };
      assert.equal(feed.data.length, 1);
      // Test mode is off unless asked for.
      assert.equal((await fetch(`${origin}/__test/knobs`)).status, 404);
      // A second key from add-key works alongside the first.
      const second = /^API key: (\S+)$/m.exec(admin(folder, 'add-key', '--zest-id', zestId))![1]!;
      const again = await fetch(`${origin}/api/v1/zest/identity`, { headers: { authorization: `Bearer ${second}` } });
      assert.equal(again.status, 200);
    } finally {
      await stop(child);
    }
  });

  test('test mode is on only when asked for by flag or environment', async () => {
    const runs: [Record<string, string>, string[], number][] = [
      [{ ZEST_CLOUD_TEST_MODE: '1' }, [], 200],
      [{}, ['--test-mode'], 200],
      [{ ZEST_CLOUD_TEST_MODE: '0' }, [], 404],
    ];
    for (const [env, args, status] of runs) {
      const { child, origin } = await serve({ CLOUD_DATA: folder, ...env }, args);
      try {
        assert.equal((await fetch(`${origin}/__test/knobs`)).status, status, JSON.stringify([env, args]));
      } finally {
        await stop(child);
      }
    }
  });

  test('bad admin input fails with a message and a non-zero status', () => {
    const failures: string[][] = [
      [],
      ['create-account'],
      ['frobnicate'],
      ['set-avatar', '--zest-id', '000000', '--file', 'x.png'],
      ['set-snippets', '--zest-id', 'nothex', '--file', 'x.json'],
    ];
    for (const args of failures) {
      assert.throws(() => admin(folder, ...args), /admin: /, args.join(' '));
    }
  });

  test('snippets added and unbookmarked one at a time reach the feed as the admin listed them', async () => {
    const { zestId, key } = parseCreated(admin(folder, 'create-account', '--name', 'snippets'));
    const script = join(folder, 'upper.js');
    writeFileSync(script, 'return input.toUpperCase();\n');
    const added = admin(
      folder,
      'add-snippet',
      '--zest-id',
      zestId,
      '--name',
      'Upper case',
      '--file',
      script,
      '--comment',
      'shouts',
      '--mode',
      'zest',
      '--id',
      'upper',
    );
    assert.match(added, /^Snippet id: upper$/m);
    const generated = /^Snippet id: (\S+)$/m.exec(
      admin(folder, 'add-snippet', '--zest-id', zestId, '--name', 'Draft', '--file', script, '--not-executable'),
    )?.[1];
    assert.ok(generated !== undefined && generated !== 'upper');
    assert.equal(admin(folder, 'list-snippets', '--zest-id', zestId), `upper xb Upper case\n${generated} -b Draft\n`);

    admin(folder, 'bookmark', '--zest-id', zestId, '--id', 'upper', '--off');
    assert.match(admin(folder, 'list-snippets', '--zest-id', zestId), /^upper x- Upper case$/m);

    const { child, origin } = await serve({ CLOUD_DATA: folder });
    try {
      const answer = await fetch(`${origin}/api/v1/zest/snippets`, { headers: { authorization: `Bearer ${key}` } });
      const feed = (await answer.json()) as { data: Record<string, unknown>[] };
      assert.deepEqual(feed.data, [
        {
          id: 'upper',
          name: 'Upper case',
          comment: 'shouts',
          snippet_content: 'return input.toUpperCase();\n',
          is_executable: true,
          is_bookmarked: false,
          mode: 'zest',
        },
        {
          id: generated,
          name: 'Draft',
          snippet_content: 'return input.toUpperCase();\n',
          is_executable: false,
          is_bookmarked: true,
        },
      ]);
    } finally {
      await stop(child);
    }
  });

  test('refused snippet commands say why and leave the library as it was', () => {
    const { zestId } = parseCreated(admin(folder, 'create-account', '--name', 'refusals'));
    const script = join(folder, 'echo.js');
    writeFileSync(script, 'return input;');
    admin(folder, 'add-snippet', '--zest-id', zestId, '--name', 'Echo', '--file', script, '--id', 'echo');
    const before = admin(folder, 'list-snippets', '--zest-id', zestId);
    const empty = join(folder, 'empty.js');
    writeFileSync(empty, '');
    const add = ['add-snippet', '--zest-id', zestId, '--name', 'Other'];
    const refusals: [string[], RegExp][] = [
      [[...add, '--file', script, '--id', 'echo'], /already has a snippet with the id "echo"/],
      [
        [...add, '--file', join(folder, 'missing.js')],
        /Cannot read the script file ".*missing\.js": it does not exist/,
      ],
      [[...add, '--file', empty], /The script file ".*empty\.js" is empty/],
      [[...add, '--file', script, '--mode', 'python'], /--mode must be "native" or "zest"/],
      [['add-snippet', '--zest-id', zestId, '--file', script], /--name is required/],
      [['bookmark', '--zest-id', zestId, '--id', 'nope'], /has no snippet with the id "nope"/],
      [['list-snippets', '--zest-id', '000000'], /No account has the Zest ID "000000"/],
    ];
    for (const [args, message] of refusals) {
      assert.throws(() => admin(folder, ...args), message, args.join(' '));
    }
    assert.equal(admin(folder, 'list-snippets', '--zest-id', zestId), before);
  });

  test('with a certificate and key the service speaks HTTPS and hands out wss origins', async () => {
    const cert = join(folder, 'cert.pem');
    const keyFile = join(folder, 'key.pem');
    execFileSync(TEST_CERTIFICATE, [folder], { stdio: 'ignore' });
    const { key } = parseCreated(admin(folder, 'create-account', '--name', 'tls'));
    const { child, origin } = await serve({ CLOUD_DATA: folder, TLS_CERT: cert, TLS_KEY: keyFile });
    try {
      assert.match(origin, /^https:\/\/127\.0\.0\.1:\d+$/);
      const body = await new Promise<string>((resolve, reject) => {
        const call = request(
          `${origin}/api/v1/zest/realtime/ticket`,
          { method: 'POST', ca: readFileSync(cert), headers: { authorization: `Bearer ${key}` } },
          (response) => {
            let text = '';
            response.setEncoding('utf8');
            response.on('data', (chunk: string) => (text += chunk));
            response.on('end', () => resolve(text));
          },
        );
        call.on('error', reject);
        call.end();
      });
      const ticket = (JSON.parse(body) as { data: { socketOrigin: string } }).data;
      assert.equal(ticket.socketOrigin, origin.replace('https', 'wss'));
    } finally {
      await stop(child);
    }
  });
});
