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
    // dependency-cruiser's CommonJS settings belong to that tool and have no project.
    ignores: ['**/dist/', '**/node_modules/', '**/.dependency-cruiser*.cjs'],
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
      // With noUncheckedIndexedAccess, `!` after an index the code has just bounded is this code
      // base's way to say so; a runtime guard there would be dead code.
      '@typescript-eslint/no-non-null-assertion': 'off',
    },
  },
  {
    files: ['**/*.tsx'],
    rules: {
      // Components destructure their callbacks from props and hand store closures such as
      // runtime.subscribe to hooks; none of them uses `this`.
      '@typescript-eslint/unbound-method': 'off',
      // An event handler that returns its (already handled) promise is fine; unhandled ones are
      // still caught by no-floating-promises inside the handler.
      '@typescript-eslint/no-misused-promises': ['error', { checksVoidReturn: { attributes: false } }],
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
