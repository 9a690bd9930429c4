import { resolve } from 'node:path';
import { defineConfig } from 'vite';
import { pinSandboxScript } from './sandbox/scriptHash';

const here = import.meta.dirname;

// The script sandbox page, built on its own after the pad: dist/sandbox.html with its script
// under dist/sandbox/. Its own build keeps the pad's chunks out of the opaque-origin frame.
export default defineConfig({
  root: resolve(here, 'sandbox'),
  // Served from zest://app/ beside the pad's index.html, so asset URLs must stay relative.
  base: './',
  publicDir: false,
  plugins: [pinSandboxScript()],
  build: {
    outDir: process.env.ZEST_UI_OUT ?? resolve(here, 'dist'),
    // The pad's build has already written dist/; this build only adds to it.
    emptyOutDir: false,
    // The native scheme handler opens CORS only for paths under sandbox/.
    assetsDir: 'sandbox',
    // The polyfill would be an inline script; the page needs none in WebKit.
    modulePreload: { polyfill: false },
    rolldownOptions: {
      input: resolve(here, 'sandbox/sandbox.html'),
    },
  },
  worker: {
    // A classic Worker from a blob: URL keeps the frame's opaque origin and needs no fetch.
    format: 'iife',
  },
});
