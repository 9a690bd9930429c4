// @ts-check
// The direction of the page's imports. The layers, lowest first:
//
//   model/     framework-free domain types and their normalizers; imports no other layer
//   platform/  the bridge to the native host; imports model/ only
//   modules/   the features; import model/, platform/ and each other without a loop
//   main.tsx   wires the features together
//
// Tests sit beside what they test; their doubles and fixtures live in test/, which production
// code never imports. `npm run depcheck` runs this file over every module and then
// .dependency-cruiser.folders.cjs over production code alone (see there why).

const TEST_FILE = String.raw`\.test\.tsx?$`;
const TEST_SUPPORT = '^src/test/';

/** @type {import('dependency-cruiser').IConfiguration} */
module.exports = {
  forbidden: [
    {
      name: 'no-module-cycle',
      severity: 'error',
      comment: 'A loop makes the order modules load in decide what the code sees.',
      from: {},
      to: { circular: true },
    },
    {
      name: 'platform-not-to-features',
      severity: 'error',
      comment: 'The platform serves every feature, so it cannot depend on any of them.',
      from: { path: '^src/platform/' },
      to: { path: '^src/(modules/|main\\.tsx$)' },
    },
    {
      name: 'model-imports-no-layer',
      severity: 'error',
      comment: 'The model is the bottom layer: every other layer may use it, it uses none of them.',
      from: { path: '^src/model/' },
      to: { path: '^src/(modules/|platform/|main\\.tsx$)' },
    },
    {
      name: 'production-not-to-tests',
      severity: 'error',
      comment: 'Test doubles and fixtures must never ship in the page.',
      from: { path: '^src/', pathNot: [TEST_FILE, TEST_SUPPORT] },
      to: { path: [TEST_FILE, TEST_SUPPORT] },
    },
    {
      name: 'no-orphans',
      severity: 'error',
      comment: 'A module nothing imports and that imports nothing is dead, or a test that never runs.',
      from: { orphan: true, path: '^src/', pathNot: [String.raw`\.d\.m?ts$`] },
      to: {},
    },
  ],
  options: {
    doNotFollow: { path: 'node_modules' },
    exclude: { path: 'node_modules' },
    // Type-only imports count: a type that lives in the wrong layer is a loop all the same.
    tsPreCompilationDeps: true,
    tsConfig: { fileName: 'tsconfig.json' },
    enhancedResolveOptions: { extensions: ['.ts', '.tsx', '.mjs', '.js', '.json'] },
  },
};
