#pragma once

// A thin RAII layer over the SQLite C API. Nothing here throws: every fallible call answers a
// Result whose error is SQLite's own message text (sqlite3_errmsg), passed on unchanged so the
// user sees what the library said.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "store/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace zest::store {

class Statement;

class Connection {
 public:
  // `flags` are SQLite's SQLITE_OPEN_* bits.
  static Result<Connection> open(const std::filesystem::path& file, int flags);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  Result<void> set_busy_timeout(std::chrono::milliseconds timeout);

  // Runs a batch of semicolon-separated statements, discarding any rows.
  Result<void> exec(std::string_view sql);

  Result<Statement> prepare(std::string_view sql);

  // Prepares one statement, binds `values` to ?1, ?2, ... and runs it to completion.
  template <class... Values>
  Result<void> run(std::string_view sql, const Values&... values);

  std::int64_t last_insert_rowid() const noexcept;
  // Rows changed by the most recent INSERT, UPDATE or DELETE.
  std::int64_t changes() const noexcept;

  sqlite3* handle() const noexcept { return db_; }

 private:
  explicit Connection(sqlite3* db) noexcept : db_(db) {}
  std::string last_error() const;

  sqlite3* db_ = nullptr;
};

// A prepared statement with positional parameters ?1, ?2, ... (indexes start at 1) and
// columns numbered from 0, as in SQLite itself.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Result<void> bind_text(int index, std::string_view value);
  Result<void> bind_int(int index, std::int64_t value);
  Result<void> bind_null(int index);
  // Binds NULL for nullopt.
  Result<void> bind_optional_text(int index, const std::optional<std::string>& value);

  // Binds the values to ?1, ?2, ... in order: integers (and bools, as 0 or 1) as INTEGER,
  // nullptr as NULL, optional strings as TEXT or NULL, anything string-like as TEXT.
  template <class... Values>
  Result<void> bind_all(const Values&... values) {
    [[maybe_unused]] int index = 0;
    Result<void> outcome;
    // The fold stops at the first failure: && short-circuits.
    (void)((outcome = bind_value(++index, values), outcome.has_value()) && ...);
    return outcome;
  }

  // true: a row is ready for the column getters; false: the statement has finished.
  Result<bool> step();
  // Steps until the statement finishes; for statements whose rows, if any, are not wanted.
  Result<void> run();
  // Makes the statement ready to run again; bindings are kept.
  Result<void> reset();

  bool column_is_null(int column) const noexcept;
  std::int64_t column_int(int column) const noexcept;
  std::string column_text(int column) const;
  std::optional<std::string> column_optional_text(int column) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) noexcept : db_(db), stmt_(stmt) {}
  Result<void> check_bind(int rc) const;

  template <class T>
  Result<void> bind_value(int index, const T& value) {
    if constexpr (std::is_same_v<T, std::nullptr_t>) {
      return bind_null(index);
    } else if constexpr (std::is_integral_v<T>) {
      return bind_int(index, static_cast<std::int64_t>(value));
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      return bind_optional_text(index, value);
    } else {
      return bind_text(index, std::string_view(value));
    }
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

template <class... Values>
Result<void> Connection::run(std::string_view sql, const Values&... values) {
  auto statement = prepare(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = statement->bind_all(values...); !bound) return bound;
  return statement->run();
}

// BEGIN DEFERRED ... COMMIT, rolled back unless committed. Only one may be open at a time on a
// connection; the store's mutex guarantees that.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& connection);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  // A commit that fails is rolled back, so the caller never holds a half-open transaction.
  Result<void> commit();

 private:
  explicit Transaction(Connection& connection) noexcept : connection_(&connection) {}
  void rollback() noexcept;

  Connection* connection_;  // null once committed, rolled back or moved from
};

}  // namespace zest::store
