// These packages ship no type declarations; the sandbox only hands their exports to scripts.
declare module 'he' {
  const he: Record<string, unknown>;
  export default he;
}
declare module 'papaparse' {
  const papa: Record<string, unknown>;
  export default papa;
}
declare module 'vkbeautify' {
  const vkbeautify: Record<string, unknown>;
  export default vkbeautify;
}
declare module 'js-yaml' {
  const yaml: Record<string, unknown>;
  export default yaml;
}
declare module 'lodash-es' {
  type StringFn = (value?: unknown) => string;
  type Predicate = (value?: unknown) => boolean;
  export const camelCase: StringFn;
  export const capitalize: StringFn;
  export const deburr: StringFn;
  export const escapeRegExp: StringFn;
  export const isArray: Predicate;
  export const isArrayLike: Predicate;
  export const isFunction: Predicate;
  export const isLength: Predicate;
  export const isObject: Predicate;
  export const isObjectLike: Predicate;
  export const isString: Predicate;
  export const isSymbol: Predicate;
  export const kebabCase: StringFn;
  export const size: (value?: unknown) => number;
  export const snakeCase: StringFn;
  export const startCase: StringFn;
  export const toString: StringFn;
  export const upperFirst: StringFn;
  export const words: (value?: unknown, pattern?: RegExp | string) => string[];
}
