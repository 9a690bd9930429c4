import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import { appearanceBootScript, BOOT_SCRIPT_NAME } from './src/modules/settings/appearance/boot';

/**
 * The pre-paint script is written from the appearance settings at build time (see boot.ts)
 * rather than kept by hand beside them. index.html names it as a classic script; the build
 * leaves that tag as it is, relative like every other asset of the page, and adds the file.
 */
function appearanceBoot(): Plugin {
  const tag = new RegExp(`(<script\\s+src=")/?(${BOOT_SCRIPT_NAME.replace('.', '\\.')}")`);
  return {
    name: 'zest-appearance-boot',
    transformIndexHtml: {
      order: 'pre',
      handler(html) {
        if (!tag.test(html)) throw new Error(`index.html must load ${BOOT_SCRIPT_NAME} before the page`);
        // vite-ignore: the file is made here, not a source the HTML step could bundle.
        return html.replace(tag, '$1./$2 vite-ignore');
      },
    },
    configureServer(server) {
      server.middlewares.use(`/${BOOT_SCRIPT_NAME}`, (_request, response) => {
        response.setHeader('Content-Type', 'text/javascript; charset=utf-8');
        response.end(appearanceBootScript());
      });
    },
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: BOOT_SCRIPT_NAME, source: appearanceBootScript() });
    },
  };
}

interface BuildDefaults {
  apiKeyPrefix: string;
  updatePageUrl: string;
  features: Record<string, boolean>;
}

/**
 * What the native build fixes for the page (see CMakeLists.txt), read from the environment it
 * sets; a build or test run of the page alone takes the shared defaults.
 */
function buildSettings() {
  const root = resolve(import.meta.dirname, '..');
  const defaults = JSON.parse(readFileSync(resolve(root, 'common/build_settings.json'), 'utf8')) as BuildDefaults;
  const project = /project\(zest VERSION ([0-9.]+)/.exec(readFileSync(resolve(root, 'CMakeLists.txt'), 'utf8'));
  const env = process.env;
  const enabled =
    env.ZEST_FEATURES === undefined
      ? Object.keys(defaults.features).filter((name) => defaults.features[name])
      : env.ZEST_FEATURES.split(',').filter(Boolean);
  return {
    version: env.ZEST_VERSION ?? project?.[1] ?? '0.0.0',
    apiKeyPrefix: env.ZEST_API_KEY_PREFIX ?? defaults.apiKeyPrefix,
    updatePageUrl: env.ZEST_UPDATE_PAGE_URL ?? defaults.updatePageUrl,
    features: Object.fromEntries(Object.keys(defaults.features).map((name) => [name, enabled.includes(name)])),
  };
}

export default defineConfig({
  define: { __ZEST_BUILD__: JSON.stringify(buildSettings()) },
  // The native build runs this from elsewhere; paths must not depend on the caller's directory.
  root: import.meta.dirname,
  // The page is served from zest://app/, so every asset URL must stay relative.
  base: './',
  plugins: [appearanceBoot()],
  oxc: {
    jsx: { runtime: 'automatic', importSource: 'preact' },
  },
  build: {
    // The native build puts the page inside its own build folder, so two build folders never
    // overwrite each other's page.
    outDir: process.env.ZEST_UI_OUT ?? resolve(import.meta.dirname, 'dist'),
    emptyOutDir: true,
    // The polyfill is an inline script, which the page's CSP (script-src 'self') forbids.
    modulePreload: { polyfill: false },
  },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
  },
});
