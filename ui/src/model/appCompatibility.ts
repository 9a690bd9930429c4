/*
 * The service's verdict on this release:
 *
 *   { app: "zest", appName?: string, compatible: boolean,
 *     updateState: "required" | "available" | "none", code?: string,
 *     currentVersion?, minimumVersion?, latestVersion?: string | null,
 *     download?: { direct: boolean, label: string, url: string } | null }
 *
 * An answer about another app, or without a verdict, is unusable as a whole; the optional
 * parts fall back one by one.
 */
export type AppUpdateState = 'required' | 'available' | 'none';

export interface AppDownload {
  direct: boolean;
  label: string;
  url: string;
}

export interface AppCompatibility {
  app: 'zest';
  appName: string;
  compatible: boolean;
  updateState: AppUpdateState;
  code?: string;
  currentVersion: string | null;
  minimumVersion: string | null;
  latestVersion: string | null;
  download: AppDownload | null;
}

const UPDATE_STATES: readonly string[] = ['required', 'available', 'none'];

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const textOrNull = (value: unknown): string | null => (typeof value === 'string' ? value : null);

function readDownload(value: unknown): AppDownload | null {
  if (!isObject(value)) return null;
  const { direct, label, url } = value;
  if (typeof direct !== 'boolean' || typeof label !== 'string' || typeof url !== 'string') return null;
  return { direct, label, url };
}

export function parseAppCompatibility(value: unknown): AppCompatibility | null {
  if (!isObject(value) || value.app !== 'zest' || typeof value.compatible !== 'boolean') return null;
  const { updateState } = value;
  if (typeof updateState !== 'string' || !UPDATE_STATES.includes(updateState)) return null;
  const record: AppCompatibility = {
    app: 'zest',
    appName: typeof value.appName === 'string' ? value.appName : 'Zest',
    compatible: value.compatible,
    updateState: updateState as AppUpdateState,
    currentVersion: textOrNull(value.currentVersion),
    minimumVersion: textOrNull(value.minimumVersion),
    latestVersion: textOrNull(value.latestVersion),
    download: readDownload(value.download),
  };
  if (typeof value.code === 'string') record.code = value.code;
  return record;
}
