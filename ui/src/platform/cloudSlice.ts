/*
 * The cloud session's commands. Answers are read into the page's form here, once:
 *
 *   get_cloud_credential_status  -> { ok: true, configured } | { ok: false, configured: false, error }
 *   set_api_key { apiKey }       -> { ok: true, configured: true }; rejects with
 *                                   { status, code, message, body } (or a plain message)
 *   clear_api_key                -> { ok: true }; rejects with a plain message
 *   zest_get_identity            -> { zestId } (possibly nested in { identity })
 *   zest_get_app_compatibility   -> the service's verdict as it came
 *   open_update_url { url }      -> null; rejects with a plain message
 *   zest_cancel_cloud_request { requestId } -> { ok: true, cancelled }
 */
import { type AppCompatibility, parseAppCompatibility } from '../model/appCompatibility';
import { classifyCloudError } from '../model/cloudError';
import { normalizeZestId } from '../model/zestId';
import { member } from './answers';
import type { BridgeTransport } from './transport';

export const INVALID_IDENTITY_RESPONSE = 'Invalid Zest cloud identity response';
export const CREDENTIAL_STATUS_UNAVAILABLE = 'Cloud credential status unavailable';

export interface CloudCredentialStatus {
  configured: boolean;
  /** Why the stored key could not be read; null when it could. */
  error: string | null;
}

/** What the cloud session needs from the native core. */
export interface CloudSessionBridge {
  getCloudCredentialStatus(): Promise<CloudCredentialStatus>;
  /** Rejects with a `CloudError`. */
  setApiKey(apiKey: string): Promise<{ configured: boolean }>;
  clearApiKey(): Promise<void>;
  /** The verified Zest ID of the stored key. */
  getCloudIdentity(): Promise<string>;
}

export interface CloudSlice extends CloudSessionBridge {
  /** The verdict, or null when the answer is unusable; a failed call rejects as the core did. */
  getAppCompatibility(): Promise<AppCompatibility | null>;
  openUpdateUrl(url: string): Promise<void>;
  /** Whether a running request took the cancellation; never rejects. */
  cancelCloudRequest(requestId: string): Promise<boolean>;
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null;

/** A rejection of set_api_key: a coded preference error, or a bare message from the bridge. */
function setApiKeyError(reason: unknown) {
  if (!isObject(reason)) return classifyCloudError(null, reason, typeof reason === 'string' ? reason : undefined);
  const body = member(reason, 'body');
  const message = member(reason, 'message');
  return classifyCloudError(
    member(reason, 'status'),
    body ?? reason,
    typeof message === 'string' ? message : undefined,
  );
}

export function createCloudSlice(transport: BridgeTransport): CloudSlice {
  return {
    async getCloudCredentialStatus() {
      const answer = await transport.invoke('get_cloud_credential_status');
      const configured = member(answer, 'configured') === true;
      if (member(answer, 'ok') !== false) return { configured, error: null };
      const error = member(answer, 'error');
      return {
        configured,
        error: typeof error === 'string' && error.trim() !== '' ? error : CREDENTIAL_STATUS_UNAVAILABLE,
      };
    },
    async setApiKey(apiKey) {
      let answer: unknown;
      try {
        answer = await transport.invoke('set_api_key', { apiKey });
      } catch (reason) {
        throw setApiKeyError(reason);
      }
      return { configured: member(answer, 'configured') !== false };
    },
    async clearApiKey() {
      await transport.invoke('clear_api_key');
    },
    async getCloudIdentity() {
      const answer = await transport.invoke('zest_get_identity');
      const nested = member(answer, 'identity');
      const id = normalizeZestId(member(isObject(nested) ? nested : answer, 'zestId'));
      if (id === null) throw new Error(INVALID_IDENTITY_RESPONSE);
      return id;
    },
    async getAppCompatibility() {
      return parseAppCompatibility(await transport.invoke('zest_get_app_compatibility'));
    },
    async openUpdateUrl(url) {
      await transport.invoke('open_update_url', { url });
    },
    async cancelCloudRequest(requestId) {
      try {
        return member(await transport.invoke('zest_cancel_cloud_request', { requestId }), 'cancelled') === true;
      } catch {
        return false;
      }
    },
  };
}
