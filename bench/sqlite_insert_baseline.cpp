// The baseline for the workspace-save benchmark: the same bytes written straight into SQLite
// in one transaction, with the pad's pragmas, from a program that does nothing else.
//
//   bench_sqlite_insert <db file> <rows> <bytes per row> <runs>
//
// Prints the median milliseconds of one transaction that replaces all rows.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
// Accepts SQLITE_DONE and SQLITE_ROW as well as SQLITE_OK, so it can wrap sqlite3_step as well as
// exec and prepare; any other code prints the connection's last error and exits with status 1.
void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bench_sqlite_insert <db> <rows> <bytes> <runs>\n");
    return 2;
  }
  const int rows = std::atoi(argv[2]);
  const std::size_t bytes = std::strtoull(argv[3], nullptr, 10);
  const int runs = std::max(1, std::atoi(argv[4]));
  sqlite3* db = nullptr;
  check(sqlite3_open(argv[1], &db), db, "open");
  // The table is created only if missing, so rows left in a reused file remain until the first
  // run's DELETE.
  check(sqlite3_exec(db,
                     "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON;"
                     "CREATE TABLE IF NOT EXISTS t (id TEXT PRIMARY KEY, position INTEGER, document TEXT)",
                     nullptr, nullptr, nullptr),
        db, "schema");
  std::vector<std::string> documents;
  // All documents are built before any timing, so making them is not measured. Every 61st byte
  // varies by row and position; for row 1, byte 61 becomes 'a' + 62 % 26, which is 'k'.
  for (int i = 0; i < rows; ++i) {
    std::string text(bytes, 'a');
    for (std::size_t j = 0; j < bytes; j += 61)
      text[j] = static_cast<char>('a' + (static_cast<std::size_t>(i) + j) % 26);
    documents.push_back(std::move(text));
  }
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    // The DELETE shares the transaction with the inserts, so each run replaces every row and the
    // ids from the previous run never collide.
    check(sqlite3_exec(db, "BEGIN; DELETE FROM t;", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?1, ?2, ?3)", -1, &insert, nullptr), db, "prepare");
    for (int i = 0; i < rows; ++i) {
      const std::string id = "tab-" + std::to_string(i);
      sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 2, i);
      const std::string& document = documents[static_cast<std::size_t>(i)];
      // SQLITE_STATIC needs the bytes unchanged until the statement is finalized, and documents
      // outlives the statement.
      sqlite3_bind_text(insert, 3, document.data(), static_cast<int>(document.size()), SQLITE_STATIC);
      check(sqlite3_step(insert), db, "insert");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  sqlite3_close(db);
  // With an even count this takes the upper middle value: for 4 runs, index 2, the third smallest.
  std::sort(times.begin(), times.end());
  std::printf("%.2f\n", times[times.size() / 2]);
  return 0;
}
