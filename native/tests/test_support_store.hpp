#pragma once

// Helpers for tests that use real database files. The raw helpers go straight to the SQLite C
// API, not through the store's own wrapper, so a fault in the wrapper cannot hide itself.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/store.hpp"

namespace zest::store::test {

// A fresh folder under the system temp folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zest-store-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path db() const { return path_ / "zest.db"; }

 private:
  std::filesystem::path path_;
};

// One row of text cells; a NULL cell is nullopt.
using Row = std::vector<std::optional<std::string>>;

// Runs SQL on its own short-lived connection and answers every row of the last statement.
inline std::vector<Row> raw_query(const std::filesystem::path& db, const std::string& sql) {
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "raw open failed: " << sqlite3_errmsg(handle);
    sqlite3_close_v2(handle);
    return {};
  }
  std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)> db_guard(handle, &sqlite3_close_v2);
  sqlite3_busy_timeout(handle, 5000);
  std::vector<Row> rows;
  const char* tail = sql.c_str();
  while (tail != nullptr && *tail != '\0') {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(handle, tail, -1, &stmt, &tail) != SQLITE_OK) {
      ADD_FAILURE() << "raw prepare failed: " << sqlite3_errmsg(handle) << "\n" << sql;
      return {};
    }
    if (stmt == nullptr) break;  // trailing whitespace
    rows.clear();
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      Row row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (sqlite3_column_type(stmt, i) == SQLITE_NULL) {
          row.emplace_back(std::nullopt);
        } else {
          row.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
        }
      }
      rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) ADD_FAILURE() << "raw step failed: " << sqlite3_errmsg(handle);
    sqlite3_finalize(stmt);
  }
  return rows;
}

inline void raw_exec(const std::filesystem::path& db, const std::string& sql) {
  (void)raw_query(db, sql);
}

// The first cell of the first row, or "" when there is none.
inline std::string raw_scalar(const std::filesystem::path& db, const std::string& sql) {
  const auto rows = raw_query(db, sql);
  if (rows.empty() || rows.front().empty()) return "";
  return rows.front().front().value_or("");
}

// The JSON reader's own message for a text, so tests can check it is passed on unchanged.
inline std::string reader_message_for(const std::string& text) {
  try {
    const Json parsed = Json::parse(text);
    ADD_FAILURE() << "expected a parse failure for: " << text;
  } catch (const Json::exception& error) {
    return error.what();
  }
  return {};
}

inline std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::unique_ptr<Store> open_store(const std::filesystem::path& db) {
  auto store = Store::open(db);
  if (!store) {
    ADD_FAILURE() << "Store::open failed: " << store.error();
    return nullptr;
  }
  return std::move(*store);
}

// Fixture with a freshly opened store in its own folder.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = open_store(dir_.db());
    ASSERT_NE(store_, nullptr);
  }

  std::optional<Json> get_ok(std::string_view key) {
    auto value = store_->get(key);
    EXPECT_TRUE(value.has_value()) << key << ": " << value.error();
    return value ? *value : std::nullopt;
  }

  void set_ok(std::string_view key, std::optional<Json> value) {
    auto done = store_->set(key, std::move(value));
    EXPECT_TRUE(done.has_value()) << key << ": " << done.error();
  }

  std::vector<Row> query(const std::string& sql) { return raw_query(dir_.db(), sql); }
  std::string scalar(const std::string& sql) { return raw_scalar(dir_.db(), sql); }

  TempDir dir_;
  std::unique_ptr<Store> store_;
};

}  // namespace zest::store::test
