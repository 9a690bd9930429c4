/**
 * Build step of the sandbox page: pins its one script by content. The page's policy then names
 * that script's SHA-256 instead of a place it may load scripts from, so a script run in the
 * sandbox's Worker (which inherits the policy) can `import()` nothing at all: no zest:, blob:,
 * data: or network URL matches a hash. The script tag carries the same hash as its integrity,
 * which is how WebKit matches a hash against a script that is not inline.
 */
import { createHash } from 'node:crypto';
import type { Plugin } from 'vite';

/** Stands in the page's policy until the script's hash is known. */
export const SCRIPT_HASH_PLACEHOLDER = "'sandbox-script-hash'";

export function scriptIntegrity(code: string | Uint8Array): string {
  return `sha256-${createHash('sha256').update(code).digest('base64')}`;
}

/** The page with its policy and its script tag pinned to `code`, or an Error saying why not. */
export function pinScript(html: string, scriptFile: string, code: string | Uint8Array): string {
  const integrity = scriptIntegrity(code);
  if (!html.includes(SCRIPT_HASH_PLACEHOLDER))
    throw new Error(`sandbox.html has no ${SCRIPT_HASH_PLACEHOLDER} in its policy`);
  const tag = new RegExp(
    `<script type="module" crossorigin src="[^"]*${scriptFile.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}"`,
  );
  if (!tag.test(html)) throw new Error(`sandbox.html does not load ${scriptFile} as a module script`);
  return html
    .replace(SCRIPT_HASH_PLACEHOLDER, `'${integrity}'`)
    .replace(tag, (found) => `${found} integrity="${integrity}"`);
}

export function pinSandboxScript(): Plugin {
  return {
    name: 'zest-sandbox-script-hash',
    apply: 'build',
    enforce: 'post',
    generateBundle(_options, bundle) {
      const page = Object.values(bundle).find(
        (item) => item.type === 'asset' && item.fileName.endsWith('sandbox.html'),
      );
      const scripts = Object.values(bundle).filter((item) => item.type === 'chunk' && item.isEntry);
      if (page?.type !== 'asset') throw new Error('The sandbox build made no sandbox.html');
      if (scripts.length !== 1 || scripts[0]?.type !== 'chunk')
        throw new Error('The sandbox page must have exactly one script');
      const script = scripts[0];
      page.source = pinScript(String(page.source), script.fileName, script.code);
    },
  };
}
