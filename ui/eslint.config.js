// @ts-check
// Lint for the page, the sandbox, the end-to-end tests and the benchmarks, with type information
// for every file. `npm run lint` runs it from the repository root so that ../bench is inside the
// base path; every pattern here starts with **/ so the same config also works from ui/ (editors).
import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import prettier from 'eslint-config-prettier';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default defineConfig(
  {
    ignores: ['**/dist/', '**/node_modules/', '**/public/vendor/'],
  },
  js.configs.recommended,
  tseslint.configs.strictTypeChecked,
  tseslint.configs.stylisticTypeChecked,
  {
    languageOptions: {
      parserOptions: {
        // Explicit projects rather than the project service: the .mjs files under src/ and the
        // benchmarks under ../bench have no tsconfig.json of their own on the way up.
        project: ['./tsconfig.json', './sandbox/tsconfig.json', './e2e/tsconfig.json', './tsconfig.bench.json'],
        tsconfigRootDir: import.meta.dirname,
      },
    },
    linterOptions: {
      reportUnusedDisableDirectives: 'error',
    },
    rules: {
      // `==` hides coercions; `== null` is the one idiom that reads better than its long form.
      eqeqeq: ['error', 'always', { null: 'ignore' }],
      // Type-only imports must vanish from the output (the tsconfig has verbatimModuleSyntax).
      '@typescript-eslint/consistent-type-imports': ['error', { fixStyle: 'inline-type-imports' }],
      // A new member of a union (a message kind, a snippet mode) must reach every switch on it.
      '@typescript-eslint/switch-exhaustiveness-check': [
        'error',
        { considerDefaultExhaustiveForUnions: true, requireDefaultForNonUnion: false },
      ],
      // node:test's describe() and test() return promises that the runner itself awaits.
      '@typescript-eslint/no-floating-promises': [
        'error',
        {
          allowForKnownSafeCalls: [
            { from: 'package', package: 'node:test', name: ['describe', 'test', 'it', 'suite'] },
          ],
        },
      ],
      // `() => doSomething()` as a callback is plain; a void value used anywhere else is still caught.
      '@typescript-eslint/no-confusing-void-expression': ['error', { ignoreArrowShorthand: true }],
      // Numbers print the same in every engine; objects, null and undefined are what this catches.
      '@typescript-eslint/restrict-template-expressions': ['error', { allowNumber: true }],
      // `text || fallback` deliberately treats an empty text as missing, which `??` would not.
      '@typescript-eslint/prefer-nullish-coalescing': ['error', { ignorePrimitives: { string: true } }],
    },
  },
  {
    // Evaluating a script's text is what the sandbox's runtime is for; the frame's CSP and the
    // Worker it runs in are what confine it.
    files: ['**/sandbox/runtime.ts'],
    rules: { '@typescript-eslint/no-implied-eval': 'off' },
  },
  {
    files: ['**/*.test.ts', '**/*.test.tsx', '**/src/test/**'],
    rules: {
      // With noUncheckedIndexedAccess every fixture lookup is `T | undefined`; a wrong `!` in a
      // test fails that test at once, so a guard there adds lines and no safety.
      '@typescript-eslint/no-non-null-assertion': 'off',
      // Doubles implement promise-returning interfaces without awaiting anything.
      '@typescript-eslint/require-await': 'off',
      // No-op stubs are how a test says "this callback does nothing here".
      '@typescript-eslint/no-empty-function': 'off',
      // expect(double.method).toHaveBeenCalled() passes a method unbound on purpose.
      '@typescript-eslint/unbound-method': 'off',
    },
  },
  {
    files: ['**/*.ts', '**/*.tsx'],
    languageOptions: { globals: { ...globals.browser } },
  },
  {
    // Node scripts: the end-to-end tests (whose executeScript bodies run in the page) and the
    // benchmarks; the data files under src/ are plain modules shared by both.
    files: ['**/*.mjs', '**/eslint.config.js'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  prettier,
);
