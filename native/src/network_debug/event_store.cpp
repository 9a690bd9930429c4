/*
 * Keeps the network debug log in one SQLite table behind the store's connection:
 * EventStore::append and list each hand a function to store_.with_connection, which runs it on the
 * connection it is given. An append stamps the event, prunes by age, inserts, prunes by count and
 * reads the row back, all in one transaction, so the caller gets the row exactly as a later list
 * would return it. Listing builds its SQL from fixed fragments, binds every value the page sent,
 * and pages newest first by (timestamp_ms, id), with the cursor taken from the last row kept.
 * read_row and the two to_json overloads turn rows into the page's JSON shape.
 */
#include "network_debug/event_store.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>

namespace zest::network_debug {
namespace {

using store::Connection;
using store::Statement;
using store::Transaction;

// read_row reads cells by position, so the order of these names must match the indices it uses, 0
// for id through 14 for metadata_json.
constexpr std::string_view kColumns =
    "id, timestamp_ms, session_id, correlation_id, subsystem, transport, phase, operation, method, route, "
    "status, code, duration_ms, message, metadata_json";

// The NULL check comes first so a stored NULL comes back as absent instead of being read as a
// number.
std::optional<std::int64_t> optional_int(const Statement& row, int column) {
  if (row.column_is_null(column)) return std::nullopt;
  return row.column_int(column);
}

// Written by append alone, so the cell is always an object; anything else means the file was
// edited by hand, and the row is still shown rather than hiding the whole page.
Json metadata_from_text(const std::string& text) {
  // With exceptions off, text that does not parse gives a discarded value, which is not an object
  // and so falls back to the empty object like any other non-object.
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  return value.is_object() ? value : Json::object();
}

StoredEvent read_row(const Statement& row) {
  StoredEvent stored;
  stored.id = row.column_int(0);
  stored.timestamp_ms = row.column_int(1);
  EventInput& event = stored.event;
  event.session_id = row.column_text(2);
  event.correlation_id = row.column_text(3);
  event.subsystem = row.column_text(4);
  event.transport = row.column_text(5);
  event.phase = row.column_text(6);
  event.operation = row.column_text(7);
  event.method = row.column_optional_text(8);
  event.route = row.column_optional_text(9);
  event.status = optional_int(row, 10);
  event.code = row.column_optional_text(11);
  event.duration_ms = optional_int(row, 12);
  event.message = row.column_optional_text(13);
  event.metadata = metadata_from_text(row.column_text(14));
  return stored;
}

// Absent strings and numbers become JSON null, so every member stays present in the page's form.
OrderedJson optional_json(const std::optional<std::string>& text) {
  return text ? OrderedJson(*text) : OrderedJson(nullptr);
}

OrderedJson optional_json(const std::optional<std::int64_t>& number) {
  return number ? OrderedJson(*number) : OrderedJson(nullptr);
}

// Wraps a message as the error of any Result type, so each early return can pass on the failed
// step's error unchanged.
template <class T>
Result<T> failed(std::string error) {
  return std::unexpected(std::move(error));
}

// An absent number is bound as SQL NULL, which optional_int turns back into nullopt when the row
// is read.
Result<void> bind_optional_int(Statement& statement, int index, const std::optional<std::int64_t>& value) {
  return value ? statement.bind_int(index, *value) : statement.bind_null(index);
}

Result<void> insert_event(Connection& connection, const EventInput& input, std::int64_t now_ms) {
  auto insert = connection.prepare(
      "INSERT INTO debug_network_events (timestamp_ms, session_id, correlation_id, subsystem, transport, phase, "
      "operation, method, route, status, code, duration_ms, message, metadata_json) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
  if (!insert) return std::unexpected(std::move(insert.error()));
  // Compact output with non-ASCII kept as is; invalid UTF-8 is replaced instead of throwing, so
  // metadata with bad bytes still stores.
  const std::string metadata = input.metadata.dump(-1, ' ', false, Json::error_handler_t::replace);
  // The braced list evaluates every bind left to right before the loop checks any, so all binds
  // are attempted and the first failure in list order is returned; the explicit indices 10 to 14
  // follow the nine values given to bind_all.
  for (auto bound : {insert->bind_all(now_ms, input.session_id, input.correlation_id, input.subsystem, input.transport,
                                      input.phase, input.operation, input.method, input.route),
                     bind_optional_int(*insert, 10, input.status), insert->bind_optional_text(11, input.code),
                     bind_optional_int(*insert, 12, input.duration_ms), insert->bind_optional_text(13, input.message),
                     insert->bind_text(14, metadata)}) {
    if (!bound) return bound;
  }
  return insert->run();
}

// nullopt when no row has the id.
Result<std::optional<StoredEvent>> read_event(Connection& connection, std::int64_t id) {
  auto select =
      connection.prepare(std::string("SELECT ").append(kColumns).append(" FROM debug_network_events WHERE id = ?1"));
  if (!select) return std::unexpected(std::move(select.error()));
  if (auto bound = select->bind_int(1, id); !bound) return std::unexpected(std::move(bound.error()));
  auto found = select->step();
  if (!found) return std::unexpected(std::move(found.error()));
  // A step that answers false means the query produced no row.
  if (!*found) return std::nullopt;
  return read_row(*select);
}

Result<StoredEvent> append_locked(Connection& connection, const EventInput& input, std::int64_t now_ms) {
  // Any return before commit leaves the transaction uncommitted, which is how a failed prune,
  // insert or read-back undoes the whole append.
  auto transaction = Transaction::begin(connection);
  if (!transaction) return failed<StoredEvent>(std::move(transaction.error()));

  // Age pruning runs first: with now_ms 90'000'000 the cutoff is 3'600'000, so an event stamped
  // 3'599'999 goes and one stamped 3'600'000 stays.
  if (auto pruned = connection.run("DELETE FROM debug_network_events WHERE timestamp_ms < ?1", now_ms - kRetentionMs);
      !pruned) {
    return failed<StoredEvent>(std::move(pruned.error()));
  }
  if (auto inserted = insert_event(connection, input, now_ms); !inserted) {
    return failed<StoredEvent>(std::move(inserted.error()));
  }
  // The new row's id, kept for the read-back; in the prune below SQLite treats LIMIT -1 as no
  // bound, so OFFSET kMaxStoredEvents selects every row past the newest 5000 in page order.
  const std::int64_t id = connection.last_insert_rowid();
  // The same order as the pages, so what goes is what no page would reach past the newest
  // kMaxStoredEvents; a clock set back may prune the new event itself.
  if (auto pruned = connection.run("DELETE FROM debug_network_events WHERE id IN (SELECT id FROM debug_network_events "
                                   "ORDER BY timestamp_ms DESC, id DESC LIMIT -1 OFFSET ?1)",
                                   kMaxStoredEvents);
      !pruned) {
    return failed<StoredEvent>(std::move(pruned.error()));
  }

  auto stored = read_event(connection, id);
  if (!stored) return failed<StoredEvent>(std::move(stored.error()));
  std::optional<StoredEvent>& found = *stored;
  // Reached when the count prune removed the new event itself; returning the error rolls back the
  // insert and both prunes.
  if (!found) return failed<StoredEvent>("Could not read stored network debug event");
  // Commit comes only after the read-back, so the returned event is exactly the committed row.
  if (auto committed = transaction->commit(); !committed) return failed<StoredEvent>(std::move(committed.error()));
  return std::move(*found);
}

// The SQL text is put together from the constant fragments below only; whether a filter is
// set picks a fragment, and every value the page sent is a bound parameter. Equalities on
// subsystem and phase let the filter index serve the query; without them the newest-first
// index does.
Result<Page> list_locked(Connection& connection, const ListQuery& query) {
  // WHERE 1 lets every optional filter begin with AND.
  std::string sql = std::string("SELECT ").append(kColumns).append(" FROM debug_network_events WHERE 1");
  struct Filter {
    std::string_view clause;
    const std::optional<std::string>* value;
  };
  // The order of these pointers matches the order in which the anonymous ? placeholders are
  // appended to the SQL.
  std::vector<const std::string*> texts;
  for (const auto& [clause, value] : std::to_array<Filter>({
           {" AND subsystem = ?", &query.subsystem},
           {" AND transport = ?", &query.transport},
           {" AND phase = ?", &query.phase},
           {" AND operation = ?", &query.operation},
       })) {
    if (!*value) continue;
    sql.append(clause);
    texts.push_back(&**value);
  }
  // A row-value comparison: strictly older than the cursor, or the same timestamp with a smaller
  // id, matching the DESC, DESC order so no row repeats or is skipped between pages.
  if (query.cursor) sql.append(" AND (timestamp_ms, id) < (?, ?)");
  sql.append(" ORDER BY timestamp_ms DESC, id DESC LIMIT ?");

  auto select = connection.prepare(sql);
  if (!select) return failed<Page>(std::move(select.error()));
  // Anonymous placeholders are numbered from 1 in text order, so one running counter binds the
  // filters, then the cursor, then the limit in the order their fragments were appended.
  int index = 0;
  for (const std::string* text : texts) {
    if (auto bound = select->bind_text(++index, *text); !bound) return failed<Page>(std::move(bound.error()));
  }
  if (query.cursor) {
    if (auto bound = select->bind_int(++index, query.cursor->timestamp_ms); !bound)
      return failed<Page>(std::move(bound.error()));
    if (auto bound = select->bind_int(++index, query.cursor->id); !bound) return failed<Page>(std::move(bound.error()));
  }
  // Clamped again, so a ListQuery built by hand still gets 1 to kMaxPageSize rows and limit + 1
  // stays small.
  const std::int64_t limit = clamp_limit(query.limit);
  // One more than asked tells whether another page follows.
  if (auto bound = select->bind_int(++index, limit + 1); !bound) return failed<Page>(std::move(bound.error()));

  Page page;
  bool more = false;
  // With limit 2 and three matching rows the statement yields three: the first two are kept and
  // the third only sets more; with exactly two rows step ends first and no cursor is given.
  for (;;) {
    auto row = select->step();
    if (!row) return failed<Page>(std::move(row.error()));
    if (!*row) break;
    if (static_cast<std::int64_t>(page.entries.size()) == limit) {
      more = true;
      break;
    }
    page.entries.push_back(read_row(*select));
  }
  // The cursor is the last kept row, so the next page starts just after it through the cursor
  // clause above.
  if (more && !page.entries.empty()) {
    const StoredEvent& last = page.entries.back();
    page.next_cursor = Cursor{.timestamp_ms = last.timestamp_ms, .id = last.id};
  }
  return page;
}

}  // namespace

std::int64_t system_now_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  // Before 1970 the count is negative, and 0 takes its place.
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

OrderedJson to_json(const StoredEvent& stored) {
  const EventInput& event = stored.event;
  OrderedJson json = OrderedJson::object();
  json["id"] = stored.id;
  json["timestampMs"] = stored.timestamp_ms;
  json["sessionId"] = event.session_id;
  json["correlationId"] = event.correlation_id;
  json["subsystem"] = event.subsystem;
  json["transport"] = event.transport;
  json["phase"] = event.phase;
  json["operation"] = event.operation;
  json["method"] = optional_json(event.method);
  json["route"] = optional_json(event.route);
  json["status"] = optional_json(event.status);
  json["code"] = optional_json(event.code);
  json["durationMs"] = optional_json(event.duration_ms);
  json["message"] = optional_json(event.message);
  json["metadata"] = OrderedJson(event.metadata);
  return json;
}

OrderedJson to_json(const Page& page) {
  OrderedJson entries = OrderedJson::array();
  for (const StoredEvent& stored : page.entries) entries.push_back(to_json(stored));
  OrderedJson json = OrderedJson::object();
  json["entries"] = std::move(entries);
  // A null nextCursor tells the page there is nothing more to fetch.
  if (page.next_cursor) {
    OrderedJson cursor = OrderedJson::object();
    cursor["timestampMs"] = page.next_cursor->timestamp_ms;
    cursor["id"] = page.next_cursor->id;
    json["nextCursor"] = std::move(cursor);
  } else {
    json["nextCursor"] = nullptr;
  }
  return json;
}

Result<StoredEvent> EventStore::append(const EventInput& input) {
  // A clock set before 1970 stamps 0, so every stored time stays a valid offset from the epoch.
  const std::int64_t now_ms = std::max<std::int64_t>(clock_(), 0);
  // The time is read before with_connection runs, so two appends racing for the connection can get
  // ids in one order and timestamps in the other; pages sort by timestamp first.
  return store_.with_connection([&](Connection& connection) { return append_locked(connection, input, now_ms); });
}

Result<Page> EventStore::list(const ListQuery& query) {
  return store_.with_connection([&](Connection& connection) { return list_locked(connection, query); });
}

Result<std::int64_t> EventStore::clear() {
  return store_.with_connection([](Connection& connection) { return clear_events(connection); });
}

Result<std::int64_t> clear_events(Connection& connection) {
  if (auto cleared = connection.run("DELETE FROM debug_network_events"); !cleared) {
    return failed<std::int64_t>(std::move(cleared.error()));
  }
  // changes() after the DELETE is the number of rows it removed, zero on an empty log.
  return connection.changes();
}

}  // namespace zest::network_debug
