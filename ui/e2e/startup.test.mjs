import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { launch, removeDir, tempDataDir, visibleWindows } from './harness.mjs';

describe('start-up failures', () => {
  test('a database of a newer schema stops start-up, untouched, with a failing exit status', async () => {
    const dataDir = tempDataDir();
    try {
      mkdirSync(dataDir, { recursive: true });
      const db = path.join(dataDir, 'zest.db');
      execFileSync('sqlite3', [db, 'CREATE TABLE kept (x); INSERT INTO kept VALUES (1); PRAGMA user_version = 2;']);
      const before = readFileSync(db);

      const { code, stderr } = await launch(dataDir);
      assert.notEqual(code, 0);
      assert.equal(
        stderr
          .split('\n')
          .filter((line) => line.startsWith('zest: '))
          .join('\n'),
        `zest: application startup failed: Could not initialize local database ${db}: ` +
          'Unsupported local database schema version 2; expected 1',
      );
      assert.deepEqual(readFileSync(db), before);
      assert.deepEqual(
        readdirSync(dataDir).filter((f) => f.startsWith('zest.db')),
        ['zest.db'],
      );
      assert.equal((await visibleWindows()).length, 0);
    } finally {
      removeDir(dataDir);
    }
  });

  test('a data folder that cannot be made is reported as the data folder', async () => {
    const parent = tempDataDir();
    try {
      writeFileSync(path.join(parent, 'file'), 'not a folder');
      const dataDir = path.join(parent, 'file', 'data');
      const { code, stderr } = await launch(dataDir);
      assert.notEqual(code, 0);
      assert.equal(
        stderr
          .split('\n')
          .filter((line) => line.startsWith('zest: '))
          .join('\n'),
        `zest: application startup failed: Could not create local data directory ${dataDir}: Not a directory`,
      );
    } finally {
      removeDir(parent);
    }
  });

  test('without a display the pad says so and fails', async () => {
    const dataDir = tempDataDir();
    const saved = process.env.DISPLAY;
    delete process.env.DISPLAY;
    try {
      const { code, stderr } = await launch(dataDir);
      assert.notEqual(code, 0);
      assert.match(stderr, /^zest: application startup failed: cannot open the X display/m);
    } finally {
      // Assigning undefined would store the text "undefined", a display name no later test can open.
      if (saved === undefined) delete process.env.DISPLAY;
      else process.env.DISPLAY = saved;
      removeDir(dataDir);
    }
  });
});
