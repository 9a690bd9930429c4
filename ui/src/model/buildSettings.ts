/*
 * What this build of the pad was made with: fixed when the page is built (the native build passes
 * its own settings; see vite.config.ts), never read from the network or from storage.
 */

export interface BuildFeatures {
  /** Zest Cloud at all: the API key, identity and update checks. */
  cloud: boolean;
  /** Appearance and shortcuts synced through the account. */
  preferences: boolean;
  /** The account's bookmarked snippets in the palette. */
  snippets: boolean;
  liveSend: boolean;
  debug: boolean;
}

export interface BuildSettings {
  version: string;
  /** The eight characters every API key of this vendor starts with. */
  apiKeyPrefix: string;
  /** The update page on the service's domain. */
  updatePageUrl: string;
  features: BuildFeatures;
}

declare const __ZEST_BUILD__: BuildSettings;

export const BUILD_SETTINGS: Readonly<BuildSettings> = Object.freeze(__ZEST_BUILD__);
