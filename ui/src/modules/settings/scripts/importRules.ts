/*
 * The import's pure rules: which files count as scripts, what an added script is called, and
 * how a file's size reads in the list.
 */
import { DEFAULT_CUSTOM_SCRIPT_NAME } from '../../../model/customScripts';
import type { ImportFile } from './types';

/**
 * The largest script the pad takes. Every custom-script save sends the whole list to the store
 * and every start reads it back, so one huge file would slow both for good; no hand-written
 * transform comes near this.
 */
export const MAX_SCRIPT_BYTES = 2 * 1024 * 1024;
export const FILE_TOO_LARGE = 'The file is larger than 2 MB.';
export const SCRIPT_TOO_LARGE = 'The script is larger than 2 MB.';
export const NOT_UTF8_TEXT = 'The file is not UTF-8 text.';

const JS_SUFFIX = /\.js$/i;

/** A ".js" file in any case; the file chooser's type filter can be bypassed by a drop. */
export function isScriptFileName(fileName: string): boolean {
  return JS_SUFFIX.test(fileName);
}

/** The file name without its final ".js", trimmed; "Custom script" when nothing is left. */
export function scriptNameFromFileName(fileName: string): string {
  return fileName.replace(JS_SUFFIX, '').trim() || DEFAULT_CUSTOM_SCRIPT_NAME;
}

/** Bytes below 1 KB, else KB: one decimal below 10 KB, where it still says something, none above. */
export function formatFileSize(bytes: number): string {
  if (bytes < 1024) return `${String(bytes)} B`;
  const kb = bytes / 1024;
  return `${kb < 10 ? kb.toFixed(1) : kb.toFixed(0)} KB`;
}

/** Identifies a row even when the same file is imported twice. */
export function importRowKey(file: { name: string; size: number; lastModified: number }, now: number, index: number) {
  return [file.name, file.size, file.lastModified, now, index].join(':');
}

/** `"name" could not be added.`, or the count for several. */
export function notAddedMessage(names: readonly string[]): string {
  const [only] = names;
  return names.length === 1 && only !== undefined
    ? `${quoted(only)} could not be added.`
    : `${String(names.length)} scripts could not be added.`;
}

export function addedToast(names: readonly string[]): { title: string; message: string } {
  const [only] = names;
  return names.length === 1 && only !== undefined
    ? { title: 'Script added', message: `${quoted(only)} was successfully added.` }
    : { title: 'Scripts added', message: `${String(names.length)} scripts were successfully added.` };
}

export const quoted = (name: string) => `"${name}"`;

/**
 * A file's text, strictly as UTF-8: a file in another encoding would otherwise be stored with
 * its bytes silently turned into replacement characters. The size is checked before reading.
 */
export async function readScriptFile(file: Pick<ImportFile, 'size' | 'arrayBuffer'>): Promise<string> {
  if (file.size > MAX_SCRIPT_BYTES) throw new Error(FILE_TOO_LARGE);
  const bytes = await file.arrayBuffer();
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    throw new Error(NOT_UTF8_TEXT);
  }
}

/** Pasted code is measured as it would be stored, in UTF-8 bytes. */
export function scriptTooLarge(code: string): boolean {
  return new TextEncoder().encode(code).length > MAX_SCRIPT_BYTES;
}
