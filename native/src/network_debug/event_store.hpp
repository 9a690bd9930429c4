#pragma once

// The network debug log in `debug_network_events`. Every operation holds the store's lock for
// its database work, like every other store operation, so appends are serialized with each
// other and ids grow in the order the appends took the lock.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "network_debug/event_input.hpp"
#include "store/sqlite.hpp"
#include "store/store.hpp"

namespace zest::network_debug {

using OrderedJson = nlohmann::ordered_json;

// Milliseconds since 1970-01-01 UTC; tests place events in time through their own clock.
using Clock = std::function<std::int64_t()>;
// The system clock, or 0 when it is set before 1970.
std::int64_t system_now_ms();

struct StoredEvent {
  std::int64_t id = 0;
  std::int64_t timestamp_ms = 0;
  EventInput event;
};

struct Page {
  std::vector<StoredEvent> entries;  // newest first
  std::optional<Cursor> next_cursor;
};

// The page's forms, with members in the order the page documents: id, timestampMs, sessionId,
// correlationId, subsystem, transport, phase, operation, method, route, status, code,
// durationMs, message, metadata (absent optional members are null).
OrderedJson to_json(const StoredEvent& stored);
// {"entries": [...], "nextCursor": {"timestampMs", "id"} or null}.
OrderedJson to_json(const Page& page);

class EventStore {
 public:
  explicit EventStore(store::Store& store, Clock clock = system_now_ms) : store_(store), clock_(std::move(clock)) {}

  // Stamps the event with the clock and stores it in one transaction that also drops events
  // older than kRetentionMs and all but the newest kMaxStoredEvents. A failure rolls all of it
  // back and answers the database's message.
  Result<StoredEvent> append(const EventInput& input);
  Result<Page> list(const ListQuery& query);
  // Answers how many events were removed.
  Result<std::int64_t> clear();

 private:
  store::Store& store_;
  Clock clock_;
};

// Empties the log on a connection whose store lock the caller already holds, for a flow that
// clears it among other work (inside its own transaction, when it has one). Answers how many
// events were removed.
Result<std::int64_t> clear_events(store::Connection& connection);

}  // namespace zest::network_debug
