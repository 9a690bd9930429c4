import { readFileSync } from 'node:fs';
import { extname, join } from 'node:path';
import { parseArgs } from 'node:util';
import { generateApiKey, hashApiKey } from './keys.js';
import { dataFolder, settingsFromEnv } from './settings.js';
import { SqliteStorage } from './sqliteStorage.js';
import type { Storage } from './storage.js';
import { avatarError, snippetListError, ZEST_ID } from './validation.js';

const USAGE = `usage: admin COMMAND [options]   (data folder: CLOUD_DATA)
  create-account --name NAME                     new account; prints its Zest ID and API key once
  add-key --zest-id ID                           another API key for an account; printed once
  list-accounts                                  Zest IDs and user names
  set-snippets --zest-id ID --file FILE.json     replace the account's snippet library
  set-avatar --zest-id ID --file IMAGE [--content-type TYPE] [--animated]
`;

const IMAGE_TYPES: Record<string, string> = {
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
  '.gif': 'image/gif',
  '.webp': 'image/webp',
};

class UsageError extends Error {}

function required(value: string | undefined, name: string): string {
  if (value === undefined || value.trim() === '') throw new UsageError(`--${name} is required`);
  return value;
}

async function accountId(storage: Storage, value: string | undefined): Promise<string> {
  const zestId = required(value, 'zest-id').trim().toLowerCase();
  if (!ZEST_ID.test(zestId) || !(await storage.account(zestId)))
    throw new Error(`No account has the Zest ID "${zestId}"`);
  return zestId;
}

async function run(argv: string[], out: (line: string) => void): Promise<void> {
  const { positionals, values } = parseArgs({
    args: argv,
    allowPositionals: true,
    options: {
      name: { type: 'string' },
      'zest-id': { type: 'string' },
      file: { type: 'string' },
      'content-type': { type: 'string' },
      animated: { type: 'boolean' },
    },
  });
  const command = positionals[0];
  if (command === undefined || positionals.length > 1) throw new UsageError('Give exactly one command');
  const settings = settingsFromEnv(process.env);
  const storage = new SqliteStorage(join(dataFolder(process.env), 'zest-cloud.db'));
  try {
    switch (command) {
      case 'create-account': {
        const name = required(values.name, 'name').trim();
        const key = generateApiKey(settings.keyPrefix);
        const account = await storage.createAccount(name, hashApiKey(key));
        out(`Zest ID: ${account.zestId}`);
        out(`API key: ${key}`);
        out('The key is shown only now; the service keeps only its hash.');
        return;
      }
      case 'add-key': {
        const zestId = await accountId(storage, values['zest-id']);
        const key = generateApiKey(settings.keyPrefix);
        await storage.addKey(zestId, hashApiKey(key));
        out(`API key: ${key}`);
        return;
      }
      case 'list-accounts':
        for (const account of await storage.listAccounts()) out(`${account.zestId} ${account.username}`);
        return;
      case 'set-snippets': {
        const zestId = await accountId(storage, values['zest-id']);
        const file = required(values.file, 'file');
        const snippets: unknown = JSON.parse(readFileSync(file, 'utf8'));
        const problem = snippetListError(snippets);
        if (problem !== null) throw new Error(`${file}: ${problem}`);
        await storage.setSnippets(zestId, snippets as unknown[]);
        out(`Stored ${(snippets as unknown[]).length} snippets for ${zestId}`);
        return;
      }
      case 'set-avatar': {
        const zestId = await accountId(storage, values['zest-id']);
        const file = required(values.file, 'file');
        const contentType = values['content-type'] ?? IMAGE_TYPES[extname(file).toLowerCase()];
        if (contentType === undefined) throw new UsageError('--content-type is required for this file name');
        const bytes = readFileSync(file);
        const problem = avatarError(contentType, bytes);
        if (problem !== null) throw new Error(`${file}: ${problem}`);
        const animated = values.animated === true;
        const version = await storage.setAvatar(zestId, { contentType, bytes }, animated);
        out(`Stored the ${animated ? 'animated' : 'still'} avatar of ${zestId}, version ${version}`);
        return;
      }
      default:
        throw new UsageError(`Unknown command "${command}"`);
    }
  } finally {
    await storage.close();
  }
}

run(process.argv.slice(2), (line) => process.stdout.write(`${line}\n`)).catch((error: unknown) => {
  const message = error instanceof Error ? error.message : String(error);
  process.stderr.write(`admin: ${message}\n${error instanceof UsageError ? USAGE : ''}`);
  process.exitCode = error instanceof UsageError ? 2 : 1;
});
