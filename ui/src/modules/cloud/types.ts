export type CloudSessionPhase = 'idle' | 'connecting' | 'connected' | 'offline' | 'error';

export interface CloudSessionConnectionState {
  configured: boolean;
  connected: boolean;
  phase: CloudSessionPhase;
  error: string | null;
  invalidApiKey: boolean;
  updateRequired?: boolean;
}

/** Taken when a feature starts cloud work; the work's result counts only while it is current. */
export interface CloudSessionToken {
  generation: number;
  accountId: string;
}

export const EMPTY_CLOUD_CONNECTION: Readonly<CloudSessionConnectionState> = Object.freeze({
  configured: false,
  connected: false,
  phase: 'idle',
  error: null,
  invalidApiKey: false,
});
