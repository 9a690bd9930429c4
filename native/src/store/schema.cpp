// The on-disk format of "zest.db", schema version 1 (PRAGMA user_version).
//
// App state is a set of keys naming JSON values. Most keys are rows of `app_state` holding the
// value as compact JSON text. Three keys are spread over tables of their own so that a large
// value can be rewritten and read without one giant text cell:
//
//   workspace     workspace_meta (one row, singleton = 1: the active tab id)
//                 workspace_tabs (one row per open tab; `position` is its 0-based order)
//   notes         library_notes  (one row per note; rowid order is the array order)
//   snippetCache  snippet_cache_meta (one row, singleton = 1: the feed's sync time)
//                 snippet_cache  (one row per cached snippet; `position` is its order)
//
// `debug_network_events` is the network debug log; the app-state operations never touch it.
// There are no foreign keys between the tables. Every statement is IF NOT EXISTS, so the whole
// script runs on each start: it creates a new file, completes an unversioned file that holds
// only some of the tables, and changes nothing on an up-to-date one.

#include "store/schema.hpp"

#include <string>

namespace zest::store::schema {
namespace {

constexpr std::string_view state_tables_sql = R"sql(
CREATE TABLE IF NOT EXISTS app_state (
  key TEXT PRIMARY KEY NOT NULL,
  value_json TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS workspace_meta (
  singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
  active_tab_id TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS workspace_tabs (
  id TEXT PRIMARY KEY NOT NULL,
  position INTEGER NOT NULL,
  title TEXT NOT NULL,
  document TEXT NOT NULL,
  highlights_json TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS workspace_tabs_position_idx ON workspace_tabs (position);
CREATE TABLE IF NOT EXISTS library_notes (
  id TEXT PRIMARY KEY NOT NULL,
  title TEXT NOT NULL,
  document TEXT NOT NULL,
  highlights_json TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  purge_at TEXT
);
CREATE TABLE IF NOT EXISTS snippet_cache_meta (
  singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS snippet_cache (
  position INTEGER PRIMARY KEY CHECK (position >= 0),
  id TEXT NOT NULL,
  name TEXT NOT NULL,
  comment TEXT NOT NULL,
  snippet_content TEXT NOT NULL,
  is_executable INTEGER NOT NULL CHECK (is_executable IN (0, 1)),
  is_bookmarked INTEGER NOT NULL CHECK (is_bookmarked IN (0, 1)),
  mode TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS snippet_cache_id_idx ON snippet_cache (id);
)sql";

// The newest-first index serves paging and the age and count pruning, which all walk events
// in that order; the filter index serves pages narrowed to one subsystem (and phase).
constexpr std::string_view debug_log_sql = R"sql(
CREATE TABLE IF NOT EXISTS debug_network_events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  timestamp_ms INTEGER NOT NULL,
  session_id TEXT NOT NULL,
  correlation_id TEXT NOT NULL,
  subsystem TEXT NOT NULL,
  transport TEXT NOT NULL,
  phase TEXT NOT NULL,
  operation TEXT NOT NULL,
  method TEXT,
  route TEXT,
  status INTEGER,
  code TEXT,
  duration_ms INTEGER,
  message TEXT,
  metadata_json TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS debug_network_events_newest_idx
  ON debug_network_events (timestamp_ms DESC, id DESC);
CREATE INDEX IF NOT EXISTS debug_network_events_filter_idx
  ON debug_network_events (subsystem, phase, timestamp_ms DESC, id DESC);
)sql";

}  // namespace

Result<std::uint32_t> read_version(Connection& connection) {
  auto statement = connection.prepare("PRAGMA user_version");
  if (!statement) return std::unexpected(std::move(statement.error()));
  auto row = statement->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::unexpected(std::string("PRAGMA user_version returned no row"));
  // SQLite reports the header's four bytes as a signed number; the version is their unsigned
  // reading, so a stray negative value counts as a (far) newer schema rather than as 0.
  return static_cast<std::uint32_t>(statement->column_int(0));
}

Result<void> migrate(Connection& connection, std::uint32_t found_version) {
  // One transaction: a failure halfway leaves the file at its old version with no partial
  // schema, and the next start simply tries again.
  auto transaction = Transaction::begin(connection);
  if (!transaction) return std::unexpected(std::move(transaction.error()));
  if (auto done = connection.exec(state_tables_sql); !done) return done;
  if (auto done = connection.exec(debug_log_sql); !done) return done;
  if (found_version == 0) {
    const std::string set_version = "PRAGMA user_version = " + std::to_string(current_version);
    if (auto done = connection.exec(set_version); !done) return done;
  }
  return transaction->commit();
}

}  // namespace zest::store::schema
