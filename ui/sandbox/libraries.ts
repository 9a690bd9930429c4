/**
 * The library modules a "zest" script may `require`, by key.
 *
 * Each entry is a factory in the CommonJS shape (module, exports, require, window, global,
 * self), so the loader treats a bundled library exactly like a library evaluated from source.
 * The libraries themselves are bundled into the Worker: the sandbox may fetch nothing.
 */
// eslint-disable-next-line @typescript-eslint/triple-slash-reference -- ambient declarations of untyped packages, needed by every program that compiles this file
/// <reference path="./libraries.d.ts" />
import he from 'he';
import { Base64 } from 'js-base64';
import yaml from 'js-yaml';
import {
  camelCase,
  capitalize,
  deburr,
  escapeRegExp,
  isArray,
  isArrayLike,
  isFunction,
  isLength,
  isObject,
  isObjectLike,
  isString,
  isSymbol,
  kebabCase,
  size,
  snakeCase,
  startCase,
  toString,
  upperFirst,
  words,
} from 'lodash-es';
import Papa from 'papaparse';
import vkbeautify from 'vkbeautify';
import { createHashesModule } from './hashes';

export interface ModuleRecord {
  exports: unknown;
}

export type ModuleFactory = (
  module: ModuleRecord,
  exports: unknown,
  require: (name: string) => never,
  window: unknown,
  global: unknown,
  self: unknown,
) => void;

export const LIBRARY_MODULES: Readonly<Record<string, ModuleFactory>> = Object.freeze({
  hashes: (module: ModuleRecord) => {
    module.exports = createHashesModule();
  },
  base64: (module: ModuleRecord) => {
    module.exports = Base64;
  },
  he: (module: ModuleRecord) => {
    module.exports = he;
  },
  'js-yaml': (module: ModuleRecord) => {
    module.exports = yaml;
  },
  'lodash.zest': (module: ModuleRecord) => {
    module.exports = {
      camelCase,
      capitalize,
      deburr,
      escapeRegExp,
      isArray,
      isArrayLike,
      isFunction,
      isLength,
      isObject,
      isObjectLike,
      isString,
      isSymbol,
      kebabCase,
      size,
      snakeCase,
      startCase,
      toString,
      upperFirst,
      words,
    };
  },
  papaparse: (module: ModuleRecord) => {
    module.exports = Papa;
  },
  vkBeautify: (module: ModuleRecord) => {
    module.exports = vkbeautify;
  },
});
