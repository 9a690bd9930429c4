#pragma once

// What the page may put into the network debug log, checked again on this side: the page's own
// sanitizing is not trusted to keep user data and credentials out of a file that outlives it.
// Every text field is bounded to a fixed vocabulary, and free-form metadata keeps only allowed
// keys holding scalars that carry no secret-looking words.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/json.hpp"
#include "store/result.hpp"

namespace zest::network_debug {

using Json = store::Json;
template <class T>
using Result = store::Result<T>;

// The log covers one day of activity; older events are pruned on the next append.
inline constexpr std::int64_t kRetentionMs = 86'400'000;
// Bounds the file however chatty the socket gets within a day.
inline constexpr std::int64_t kMaxStoredEvents = 5000;
// One page is what the panel shows before asking for more.
inline constexpr std::int64_t kMaxPageSize = 100;

// Metadata stays small enough to read at a glance and never grows the file by much.
inline constexpr std::size_t kMaxMetadataMembers = 32;
inline constexpr std::size_t kMaxMetadataBytes = 4096;
inline constexpr std::size_t kMaxMetadataKeyBytes = 64;
inline constexpr std::size_t kMaxMetadataStringBytes = 256;

// An event as it is stored: trimmed, the ids lower-cased, out-of-range numbers and unknown
// messages dropped, the metadata filtered (always an object).
struct EventInput {
  std::string session_id;
  std::string correlation_id;
  std::string subsystem;
  std::string transport;
  std::string phase;
  std::string operation;
  std::optional<std::string> method;
  std::optional<std::string> route;
  std::optional<std::int64_t> status;
  std::optional<std::string> code;
  std::optional<std::int64_t> duration_ms;
  std::optional<std::string> message;
  Json metadata = Json::object();
};

// Checks the page's event object; the error is the message of the first rule it breaks, for
// example "Invalid network debug session ID" or "Network debug routes must not contain query
// strings". A member that is null counts as absent; one of the wrong JSON type breaks the rule of
// its member.
Result<EventInput> read_event_input(const Json& event);

// The members of `value` that may be stored; anything but an object gives the empty object.
Json filter_metadata(const Json& value);

// The last event of a page; the next page starts just after it.
struct Cursor {
  std::int64_t timestamp_ms = 0;
  std::int64_t id = 0;
  bool operator==(const Cursor&) const = default;
};

// A filter that is set must equal its column exactly; values outside the vocabulary are not
// refused, they just match nothing.
struct ListQuery {
  std::optional<std::string> subsystem;
  std::optional<std::string> transport;
  std::optional<std::string> phase;
  std::optional<std::string> operation;
  std::optional<Cursor> cursor;
  std::int64_t limit = kMaxPageSize;  // always 1 to kMaxPageSize
};

// Missing means a full page; anything below 1 (negative included) asks for one event, anything
// above the page size for a full page.
std::int64_t clamp_limit(std::optional<std::int64_t> limit);

// Reads the page's query object; a missing or null query lists everything. The error names the
// offending member, as in "subsystem must be a string".
Result<ListQuery> read_list_query(const Json& query);

}  // namespace zest::network_debug
