import { randomUUID } from 'node:crypto';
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
  add-snippet --zest-id ID --name NAME --file SCRIPT [--comment TEXT] [--mode native|zest] [--id ID]
              [--not-executable] [--not-bookmarked]
                                                 append one snippet (executable and bookmarked unless
                                                 told otherwise); prints its id, random unless given
  bookmark --zest-id ID --id SNIPPET_ID [--off]  bookmark a snippet, or with --off take the bookmark away
  list-snippets --zest-id ID                     one line per snippet: id, flags (x executable,
                                                 b bookmarked, - not), name
  set-avatar --zest-id ID --file IMAGE [--content-type TYPE] [--animated]
`;

const IMAGE_TYPES: Record<string, string> = {
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
  '.gif': 'image/gif',
  '.webp': 'image/webp',
};

const SNIPPET_MODES = ['native', 'zest'];

const READ_FAILURES: Partial<Record<string, string>> = {
  ENOENT: 'it does not exist',
  EISDIR: 'it is a folder',
  EACCES: 'permission denied',
};

class UsageError extends Error {}

/** A library item in wire form, as snippetListError lets it through. */
interface Snippet {
  id: string;
  name: string;
  comment?: string;
  snippet_content: string;
  is_executable: boolean;
  is_bookmarked: boolean;
  mode?: string;
}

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

/** The stored library, refused when it would not make a valid feed, so a change never builds on a bad one. */
async function library(storage: Storage, zestId: string): Promise<Snippet[]> {
  const snippets = await storage.snippets(zestId);
  const problem = snippetListError(snippets);
  if (problem !== null) throw new Error(`The stored library of ${zestId} is invalid: ${problem}`);
  return snippets as Snippet[];
}

/**
 * Validates the changed library as a whole and writes it back. The storage has no transaction
 * that spans the read and this write, so two admin runs changing one account's library at the
 * same moment can lose one of the changes.
 */
async function storeLibrary(storage: Storage, zestId: string, snippets: Snippet[]): Promise<void> {
  const problem = snippetListError(snippets);
  if (problem !== null) throw new Error(problem);
  await storage.setSnippets(zestId, snippets);
}

function readScript(file: string): string {
  let text: string;
  try {
    text = readFileSync(file, 'utf8');
  } catch (error) {
    const reason = READ_FAILURES[(error as NodeJS.ErrnoException).code ?? ''] ?? (error as Error).message;
    throw new Error(`Cannot read the script file "${file}": ${reason}`);
  }
  // The pad skips snippets without content, so an empty one could never be run.
  if (text === '') throw new Error(`The script file "${file}" is empty`);
  return text;
}

function snippetFlags(snippet: Snippet): string {
  return `${snippet.is_executable ? 'x' : '-'}${snippet.is_bookmarked ? 'b' : '-'}`;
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
      comment: { type: 'string' },
      mode: { type: 'string' },
      id: { type: 'string' },
      'not-executable': { type: 'boolean' },
      'not-bookmarked': { type: 'boolean' },
      off: { type: 'boolean' },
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
      case 'add-snippet': {
        const zestId = await accountId(storage, values['zest-id']);
        const name = required(values.name, 'name');
        const file = required(values.file, 'file');
        const mode = values.mode;
        if (mode !== undefined && !SNIPPET_MODES.includes(mode)) {
          throw new UsageError('--mode must be "native" or "zest"');
        }
        const id = values.id === undefined ? randomUUID() : required(values.id, 'id');
        const snippet_content = readScript(file);
        const snippets = await library(storage, zestId);
        if (snippets.some((snippet) => snippet.id === id)) {
          throw new Error(`${zestId} already has a snippet with the id "${id}"`);
        }
        snippets.push({
          id,
          name,
          ...(values.comment === undefined ? {} : { comment: values.comment }),
          snippet_content,
          is_executable: values['not-executable'] !== true,
          is_bookmarked: values['not-bookmarked'] !== true,
          ...(mode === undefined ? {} : { mode }),
        });
        await storeLibrary(storage, zestId, snippets);
        out(`Snippet id: ${id}`);
        return;
      }
      case 'bookmark': {
        const zestId = await accountId(storage, values['zest-id']);
        const id = required(values.id, 'id');
        const snippets = await library(storage, zestId);
        const snippet = snippets.find((item) => item.id === id);
        if (snippet === undefined) throw new Error(`${zestId} has no snippet with the id "${id}"`);
        snippet.is_bookmarked = values.off !== true;
        await storeLibrary(storage, zestId, snippets);
        out(`Snippet ${id} is ${snippet.is_bookmarked ? 'bookmarked' : 'no longer bookmarked'}`);
        return;
      }
      case 'list-snippets': {
        const zestId = await accountId(storage, values['zest-id']);
        for (const snippet of await library(storage, zestId)) {
          out(`${snippet.id} ${snippetFlags(snippet)} ${snippet.name}`);
        }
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
