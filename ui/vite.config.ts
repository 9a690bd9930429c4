import { resolve } from 'node:path';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  // The native build runs this from elsewhere; paths must not depend on the caller's directory.
  root: import.meta.dirname,
  // The page is served from zest://app/, so every asset URL must stay relative.
  base: './',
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
