/*
 * What the core keeps of an event, for tests: the members the input leaves out are null.
 */
import type { NetworkDebugEvent, NetworkDebugEventInput } from '../../platform/networkDebugSlice';

export function storedEventOf(input: NetworkDebugEventInput, id: number, timestampMs: number): NetworkDebugEvent {
  return {
    id,
    timestampMs,
    method: null,
    route: null,
    status: null,
    code: null,
    durationMs: null,
    message: null,
    ...input,
    metadata: input.metadata ?? {},
  };
}
