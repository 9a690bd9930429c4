export type { Snippet, SnippetMode, WireSnippet } from './types';
export {
  composeSnippetList,
  filterEnabledSnippets,
  filterSnippets,
  mergeSnippets,
  snippetFromWire,
  sortSnippets,
} from './model';
export { OFFLINE_SNIPPETS, offlineSnippets } from './catalogue';
export {
  SANDBOX_FRAME_ID,
  SANDBOX_FRAME_PERMISSIONS,
  SANDBOX_FRAME_TITLE,
  createSandboxFrame,
  mountSandboxFrame,
  sandboxFrameAttributes,
  sandboxFrameSrc,
} from './sandboxFrame';
export type { MountedSandboxFrame, SandboxFrameLike, SandboxFrameSource } from './sandboxFrame';
export { IframeSandboxTransport, PING_INTERVAL_MS, createRunId } from './sandboxTransport';
export type { HostMessageEvent, HostWindow, SandboxTransport, TransportOptions } from './sandboxTransport';
export { SandboxClient, resultText } from './sandboxClient';
export type { SandboxClientOptions, SandboxOutcome } from './sandboxClient';
export {
  FAILED_WITHOUT_TEXT_MESSAGE,
  NO_MAIN_MESSAGE,
  RUN_TIME_LIMIT_MS,
  RUNTIME_MISSING_MESSAGE,
  TIMEOUT_MESSAGE,
  UNAVAILABLE_MESSAGE,
} from '../../../sandbox/protocol';
