/*
 * The recorder in the shapes its callers already take: Live Send's debug port, and the cloud
 * calls' own interfaces with their requests traced. Wiring a caller is then one line.
 */
import type { ZestCloud } from '../../model/preferenceShape';
import type { CloudSessionBridge } from '../../platform/cloudSlice';
import type { SnippetsSlice } from '../../platform/snippetsSlice';
import type { LiveSendDebugRecorder } from '../liveSend/types';
import { networkDebugRecorder } from './defaults';
import type { NetworkDebugRecorder, NetworkDebugTraceInput } from './recorder';
import type { NetworkDebugFailureOutcome } from './sanitize';

/** Live Send says what happened; the subsystem is always its own. */
export function liveSendDebugRecorder(recorder: NetworkDebugRecorder = networkDebugRecorder): LiveSendDebugRecorder {
  return {
    record(event) {
      void recorder.recordNetworkDebugEvent({ ...event, subsystem: 'live-send' });
    },
    correlationId: () => recorder.createNetworkDebugCorrelationId(),
    trace: (event, run) => recorder.traceNetworkDebugOperation({ ...event, subsystem: 'live-send' }, run),
  };
}

/* The cloud's trace points. The identity route is no listed route, so the log leaves it out. */

export const API_KEY_VALIDATE_TRACE: NetworkDebugTraceInput = Object.freeze({
  subsystem: 'connection',
  transport: 'http',
  operation: 'api-key.validate',
  method: 'GET',
  route: '/api/v1/zest/identity',
  metadata: { category: 'identity' },
});

const preferencesTrace = (operation: string, method: string): NetworkDebugTraceInput =>
  Object.freeze({
    subsystem: 'cloud',
    transport: 'http',
    operation,
    method,
    route: '/api/v1/zest/preferences',
    metadata: { category: 'preferences' },
  });

export const PREFERENCES_GET_TRACE = preferencesTrace('preferences.get', 'GET');
export const PREFERENCES_PUT_TRACE = preferencesTrace('preferences.put', 'PUT');

export const snippetsFetchTrace = (force: boolean): NetworkDebugTraceInput => ({
  subsystem: 'snippets',
  transport: 'http',
  operation: 'snippets.fetch',
  method: 'GET',
  route: '/api/v1/zest/snippets',
  metadata: { force },
});

const isFields = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null;

/**
 * The snippet fetch answers even when it failed, with the cache and why: a refused key or an
 * error is a failed request all the same. Reads the command's answer and the slice's alike.
 */
export function snippetsFetchOutcome(answer: unknown): NetworkDebugFailureOutcome | null {
  if (!isFields(answer)) return null;
  if (answer.code === 'app_update_required') return { status: 403, code: 'app_update_required' };
  if (answer.needsKey === true) return { code: 'auth', message: 'Authentication failed.' };
  if (typeof answer.error === 'string' && answer.error !== '') {
    return { code: 'request_failed', message: 'Network request failed.' };
  }
  return null;
}

export type CloudSnippetsCalls = Pick<SnippetsSlice, 'getSyncStatus' | 'getCachedSnippets' | 'fetchSnippets'>;

/** Only the fetch goes to the network; the status and the cache are the core's own. */
export function tracedSnippetsBridge(
  bridge: CloudSnippetsCalls,
  recorder: NetworkDebugRecorder = networkDebugRecorder,
): CloudSnippetsCalls {
  return {
    getSyncStatus: () => bridge.getSyncStatus(),
    getCachedSnippets: (accountId) => bridge.getCachedSnippets(accountId),
    fetchSnippets: (force, accountId) =>
      recorder.traceNetworkDebugOperation(
        snippetsFetchTrace(force),
        () => bridge.fetchSnippets(force, accountId),
        snippetsFetchOutcome,
      ),
  };
}

/** Storing a key is where the service first checks it. */
export function tracedCloudSessionBridge(
  bridge: CloudSessionBridge,
  recorder: NetworkDebugRecorder = networkDebugRecorder,
): CloudSessionBridge {
  return {
    getCloudCredentialStatus: () => bridge.getCloudCredentialStatus(),
    setApiKey: (apiKey) => recorder.traceNetworkDebugOperation(API_KEY_VALIDATE_TRACE, () => bridge.setApiKey(apiKey)),
    clearApiKey: () => bridge.clearApiKey(),
    getCloudIdentity: () => bridge.getCloudIdentity(),
  };
}

export function tracedZestCloud(cloud: ZestCloud, recorder: NetworkDebugRecorder = networkDebugRecorder): ZestCloud {
  return {
    get supportsAbortSignal() {
      return cloud.supportsAbortSignal;
    },
    getPreferenceRecord: (signal) =>
      recorder.traceNetworkDebugOperation(PREFERENCES_GET_TRACE, () => cloud.getPreferenceRecord(signal)),
    putPreference: (request, signal) =>
      recorder.traceNetworkDebugOperation(PREFERENCES_PUT_TRACE, () => cloud.putPreference(request, signal)),
  };
}
