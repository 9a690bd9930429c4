/*
 * The Live Send commands. Unlike the other slices, answers are passed on as they came: the Live
 * Send client reads every one of them with the same checks it applies to the realtime socket's
 * events, so reading them here as well would only be a second rule to keep in step.
 *
 *   zest_get_profile                                 -> identity, possibly nested in { profile }
 *   zest_get_directory                               -> directory
 *   zest_create_contact_request { zestId }           -> { request, directory }
 *   zest_accept_contact_request { zestId }           -> directory
 *   zest_decline_contact_request { zestId }          -> directory
 *   zest_cancel_contact_request { zestId }           -> directory
 *   zest_remove_contact { zestId }                   -> directory
 *   zest_issue_realtime_ticket                       -> { ticket, socketOrigin, namespace, path, expiresAt }
 *   zest_fetch_avatar { zestId, version, animated }  -> { hasAvatar: true, data, contentType }
 *
 * A failed command rejects with the core's coded error { status, code, message } (or a plain
 * message when the bridge itself failed), unchanged.
 */
import type { BridgeTransport } from './transport';

export interface LiveSendSlice {
  getProfile(): Promise<unknown>;
  getDirectory(): Promise<unknown>;
  createContactRequest(zestId: string): Promise<unknown>;
  acceptContactRequest(zestId: string): Promise<unknown>;
  declineContactRequest(zestId: string): Promise<unknown>;
  cancelContactRequest(zestId: string): Promise<unknown>;
  removeContact(zestId: string): Promise<unknown>;
  issueRealtimeTicket(): Promise<unknown>;
  fetchAvatar(zestId: string, version: number, animated: boolean): Promise<unknown>;
}

export function createLiveSendSlice(transport: BridgeTransport): LiveSendSlice {
  return {
    getProfile: () => transport.invoke('zest_get_profile'),
    getDirectory: () => transport.invoke('zest_get_directory'),
    createContactRequest: (zestId) => transport.invoke('zest_create_contact_request', { zestId }),
    acceptContactRequest: (zestId) => transport.invoke('zest_accept_contact_request', { zestId }),
    declineContactRequest: (zestId) => transport.invoke('zest_decline_contact_request', { zestId }),
    cancelContactRequest: (zestId) => transport.invoke('zest_cancel_contact_request', { zestId }),
    removeContact: (zestId) => transport.invoke('zest_remove_contact', { zestId }),
    issueRealtimeTicket: () => transport.invoke('zest_issue_realtime_ticket'),
    fetchAvatar: (zestId, version, animated) => transport.invoke('zest_fetch_avatar', { zestId, version, animated }),
  };
}
