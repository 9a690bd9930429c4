/*
 * The user's custom scripts and script settings, stored natively. Both are normalized on the way
 * in and out: the stored values may predate the current rules or be damaged, and the native core
 * stores the scripts as given.
 *
 *   get_custom_scripts  -> { ok, scripts: [snippet, ...] }
 *   set_custom_scripts  { scripts }  -> { ok, error? }
 *   get_script_settings -> { ok, settings: { disabledIds, bindings: [{ id, hotkey }] } }
 *   set_script_settings { settings } -> { ok, error? }   (refused when a binding collides)
 */
import { normalizeCustomScripts } from '../model/customScripts';
import { normalizeScriptSettings, type ScriptSettings } from '../model/scriptSettings';
import type { Snippet } from '../model/snippet';
import { member, outcomeOk } from './answers';
import type { BridgeTransport } from './transport';

export interface ScriptsSlice {
  /** Read failures reject; a missing or malformed list yields no scripts. */
  getCustomScripts(): Promise<Snippet[]>;
  /** Whether the native core stored the list; argument errors reject. */
  setCustomScripts(scripts: readonly Snippet[]): Promise<boolean>;
  /** Read failures reject; a missing or malformed value yields empty settings. */
  getScriptSettings(): Promise<ScriptSettings>;
  /** Whether the native core stored the settings; a binding that collides is refused. */
  setScriptSettings(settings: ScriptSettings): Promise<boolean>;
}

export function createScriptsSlice(transport: BridgeTransport): ScriptsSlice {
  return {
    async getCustomScripts() {
      return normalizeCustomScripts(member(await transport.invoke('get_custom_scripts'), 'scripts'));
    },
    async setCustomScripts(scripts) {
      return outcomeOk(await transport.invoke('set_custom_scripts', { scripts: normalizeCustomScripts(scripts) }));
    },
    async getScriptSettings() {
      return normalizeScriptSettings(member(await transport.invoke('get_script_settings'), 'settings'));
    },
    async setScriptSettings(settings) {
      return outcomeOk(await transport.invoke('set_script_settings', { settings: normalizeScriptSettings(settings) }));
    },
  };
}
