#pragma once
// How the core reads the answers of the Live Send routes before the page sees them: strictly
// (a missing or mistyped member spoils the answer, unknown ones are dropped), every Zest ID
// normalized, and every answer written back in the member order the page reads. The readers take
// the answer as the generic request path returns it, with or without its `data` envelope.
#include <cstdint>
#include <expected>
#include <string>

#include "cloud/zest_api.hpp"

namespace zest::live_send {

using cloud::Json;
using cloud::OrderedJson;
using cloud::ServiceError;

// The largest integer a page's number holds exactly (2^53 - 1).
inline constexpr std::uint64_t kMaxAvatarVersion = 9'007'199'254'740'991;

// A Zest ID handed to a command: trimmed, lower-cased, six of 0-9 and a-f.
std::expected<std::string, ServiceError> zest_id_argument(const Json& value);
// An avatar version handed to a command: a JSON integer from 1 to kMaxAvatarVersion.
std::expected<std::uint64_t, ServiceError> avatar_version_argument(const Json& value);

// {zestId, username, avatar: {hasAvatar, contentType[, version][, animated]}}.
std::expected<OrderedJson, ServiceError> read_identity(const Json& value);
// The profile route's identity, which may sit under `profile`.
std::expected<OrderedJson, ServiceError> read_profile(const Json& answer);
// {contacts, incomingRequests, outgoingRequests}; each entry is an identity followed by
// `status` and, when the service sent one, `requestedAt`.
std::expected<OrderedJson, ServiceError> read_directory(const Json& answer);
// {request, directory}.
std::expected<OrderedJson, ServiceError> read_contact_request(const Json& answer);
// {ticket, socketOrigin, namespace, path, expiresAt}.
std::expected<OrderedJson, ServiceError> read_ticket(const Json& answer);

// Whether the realtime socket may be opened at `origin`: wss, or ws on a loopback host, with no
// credentials, query, fragment or path beyond "/". The error says which rule it broke.
std::expected<void, ServiceError> check_socket_origin(std::string_view origin);

}  // namespace zest::live_send
