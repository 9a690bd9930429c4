import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { buildService } from './service.js';
import { dataFolder, settingsFromEnv } from './settings.js';
import { SqliteStorage } from './sqliteStorage.js';

/** Starts the service from the environment; see README.md for the variables. */
async function main(): Promise<void> {
  const env = process.env;
  const settings = settingsFromEnv(env);
  const port = env.PORT ? Number(env.PORT) : 8787;
  if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error(`PORT "${env.PORT ?? ''}" is not a port`);
  const host = env.HOST || '127.0.0.1';
  const testMode = process.argv.includes('--test-mode') || env.ZEST_CLOUD_TEST_MODE === '1';
  if ((env.TLS_CERT === undefined) !== (env.TLS_KEY === undefined)) {
    throw new Error('Set both TLS_CERT and TLS_KEY, or neither');
  }
  const tls =
    env.TLS_CERT && env.TLS_KEY ? { cert: readFileSync(env.TLS_CERT), key: readFileSync(env.TLS_KEY) } : undefined;
  const folder = dataFolder(env);
  const storage = new SqliteStorage(join(folder, 'zest-cloud.db'));
  const service = buildService({ storage, settings, testMode, ...(tls ? { tls } : {}), logger: env.LOG !== '0' });
  const origin = await service.listen(port, host);
  // One plain line that scripts and tests wait for.
  process.stdout.write(`zest-cloud listening on ${origin} (data ${folder}${testMode ? ', TEST MODE' : ''})\n`);
  const stop = () => {
    service.close().then(
      () => process.exit(0),
      () => process.exit(1),
    );
  };
  process.once('SIGINT', stop);
  process.once('SIGTERM', stop);
}

main().catch((error: unknown) => {
  process.stderr.write(`zest-cloud: ${error instanceof Error ? error.message : String(error)}\n`);
  process.exit(1);
});
