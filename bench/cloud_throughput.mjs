/*
 * The reference service's throughput on the identity route: 50 clients, each with its own
 * keep-alive connection, send keyed requests one after another for a few seconds.
 *
 *   node bench/cloud_throughput.mjs [clients] [seconds]
 *
 * Prints requests per second and the 50th and 99th percentile latencies. No baseline: the
 * figure is the service's own capacity on this machine.
 */
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const clients = Number(process.argv[2] ?? 50);
const seconds = Number(process.argv[3] ?? 5);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const data = mkdtempSync(path.join(tmpdir(), 'zest-cloud-bench-'));
const service = spawn(process.execPath, [path.join(root, 'cloud-service/dist/src/server.js'), '--test-mode'], {
  env: { ...process.env, PORT: '0', CLOUD_DATA: data, LOG: '0' },
  stdio: ['ignore', 'pipe', 'inherit'],
});

try {
  const origin = await /** @type {Promise<string>} */ (
    new Promise((resolve, reject) => {
      let said = '';
      service.stdout.setEncoding('utf8');
      service.stdout.on('data', (/** @type {string} */ chunk) => {
        said += chunk;
        const found = /listening on (\S+)/.exec(said);
        if (found?.[1]) resolve(found[1]);
      });
      service.once('exit', () => reject(new Error(`the service ended: ${said}`)));
    })
  );
  const made = await fetch(`${origin}/__test/accounts`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ name: 'bench' }),
  });
  const { apiKey } = await /** @type {Promise<{ apiKey: string }>} */ (made.json());
  const url = new URL('/api/v1/zest/identity', origin);
  const headers = {
    authorization: `Bearer ${apiKey}`,
    accept: 'application/json',
    'x-zest-version': '1.4.0',
    'x-zest-platform': 'linux',
    'x-zest-os': 'linux',
    'x-zest-arch': 'x64',
  };

  /** @param {http.Agent} agent @returns {Promise<number>} milliseconds */
  const request = (agent) =>
    new Promise((resolve, reject) => {
      const start = performance.now();
      const sent = http.get(url, { agent, headers }, (response) => {
        response.resume();
        response.on('end', () =>
          response.statusCode === 200
            ? resolve(performance.now() - start)
            : reject(new Error(`${response.statusCode}`)),
        );
      });
      sent.on('error', reject);
    });

  /** @type {number[]} */
  const latencies = [];
  const deadline = performance.now() + seconds * 1000;
  const started = performance.now();
  await Promise.all(
    Array.from({ length: clients }, async () => {
      const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
      while (performance.now() < deadline) latencies.push(await request(agent));
      agent.destroy();
    }),
  );
  const elapsed = (performance.now() - started) / 1000;
  latencies.sort((a, b) => a - b);
  const at = (/** @type {number} */ share) =>
    latencies[Math.min(latencies.length - 1, Math.floor(latencies.length * share))] ?? 0;
  console.log(
    `identity route, ${clients} clients for ${seconds} s: ${(latencies.length / elapsed).toFixed(0)} requests/s, ` +
      `p50 ${at(0.5).toFixed(1)} ms, p99 ${at(0.99).toFixed(1)} ms`,
  );
} finally {
  service.kill('SIGTERM');
  rmSync(data, { recursive: true, force: true });
}
