// @ts-check
// No loop between folders, over production code alone. Tests are left out because a test and
// its doubles depend on each other by nature: platform/bridge.test.ts imports test/, and test/
// imports the platform types it fakes; neither ships, so neither makes a layer loop.
const base = require('./.dependency-cruiser.cjs');

/** @type {import('dependency-cruiser').IConfiguration} */
module.exports = {
  forbidden: [
    {
      name: 'no-folder-cycle',
      severity: 'error',
      comment: 'Two folders that import each other are one component in two places.',
      scope: 'folder',
      from: {},
      to: { circular: true },
    },
  ],
  options: {
    ...base.options,
    exclude: { path: ['node_modules', String.raw`\.test\.tsx?$`, '^src/test/'] },
  },
};
