import { describe, expect, it } from 'vitest';
import { formatFileSize, isScriptFileName, scriptNameFromFileName } from './importRules';

describe('import rules', () => {
  it.each([
    [0, '0 B'],
    [1000, '1000 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [10239, '10.0 KB'],
    [10240, '10 KB'],
    [20480, '20 KB'],
    [20991, '20 KB'],
    [1048576, '1024 KB'],
  ])('%i bytes read as %s', (bytes, label) => {
    expect(formatFileSize(bytes)).toBe(label);
  });

  it.each([
    ['Tools.JS', 'Tools'],
    ['tidy.js', 'tidy'],
    ['  spaced name .Js', 'spaced name'],
    ['.js', 'Custom script'],
    [' .js', 'Custom script'],
    ['archive.js.js', 'archive.js'],
    ['script.jsx', 'script.jsx'],
  ])('%j is named %j', (fileName, name) => {
    expect(scriptNameFromFileName(fileName)).toBe(name);
  });

  it.each([
    ['a.js', true],
    ['A.JS', true],
    ['.js', true],
    ['notes.txt', false],
    ['readme.md', false],
    ['module.mjs', false],
    ['a.js.txt', false],
  ])('%s counts as a script file: %s', (fileName, expected) => {
    expect(isScriptFileName(fileName)).toBe(expected);
  });
});
