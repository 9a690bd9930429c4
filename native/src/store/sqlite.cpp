/*
 * Wraps the SQLite C API: Connection owns a database handle, Statement owns a prepared statement
 * plus the handle it takes error messages from, and Transaction holds a Connection pointer between
 * BEGIN and COMMIT. Each fallible call turns SQLite's return code into a Result, with the message
 * from sqlite3_errmsg or sqlite3_errstr. Ownership passes only by move, leaving the source with
 * null pointers, and sqlite3_close_v2 and sqlite3_finalize do nothing on null, so destroying a
 * moved-from object is harmless. A Transaction rolls back in its destructor unless commit
 * succeeded.
 */
#include "store/sqlite.hpp"

#include <sqlite3.h>

#include <limits>
#include <utility>

namespace zest::store {

// ---- Connection ------------------------------------------------------------------------

Result<Connection> Connection::open(const std::filesystem::path& file, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite may hand back a handle even on failure; it carries the precise message.
    std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // Frees the handle SQLite may have allocated even though opening failed.
    sqlite3_close_v2(db);
    return std::unexpected(std::move(message));
  }
  return Connection(db);
}

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

// Closes the handle it held before taking the other's; self-assignment is skipped so the handle
// still owned is never closed.
Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Connection::~Connection() {
  // close_v2 defers the close until outstanding statements are finalized instead of failing.
  sqlite3_close_v2(db_);
}

std::string Connection::last_error() const {
  return sqlite3_errmsg(db_);
}

Result<void> Connection::set_busy_timeout(std::chrono::milliseconds timeout) {
  // sqlite3_busy_timeout takes an int, so durations above INT_MAX milliseconds are clamped to it;
  // zero or less turns the busy handler off.
  const auto ms = timeout.count() > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                                    : static_cast<int>(timeout.count());
  if (sqlite3_busy_timeout(db_, ms) != SQLITE_OK) return std::unexpected(last_error());
  return {};
}

Result<void> Connection::exec(std::string_view sql) {
  const std::string text(sql);  // sqlite3_exec wants a terminated string
  char* raw_message = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &raw_message);
  if (rc == SQLITE_OK) return {};
  // The message from sqlite3_exec is preferred; SQLite allocates it, and sqlite3_free accepts null
  // when there is none.
  std::string message = raw_message != nullptr ? raw_message : last_error();
  sqlite3_free(raw_message);
  return std::unexpected(std::move(message));
}

Result<Statement> Connection::prepare(std::string_view sql) {
  // The length is passed as an int, so a longer text is refused with SQLite's too-big message
  // rather than cut.
  if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return std::unexpected(std::string(sqlite3_errstr(SQLITE_TOOBIG)));
  }
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(last_error());
  // An empty or comment-only text prepares with SQLITE_OK but yields no statement, so it is
  // refused; only the first statement of a longer text is prepared, the rest ignored.
  if (stmt == nullptr) return std::unexpected(std::string("no SQL statement to prepare"));
  return Statement(db_, stmt);
}

std::int64_t Connection::last_insert_rowid() const noexcept {
  return sqlite3_last_insert_rowid(db_);
}

std::int64_t Connection::changes() const noexcept {
  return sqlite3_changes64(db_);
}

// ---- Statement -------------------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

Result<void> Statement::check_bind(int rc) const {
  if (rc != SQLITE_OK) return std::unexpected(std::string(sqlite3_errmsg(db_)));
  return {};
}

Result<void> Statement::bind_text(int index, std::string_view value) {
  // TRANSIENT: SQLite copies the bytes, so the caller's string may go away before step().
  return check_bind(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> Statement::bind_int(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

Result<void> Statement::bind_null(int index) {
  return check_bind(sqlite3_bind_null(stmt_, index));
}

Result<void> Statement::bind_optional_text(int index, const std::optional<std::string>& value) {
  return value ? bind_text(index, *value) : bind_null(index);
}

// Any code other than ROW or DONE, such as BUSY or a constraint failure, becomes an error carrying
// the connection's message.
Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(std::string(sqlite3_errmsg(db_)));
}

// An INSERT or DDL statement finishes with DONE after no rows; a statement that returns rows is
// stepped through all of them.
Result<void> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return {};
  }
}

// sqlite3_reset repeats the error of a failed last step, so calling it after a failed run reports
// that failure again.
Result<void> Statement::reset() {
  if (sqlite3_reset(stmt_) != SQLITE_OK) return std::unexpected(std::string(sqlite3_errmsg(db_)));
  return {};
}

bool Statement::column_is_null(int column) const noexcept {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t Statement::column_int(int column) const noexcept {
  return sqlite3_column_int64(stmt_, column);
}

std::string Statement::column_text(int column) const {
  // text before bytes: the byte count must describe the UTF-8 form that column_text produced.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  // A NULL column gives null text and so the empty string; column_optional_text checks for NULL
  // first to tell the two apart.
  return text != nullptr ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

std::optional<std::string> Statement::column_optional_text(int column) const {
  if (column_is_null(column)) return std::nullopt;
  return column_text(column);
}

// ---- Transaction -----------------------------------------------------------------------

Result<Transaction> Transaction::begin(Connection& connection) {
  // DEFERRED takes no lock until the first read or write inside the transaction.
  if (auto begun = connection.exec("BEGIN DEFERRED"); !begun) {
    return std::unexpected(std::move(begun.error()));
  }
  return Transaction(connection);
}

Transaction::Transaction(Transaction&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}

Transaction::~Transaction() {
  rollback();
}

Result<void> Transaction::commit() {
  if (connection_ == nullptr) return std::unexpected(std::string("no transaction is open"));
  if (auto committed = connection_->exec("COMMIT"); !committed) {
    rollback();
    return std::unexpected(std::move(committed.error()));
  }
  // Cleared only after a successful COMMIT, so the destructor then issues no ROLLBACK.
  connection_ = nullptr;
  return {};
}

void Transaction::rollback() noexcept {
  if (connection_ == nullptr) return;
  // SQLite may already have rolled back on its own (for example after a failed COMMIT under
  // some errors); the "no transaction is active" answer is then expected and harmless.
  (void)connection_->exec("ROLLBACK");
  connection_ = nullptr;
}

}  // namespace zest::store
