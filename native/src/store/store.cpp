#include "store/store.hpp"

#include <sqlite3.h>

#include <chrono>

#include "store/schema.hpp"
#include "store/tables.hpp"

namespace zest::store {
namespace {

// Another process (a second pad starting up, a backup tool) may hold the file briefly.
constexpr std::chrono::milliseconds busy_timeout{5000};

constexpr std::string_view connection_pragmas = "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON;";

std::unexpected<std::string> startup_error(std::string_view what, const std::filesystem::path& db_file,
                                           std::string_view error) {
  std::string message(what);
  message += ' ';
  message += db_file.string();
  message += ": ";
  message += error;
  return std::unexpected(std::move(message));
}

}  // namespace

Result<std::unique_ptr<Store>> Store::open(const std::filesystem::path& db_file) {
  constexpr std::string_view open_failed = "Could not open local database";
  constexpr std::string_view init_failed = "Could not initialize local database";

  auto connection = Connection::open(db_file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!connection) return startup_error(open_failed, db_file, connection.error());
  if (auto timeout = connection->set_busy_timeout(busy_timeout); !timeout) {
    return startup_error(open_failed, db_file, timeout.error());
  }

  // The version is read before the pragmas: switching to WAL rewrites header bytes, and a file
  // written by a newer release must be left exactly as it was.
  auto version = schema::read_version(*connection);
  if (!version) return startup_error(init_failed, db_file, version.error());
  if (*version > schema::current_version) {
    return startup_error(init_failed, db_file,
                         "Unsupported local database schema version " + std::to_string(*version) + "; expected " +
                             std::to_string(schema::current_version));
  }
  if (auto pragmas = connection->exec(connection_pragmas); !pragmas) {
    return startup_error(init_failed, db_file, pragmas.error());
  }
  if (auto migrated = schema::migrate(*connection, *version); !migrated) {
    return startup_error(init_failed, db_file, migrated.error());
  }
  return std::unique_ptr<Store>(new Store(std::move(*connection)));
}

Result<std::optional<Json>> Store::get(std::string_view key, std::vector<std::string>* repaired_highlights) {
  auto guard = mutex_.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));

  if (const tables::TableKey* table = tables::find_table_key(key)) return table->read(connection_, repaired_highlights);

  auto statement = connection_.prepare("SELECT value_json FROM app_state WHERE key = ?1");
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = statement->bind_text(1, key); !bound) {
    return std::unexpected(std::move(bound.error()));
  }
  auto row = statement->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::nullopt;
  auto value = tables::parse_json_text(statement->column_text(0));
  if (!value) return std::unexpected(std::move(value.error()));
  return std::optional<Json>(std::move(*value));
}

Result<void> Store::set(std::string_view key, std::optional<Json> value) {
  std::vector<std::pair<std::string, std::optional<Json>>> entries;
  entries.emplace_back(std::string(key), std::move(value));
  return set_many(entries);
}

Result<void> Store::set_many(const std::vector<std::pair<std::string, std::optional<Json>>>& entries) {
  auto guard = mutex_.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  auto transaction = Transaction::begin(connection_);
  if (!transaction) return std::unexpected(std::move(transaction.error()));
  for (const auto& [key, value] : entries) {
    // Returning drops the transaction, which rolls back every entry written so far.
    if (auto written = write_entry(key, value ? &*value : nullptr); !written) return written;
  }
  return transaction->commit();
}

Result<void> Store::replace_all(const Json& value) {
  if (!value.is_object()) return std::unexpected(std::string("Zest store is not a JSON object"));

  auto guard = mutex_.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  auto transaction = Transaction::begin(connection_);
  if (!transaction) return std::unexpected(std::move(transaction.error()));
  std::string clear = "DELETE FROM app_state;";
  for (const tables::TableKey& table : tables::table_keys()) clear.append(table.clear_sql);
  if (auto cleared = connection_.exec(clear); !cleared) return cleared;
  // Json keeps members in a std::map, which iterates in ascending byte order of the names, so
  // the first failure reported is the same whatever order the caller built the object in.
  for (const auto& [key, member] : value.items()) {
    if (auto written = write_entry(key, &member); !written) return written;
  }
  return transaction->commit();
}

Result<Json> Store::read_all() {
  auto guard = mutex_.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));

  Json state = Json::object();
  auto rows = connection_.prepare("SELECT key, value_json FROM app_state ORDER BY key");
  if (!rows) return std::unexpected(std::move(rows.error()));
  for (;;) {
    auto row = rows->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    auto value = tables::parse_json_text(rows->column_text(1));
    if (!value) return std::unexpected(std::move(value.error()));
    state[rows->column_text(0)] = std::move(*value);
  }

  // A key with tables of its own never comes from app_state: a row left there by an earlier
  // release is stale once the tables exist, and must not come back through a snapshot and
  // restore.
  for (const tables::TableKey& table : tables::table_keys()) {
    auto held = table.read(connection_, nullptr);
    if (!held) return std::unexpected(std::move(held.error()));
    if (auto& value = *held)
      state[std::string(table.key)] = std::move(*value);
    else
      state.erase(std::string(table.key));
  }
  return state;
}

Result<void> Store::write_entry(std::string_view key, const Json* value) {
  if (const tables::TableKey* table = tables::find_table_key(key)) return table->write(connection_, value);
  if (value == nullptr) return connection_.run("DELETE FROM app_state WHERE key = ?1", key);

  auto text = tables::to_json_text(*value);
  if (!text) return std::unexpected(std::move(text.error()));
  return connection_.run(
      "INSERT INTO app_state (key, value_json) VALUES (?1, ?2) "
      "ON CONFLICT (key) DO UPDATE SET value_json = excluded.value_json",
      key, *text);
}

}  // namespace zest::store
