export {
  type AccountStorage,
  CLOUD_ACCOUNT_STORAGE_KEY,
  type CloudBootstrapSnapshot,
  type CloudConnectivity,
  type CloudSessionOptions,
  type CloudSessionRuntime,
  type CloudSessionState,
  type CloudSessionTimers,
  CONNECTION_NOT_COMPLETED,
  createCloudSessionRuntime,
  ENTER_API_KEY,
} from './cloudSession';
export { type ConnectivityScope, webViewConnectivity, type WebViewConnectivity } from './connectivity';
export {
  APP_UPDATE_REQUIRED_CODE,
  CLOUD_IDENTITY_RETRY_BASE_MS,
  CLOUD_IDENTITY_RETRY_CAP_MS,
  CLOUD_IDENTITY_RETRY_JITTER,
  cloudActionError,
  cloudIdentityRetryDelay,
  isCloudAuthenticationError,
  isCloudAuthenticationMessage,
  isCloudUpdateRequiredError,
  normalizeVerifiedCloudAccountId,
} from './cloudSessionPolicy';
export {
  type CloudSessionConnectionState,
  type CloudSessionPhase,
  type CloudSessionToken,
  EMPTY_CLOUD_CONNECTION,
} from './types';
export {
  classifyCloudError,
  CloudError,
  type CloudConflictPayload,
  type CloudErrorCode,
  isCloudError,
} from '../../model/cloudError';
