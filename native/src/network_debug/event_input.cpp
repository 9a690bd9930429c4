/*
 * Reads a network debug event sent by the page into an EventInput. It checks the two UUIDs first,
 * then the required and optional text members for type and byte length, then checks each value
 * against the closed word lists below. A message that is not in its list is dropped, while any
 * other text member that is not in its list refuses the whole event. Metadata passes through
 * filter_metadata, which keeps only listed keys with scalar values, no secret markers, and a
 * bounded count and size. read_list_query reads the page's list filter, cursor and limit. Errors
 * are plain strings, most of them beginning with kInvalidPrefix.
 */
#include "network_debug/event_input.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <utility>

#include "cloud/ascii.hpp"

namespace zest::network_debug {
namespace {

using namespace std::string_view_literals;

// Closed vocabularies: each member must match one entry exactly, with case counted and after ASCII
// trimming.
constexpr auto kSubsystems = std::to_array({"cloud"sv, "connection"sv, "live-send"sv, "snippets"sv});
constexpr auto kTransports = std::to_array({"http"sv, "socket.io"sv});
constexpr auto kPhases = std::to_array({"start"sv, "finish"sv, "event"sv});
constexpr auto kMethods = std::to_array({"CONNECT"sv, "DELETE"sv, "EMIT"sv, "GET"sv, "POST"sv, "PUT"sv});
constexpr auto kOperations = std::to_array({
    "api-key.validate"sv,
    "api-key.validate-and-snippets.sync"sv,
    "avatar.get"sv,
    "connectivity.change"sv,
    "contact.accept"sv,
    "contact.cancel"sv,
    "contact.decline"sv,
    "contact.remove"sv,
    "contact.request"sv,
    "diagnostic.unknown"sv,
    "directory.get"sv,
    "message.send"sv,
    "preferences.get"sv,
    "preferences.put"sv,
    "profile.get"sv,
    "realtime.connect"sv,
    "snippets.fetch"sv,
    "socket.auth-retry-ticket-error"sv,
    "socket.auth-retry-ticket-received"sv,
    "socket.auth-retry-ticket-request"sv,
    "socket.connect"sv,
    "socket.connect-error"sv,
    "socket.connect-request"sv,
    "socket.connect-request-error"sv,
    "socket.created"sv,
    "socket.directory-changed"sv,
    "socket.disconnect"sv,
    "socket.presence"sv,
    "socket.presence-snapshot"sv,
    "socket.received"sv,
    "socket.reconnect-ticket-error"sv,
    "socket.reconnect-ticket-received"sv,
    "socket.reconnect-ticket-request"sv,
    "socket.state"sv,
    "ticket.issue"sv,
});
// Templates only: the placeholder stays literally "{zestId}", so no account id reaches the log.
constexpr auto kRoutes = std::to_array({
    "/api/v1/zest/avatar/{zestId}"sv,
    "/api/v1/zest/contacts/{zestId}"sv,
    "/api/v1/zest/directory"sv,
    "/api/v1/zest/preferences"sv,
    "/api/v1/zest/profile"sv,
    "/api/v1/zest/realtime/ticket"sv,
    "/api/v1/zest/requests"sv,
    "/api/v1/zest/requests/{zestId}"sv,
    "/api/v1/zest/requests/{zestId}/accept"sv,
    "/api/v1/zest/snippets"sv,
    "/zest"sv,
    "/zest/liveSend:send"sv,
});
// A code outside this list refuses the event rather than being dropped.
constexpr auto kCodes = std::to_array({
    "access_revoked"sv,
    "auth"sv,
    "authentication_failed"sv,
    "cancelled"sv,
    "conflict"sv,
    "delivery_unknown"sv,
    "disconnected"sv,
    "invalid_api_key"sv,
    "invalid_avatar_version"sv,
    "invalid_response"sv,
    "invalid_socket_url"sv,
    "invalid_ticket"sv,
    "not_contact"sv,
    "not_found"sv,
    "offline"sv,
    "ok"sv,
    "payload_too_large"sv,
    "precondition_required"sv,
    "rate_limited"sv,
    "realtime_unavailable"sv,
    "recipient_offline"sv,
    "request_failed"sv,
    "retryable"sv,
    "ticket_unavailable"sv,
    "validation"sv,
});
// Unlike codes, a message outside this list is removed from the event, and the event is still
// accepted.
constexpr auto kMessages = std::to_array({
    "Authentication failed."sv,
    "Invalid Zest response"sv,
    "Invalid Zest directory response"sv,
    "Invalid Zest identity response"sv,
    "Invalid Zest avatar metadata"sv,
    "The Zest response contained forbidden credential data"sv,
    "Message acknowledged."sv,
    "Message delivery failed."sv,
    "Network request failed."sv,
    "Network unavailable."sv,
    "Request cancelled."sv,
    "Request completed."sv,
});
// Metadata keys outside this list are skipped, whatever their values.
constexpr auto kMetadataKeys = std::to_array({
    "animated"sv,
    "attempt"sv,
    "cached"sv,
    "category"sv,
    "configured"sv,
    "count"sv,
    "deliveredSessions"sv,
    "force"sv,
    "hasAvatar"sv,
    "needsKey"sv,
    "online"sv,
    "reason"sv,
    "result"sv,
    "retry"sv,
    "source"sv,
    "state"sv,
    "variant"sv,
});
// These are matched as substrings of lower-cased metadata string values, not of keys.
constexpr auto kSecretMarkers = std::to_array({
    "bearer"sv,
    "api-key"sv,
    "api_key"sv,
    "apikey"sv,
    "secret"sv,
    "ticket"sv,
    "token"sv,
    "zest-id"sv,
    "zest_id"sv,
    "zestid"sv,
    "username"sv,
});

// The page holds the same lists; a count that drifts means one side gained a word.
static_assert(kOperations.size() == 35 && kRoutes.size() == 12 && kCodes.size() == 25 && kMessages.size() == 12);
static_assert(kMetadataKeys.size() == 17 && kSecretMarkers.size() == 11);

// 32 hex digits plus four dashes.
constexpr std::size_t kUuidMaxBytes = 36;
constexpr std::array<std::size_t, 5> kUuidGroups = {8, 4, 4, 4, 12};

constexpr std::string_view kInvalidPrefix = "Invalid network debug ";
constexpr std::string_view kRouteQueryMessage = "Network debug routes must not contain query strings";

bool contains(std::span<const std::string_view> list, std::string_view text) {
  // Exact, case-sensitive comparison.
  return std::ranges::find(list, text) != list.end();
}

std::unexpected<std::string> invalid(std::string_view label) {
  // Example: invalid("phase") gives "Invalid network debug phase".
  return std::unexpected(std::string(kInvalidPrefix).append(label));
}

// How a member of the event was sent: missing (or null), a string (already trimmed), or some
// other JSON type, which no rule accepts.
struct Member {
  bool present = false;
  // present with no text means the member was sent with some non-string type.
  std::optional<std::string> text;
};

Member member_text(const Json& event, std::string_view name) {
  if (!event.is_object()) return {};
  const auto found = event.find(name);
  if (found == event.end() || found->is_null()) return {};
  if (!found->is_string()) return {.present = true};
  // Trimming happens here, so every length limit and list check below sees the trimmed text.
  return {.present = true, .text = std::string(cloud::ascii_trimmed(found->get_ref<const std::string&>()))};
}

bool within(const std::string& text, std::size_t max_bytes) {
  // Empty text fails, so a member of only blanks counts as missing.
  return !text.empty() && text.size() <= max_bytes;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The lower-case form of a UUID, or nullopt when the text is not one.
std::optional<std::string> read_uuid(const Member& member) {
  // The 36-byte bound is checked first, so longer text is refused before any group is scanned.
  if (!member.text || !within(*member.text, kUuidMaxBytes)) return std::nullopt;
  const std::string_view text = *member.text;
  std::size_t start = 0;
  for (std::size_t group = 0; group < kUuidGroups.size(); ++group) {
    // Only the last group runs to the end of the text, so any extra characters after it make that
    // group longer than 12 and fail.
    const std::size_t end = group + 1 < kUuidGroups.size() ? text.find('-', start) : text.size();
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view digits = text.substr(start, end - start);
    // Example: "123E4567-e89b-12d3-a456-426614174000" passes each group with mixed case and is
    // returned in lower case.
    if (digits.size() != kUuidGroups[group] || !std::ranges::all_of(digits, is_hex_digit)) return std::nullopt;
    start = end + 1;
  }
  return cloud::ascii_lower(text);
}

// An integer member inside [min, max], or nullopt when it is missing, not an integer or out of
// range: these members are dropped rather than refused.
std::optional<std::int64_t> integer_in(const Json& event, std::string_view name, std::int64_t min, std::int64_t max) {
  if (!event.is_object()) return std::nullopt;
  const auto found = event.find(name);
  if (found == event.end() || !found->is_number_integer()) return std::nullopt;
  // A large unsigned value is compared as unsigned before any conversion to int64, so one beyond
  // max is dropped.
  if (found->is_number_unsigned() && found->get<std::uint64_t>() > static_cast<std::uint64_t>(max)) return std::nullopt;
  const auto value = found->get<std::int64_t>();
  // Example: status 42 or 600 is dropped, and the event is still accepted.
  if (value < min || value > max) return std::nullopt;
  return value;
}

// The secret markers are ASCII, so ASCII lower-casing finds them, with one exception: the page
// lower-cases with Unicode rules, under which the Kelvin sign becomes "k", so "TO\u212AEN" must
// be caught as "token" here too.
bool holds_secret_marker(std::string_view text) {
  std::string lowered;
  lowered.reserve(text.size());
  constexpr std::string_view kelvin = "\xE2\x84\xAA";
  // Each Kelvin sign becomes a single 'k', and its remaining bytes are skipped; every other byte
  // is lower-cased only if it is ASCII A-Z.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, kelvin.size()) == kelvin) {
      lowered.push_back('k');
      i += kelvin.size() - 1;
      continue;
    }
    const char c = text[i];
    lowered.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  // Substring match: "myTokenCount" or "ticketed" is caught as well.
  return std::ranges::any_of(kSecretMarkers,
                             [&](std::string_view marker) { return lowered.find(marker) != std::string::npos; });
}

bool metadata_candidate(const Json& value) {
  // Null, booleans and numbers are always candidates; arrays and objects never are, whatever they
  // hold.
  if (value.is_null() || value.is_boolean() || value.is_number()) return true;
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return text.size() <= kMaxMetadataStringBytes && !holds_secret_marker(text);
}

std::string compact(const Json& value) {
  // Replacing stands in for text that cannot be written; the parser never hands such text over.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

Json filter_metadata(const Json& value) {
  Json kept = Json::object();
  // Metadata that is not an object yields an empty object, not an error.
  if (!value.is_object()) return kept;
  // The text of the kept members: "{" + members joined by "," + "}".
  std::size_t bytes = 2;
  // Json keeps members in a std::map, whose order is the ascending byte order of the keys.
  for (const auto& [key, member] : value.items()) {
    // The member cap counts kept members only; skipped keys do not use it up.
    if (kept.size() >= kMaxMetadataMembers) break;
    if (key.size() > kMaxMetadataKeyBytes || !contains(kMetadataKeys, key)) continue;
    if (!metadata_candidate(member)) continue;
    // Quoted key, colon, value: for "count": 3 this is 7 + 1 + 1 = 9 bytes, and with the two
    // braces the total is 11, the length of {"count":3}.
    const std::size_t member_bytes = compact(Json(key)).size() + 1 + compact(member).size();
    // Every member after the first adds one byte for its comma.
    const std::size_t with_member = bytes + member_bytes + (kept.empty() ? 0 : 1);
    // The first member that does not fit ends the scan, so later keys are not tried even if they
    // would fit.
    if (with_member > kMaxMetadataBytes) break;
    bytes = with_member;
    kept[key] = member;
  }
  return kept;
}

Result<EventInput> read_event_input(const Json& event) {
  EventInput input;

  // The two IDs are checked before anything else, so an event with several faults reports its
  // session ID first.
  auto session = read_uuid(member_text(event, "sessionId"));
  if (!session) return invalid("session ID");
  input.session_id = std::move(*session);
  auto correlation = read_uuid(member_text(event, "correlationId"));
  if (!correlation) return invalid("correlation ID");
  input.correlation_id = std::move(*correlation);

  struct Required {
    std::string_view name;
    std::size_t max_bytes;
    std::string* field;
  };
  for (const auto& [name, max_bytes, field] : std::to_array<Required>({
           {"subsystem", 64, &input.subsystem},
           {"transport", 32, &input.transport},
           {"phase", 16, &input.phase},
           {"operation", 96, &input.operation},
       })) {
    Member member = member_text(event, name);
    // Missing, null, non-string, blank or too long all give the same error naming the member.
    if (!member.text || !within(*member.text, max_bytes)) return invalid(name);
    *field = std::move(*member.text);
  }

  struct Optional {
    std::string_view name;
    std::size_t max_bytes;
    std::optional<std::string>* field;
  };
  for (const auto& [name, max_bytes, field] : std::to_array<Optional>({
           {"method", 16, &input.method},
           {"route", 160, &input.route},
           {"code", 64, &input.code},
           {"message", 256, &input.message},
       })) {
    Member member = member_text(event, name);
    // A missing or null optional member is skipped, but one present with another type is refused
    // below.
    if (!member.present) continue;
    // A route holding "?" gets its own message, checked before its length or list.
    if (name == "route" && member.text && member.text->find('?') != std::string::npos) {
      return std::unexpected(std::string(kRouteQueryMessage));
    }
    if (!member.text || !within(*member.text, max_bytes)) return invalid(name);
    *field = std::move(member.text);
  }

  // Out-of-range or non-integer values are dropped silently, unlike the text members.
  input.status = integer_in(event, "status", 100, 599);
  input.duration_ms = integer_in(event, "durationMs", 0, std::numeric_limits<std::int64_t>::max());
  if (input.message && !contains(kMessages, *input.message)) input.message.reset();

  // List checks run only after every length check has passed, in this order, which decides which
  // error an event with several faults reports.
  if (!contains(kTransports, input.transport)) return invalid("transport");
  if (!contains(kPhases, input.phase)) return invalid("phase");
  if (!contains(kSubsystems, input.subsystem)) return invalid("subsystem");
  if (!contains(kOperations, input.operation)) return invalid("operation");
  if (input.method && !contains(kMethods, *input.method)) return invalid("method");
  if (input.route && !contains(kRoutes, *input.route)) return invalid("route");
  if (input.code && !contains(kCodes, *input.code)) return invalid("code");

  // Without a metadata member, input.metadata keeps its default; with a non-object one, it becomes
  // an empty object.
  if (event.is_object()) {
    if (const auto metadata = event.find("metadata"); metadata != event.end())
      input.metadata = filter_metadata(*metadata);
  }
  return input;
}

std::int64_t clamp_limit(std::optional<std::int64_t> limit) {
  if (!limit) return kMaxPageSize;
  // Example: 0 or -5 becomes 1, and 10^9 becomes kMaxPageSize.
  return std::clamp<std::int64_t>(*limit, 1, kMaxPageSize);
}

namespace {

Result<std::optional<std::int64_t>> optional_integer(const Json& object, std::string_view name) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return std::nullopt;
  // Floats and numeric strings count as not integers and fail here.
  if (!found->is_number_integer()) return std::unexpected(std::string(name) + " must be an integer");
  // A limit beyond int64 is just a large limit; a cursor that far out still bounds nothing.
  if (found->is_number_unsigned() && found->get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()) {
    // Clamped to INT64_MAX rather than refused.
    return std::numeric_limits<std::int64_t>::max();
  }
  return found->get<std::int64_t>();
}

}  // namespace

Result<ListQuery> read_list_query(const Json& query) {
  ListQuery list;
  // A null query returns a default ListQuery and never reaches the limit clamp below.
  if (query.is_null()) return list;
  if (!query.is_object()) return std::unexpected(std::string("expected an object, got ") + query.type_name());

  for (const auto& [name, field] : std::to_array<std::pair<std::string_view, std::optional<std::string>*>>({
           {"subsystem", &list.subsystem},
           {"transport", &list.transport},
           {"phase", &list.phase},
           {"operation", &list.operation},
       })) {
    const auto found = query.find(name);
    if (found == query.end() || found->is_null()) continue;
    if (!found->is_string()) return std::unexpected(std::string(name) + " must be a string");
    *field = found->get<std::string>();
  }

  if (const auto cursor = query.find("cursor"); cursor != query.end() && !cursor->is_null()) {
    constexpr std::string_view kCursorFault = "cursor must hold the integers timestampMs and id";
    if (!cursor->is_object()) return std::unexpected(std::string(kCursorFault));
    auto timestamp = optional_integer(*cursor, "timestampMs");
    auto id = optional_integer(*cursor, "id");
    if (!timestamp || !id) return std::unexpected(std::string(kCursorFault));
    const std::optional<std::int64_t> timestamp_ms = *timestamp;
    const std::optional<std::int64_t> cursor_id = *id;
    // Both cursor members must be present and non-null; a cursor with only one is refused.
    if (!timestamp_ms || !cursor_id) return std::unexpected(std::string(kCursorFault));
    list.cursor = Cursor{.timestamp_ms = *timestamp_ms, .id = *cursor_id};
  }

  auto limit = optional_integer(query, "limit");
  if (!limit) return std::unexpected(std::move(limit.error()));
  // A missing limit becomes kMaxPageSize.
  list.limit = clamp_limit(*limit);
  return list;
}

}  // namespace zest::network_debug
