#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "store/store.hpp"
#include "test_support_store.hpp"

namespace zest::store::test {
namespace {

using ::testing::ElementsAre;

// Internal sqlite_ objects are excluded, and names come back sorted so they compare directly with
// the lists below.
std::vector<std::string> names_of(const std::filesystem::path& db, const std::string& type) {
  std::vector<std::string> names;
  for (const Row& row : raw_query(db, "SELECT name FROM sqlite_master WHERE type = '" + type +
                                          "' AND name NOT LIKE 'sqlite_%' ORDER BY name")) {
    names.push_back(*row.at(0));
  }
  return names;
}

// Kept in name order to match the ORDER BY in names_of.
const std::vector<std::string> all_tables = {
    "app_state",          "debug_network_events", "library_notes",  "snippet_cache",
    "snippet_cache_meta", "workspace_meta",       "workspace_tabs",
};
const std::vector<std::string> all_indexes = {"debug_network_events_filter_idx", "debug_network_events_newest_idx",
                                              "snippet_cache_id_idx", "workspace_tabs_position_idx"};

TEST(StoreOpen, FreshFileGetsTheWholeSchemaVersionOneAndWal) {
  TempDir dir;
  {
    auto store = open_store(dir.db());
    ASSERT_NE(store, nullptr);
    auto pragmas = store->with_connection([](Connection& connection) -> std::int64_t {
      auto statement = connection.prepare("PRAGMA foreign_keys");
      if (!statement || !statement->step().value_or(false)) return -1;
      return statement->column_int(0);
    });
    ASSERT_TRUE(pragmas.has_value());
    EXPECT_EQ(*pragmas, 1) << "foreign_keys is a per-connection setting and must be on";
  }
  // The store is closed by now, so these raw reads see the committed file.
  EXPECT_EQ(names_of(dir.db(), "table"), all_tables);
  EXPECT_EQ(names_of(dir.db(), "index"), all_indexes);
  EXPECT_EQ(raw_scalar(dir.db(), "PRAGMA user_version"), "1");
  // WAL mode is recorded in the file, so a later raw connection still reports it.
  EXPECT_EQ(raw_scalar(dir.db(), "PRAGMA journal_mode"), "wal");
}

TEST(StoreOpen, UnversionedFileKeepsItsRowsAndIsCompleted) {
  TempDir dir;
  // A file from before versioning: only app_state, with user_version left at 0.
  raw_exec(dir.db(),
           "CREATE TABLE app_state (key TEXT PRIMARY KEY NOT NULL, value_json TEXT NOT NULL);"
           "INSERT INTO app_state VALUES ('hotkeys', '{\"toggle\":\"Ctrl+Alt+Z\"}');"
           "INSERT INTO app_state VALUES ('lastSyncMs', '42');");
  ASSERT_EQ(raw_scalar(dir.db(), "PRAGMA user_version"), "0");

  auto store = open_store(dir.db());
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->get("hotkeys").value(), Json::parse(R"({"toggle":"Ctrl+Alt+Z"})"));
  // Stored text '42' reads back as the JSON number 42.
  EXPECT_EQ(store->get("lastSyncMs").value(), Json(42));
  EXPECT_EQ(names_of(dir.db(), "table"), all_tables);
  EXPECT_EQ(names_of(dir.db(), "index"), all_indexes);
  EXPECT_EQ(raw_scalar(dir.db(), "PRAGMA user_version"), "1");
}

TEST(StoreOpen, ReopeningAnUpToDateFileChangesNothing) {
  TempDir dir;
  {
    auto store = open_store(dir.db());
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->set("windowSize", Json{{"width", 800}, {"height", 600}}));
  }
  // The snapshot includes each object's SQL, so even a changed definition would show.
  const auto schema_before = raw_query(dir.db(), "SELECT type, name, sql FROM sqlite_master");
  auto store = open_store(dir.db());
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(raw_query(dir.db(), "SELECT type, name, sql FROM sqlite_master"), schema_before);
  EXPECT_EQ(store->get("windowSize").value(), (Json{{"width", 800}, {"height", 600}}));
}

TEST(StoreOpen, NewerSchemaIsRefusedAndTheFileIsLeftExactlyAsItWas) {
  struct Case {
    const char* name;
    const char* setup;  // run on a fresh file by a plain connection
    const char* version_text;
  };
  const Case cases[] = {
      {"rollback journal, version 2", "PRAGMA user_version = 2;", "2"},
      // A newer release may already have switched the file to WAL; opening it still reads
      // through a -wal and -shm file, which must be gone again afterwards.
      {"WAL, version 7", "PRAGMA journal_mode = WAL; PRAGMA user_version = 7;", "7"},
      // The header holds four bytes that SQLite reports as signed; read unsigned, -1 is huge.
      {"negative header value", "PRAGMA user_version = -1;", "4294967295"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    raw_exec(dir.db(), std::string("CREATE TABLE app_state (key TEXT PRIMARY KEY NOT NULL, value_json TEXT "
                                   "NOT NULL); INSERT INTO app_state VALUES ('k', '1');") +
                           c.setup);
    const std::string bytes_before = read_bytes(dir.db());
    ASSERT_FALSE(bytes_before.empty());

    auto store = Store::open(dir.db());
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store.error(), "Could not initialize local database " + dir.db().string() +
                                 ": Unsupported local database schema version " + c.version_text + "; expected 1");
    const std::string bytes_after = read_bytes(dir.db());
    // Used only to report where the bytes first differ if the comparison below fails.
    const auto [differs, _] =
        std::mismatch(bytes_before.begin(), bytes_before.end(), bytes_after.begin(), bytes_after.end());
    EXPECT_TRUE(bytes_after == bytes_before)
        << "the file changed; first difference at byte " << (differs - bytes_before.begin()) << " of "
        << bytes_before.size() << " (now " << bytes_after.size() << " bytes)";
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      files.push_back(entry.path().filename().string());
    }
    // Only the database file may remain: no journal, -wal or -shm beside it.
    EXPECT_THAT(files, ElementsAre("zest.db"));
  }
}

TEST(StoreOpen, FailuresCarryTheStartUpMessageWithPathAndSqliteText) {
  TempDir dir;
  const auto missing_folder = dir.path() / "no-such-folder" / "zest.db";
  // SQLite cannot create a file in a missing folder, so this fails at open, with the "open"
  // wording and the CANTOPEN text.
  auto unopenable = Store::open(missing_folder);
  ASSERT_FALSE(unopenable.has_value());
  EXPECT_EQ(unopenable.error(),
            "Could not open local database " + missing_folder.string() + ": " + sqlite3_errstr(SQLITE_CANTOPEN));

  const auto garbage = dir.path() / "garbage.db";
  {
    std::ofstream out(garbage, std::ios::binary);
    // 4096 bytes with no SQLite header: the open itself succeeds, and the failure comes once the
    // file is read, so the "initialize" wording carries the NOTADB text.
    out << std::string(4096, 'x');
  }
  auto not_a_database = Store::open(garbage);
  ASSERT_FALSE(not_a_database.has_value());
  EXPECT_EQ(not_a_database.error(),
            "Could not initialize local database " + garbage.string() + ": " + sqlite3_errstr(SQLITE_NOTADB));
}

}  // namespace
}  // namespace zest::store::test
