/*
 * Drives the key-value side of the store. Values set under any key come back equal and are kept in
 * app_state as compact JSON text, while the workspace, notes and snippetCache keys live in their
 * own tables. set_many and replace_all each run as one unit, so one bad entry leaves every key as
 * it was. read_all gathers app_state and the tables into one object that replace_all accepts back.
 */
#include <gtest/gtest.h>

#include "store/store.hpp"
#include "test_support_store.hpp"

namespace zest::store::test {
namespace {

// Well-formed values for the three table-backed keys, reused wherever a test needs valid content.
const Json a_workspace = Json::parse(R"({"tabs":[{"id":"t1","title":"One","document":"x",
  "highlights":[]}],"activeTabId":"t1"})");
const Json a_snippet_cache = Json::parse(R"({"updatedAt":"2024-05-01T00:00:00Z","snippets":[
  {"id":"s1","name":"Upper","comment":"","snippet_content":"x","is_executable":true,
   "is_bookmarked":false,"mode":"js"}]})");
const Json some_notes = Json::parse(R"([{"id":"n1","title":"Note","document":"body",
  "highlights":[],"updatedAt":"2024-01-01","deletedAt":null,"purgeAt":null}])");

using StoreAppState = StoreTest;

TEST_F(StoreAppState, ValuesRoundTripAndAreStoredAsCompactJsonText) {
  // The key names are arbitrary: the store does not restrict them.
  const std::pair<std::string, Json> cases[] = {
      {"object", Json::parse(R"({"b": [1, 2], "a": {"nested": true}})")},
      {"array", Json::parse(R"([1, "two", null, 3.5])")},
      {"string", Json("Ctrl+Alt+Z ✓ \u00e9")},
      {"integer", Json(1714521600000)},
      {"negative", Json(-3)},
      {"boolean", Json(false)},
      {"null", Json(nullptr)},
      {"", Json("an empty key is a key like any other")},
  };
  // The integer case exceeds 32 bits, so the round trip also checks that 64-bit values survive.
  for (const auto& [key, value] : cases) {
    SCOPED_TRACE("key '" + key + "'");
    set_ok(key, value);
    EXPECT_EQ(get_ok(key), value);
    // The stored text must equal dump() with no indentation. Splicing the key into the SQL works
    // here because no key contains a quote.
    EXPECT_EQ(scalar("SELECT value_json FROM app_state WHERE key = '" + key + "'"), value.dump());
  }
}

TEST_F(StoreAppState, MissingKeysHaveNoValueAndSetReplacesTheRow) {
  // A key that was never set reads as no value, not as JSON null.
  EXPECT_EQ(get_ok("windowSize"), std::nullopt);
  set_ok("windowSize", Json{{"width", 800}, {"height", 600}});
  set_ok("windowSize", Json{{"width", 1024}, {"height", 700}});
  EXPECT_EQ(get_ok("windowSize"), (Json{{"width", 1024}, {"height", 700}}));
  // The second set replaced the first row rather than adding another.
  EXPECT_EQ(scalar("SELECT count(*) FROM app_state"), "1");
}

TEST_F(StoreAppState, SettingNoneRemovesTheKeyAndIsHarmlessWhenItHasNoValue) {
  set_ok("lastSyncError", Json("offline"));
  set_ok("lastSyncError", std::nullopt);
  EXPECT_EQ(get_ok("lastSyncError"), std::nullopt);
  // Removing the key deletes its row instead of storing null.
  EXPECT_EQ(scalar("SELECT count(*) FROM app_state"), "0");

  set_ok("keep", Json(1));
  // Clearing a key that was never set succeeds and leaves the other keys alone.
  set_ok("neverSet", std::nullopt);
  EXPECT_EQ(get_ok("keep"), Json(1));
  EXPECT_EQ(get_ok("neverSet"), std::nullopt);
}

TEST_F(StoreAppState, SetManyAppliesEntriesInOrder) {
  set_ok("old", Json("bye"));
  // Entries apply one after another: "a" is written twice and the later 2 wins, "old" is removed,
  // and "notes" goes to its table within the same call.
  ASSERT_TRUE(store_->set_many({{"a", Json(1)}, {"old", std::nullopt}, {"a", Json(2)}, {"notes", some_notes}}));
  EXPECT_EQ(get_ok("a"), Json(2));
  EXPECT_EQ(get_ok("old"), std::nullopt);
  EXPECT_EQ(get_ok("notes"), some_notes);
}

TEST_F(StoreAppState, SetManyWhoseMiddleEntryFailsWritesNothing) {
  set_ok("first", Json("before"));
  set_ok("notes", some_notes);
  // The middle entry fails validation, so neither the first entry's update nor anything after it
  // persists.
  auto result = store_->set_many({{"first", Json("after")}, {"notes", Json("not an array")}, {"third", Json(3)}});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Invalid notes");
  // "first" keeps its old value, so the earlier write in the batch was undone.
  EXPECT_EQ(get_ok("first"), Json("before"));
  EXPECT_EQ(get_ok("notes"), some_notes) << "the notes were deleted before the check failed";
  EXPECT_EQ(get_ok("third"), std::nullopt);
}

TEST_F(StoreAppState, UnserializableValueFailsWithTheSerializerMessageAndWritesNothing) {
  // A JSON string whose bytes make dump() throw.
  const Json broken = std::string("\xff\xfe not UTF-8");
  std::string serializer_message;
  try {
    (void)broken.dump();
  } catch (const Json::exception& error) {
    serializer_message = error.what();
  }
  // The expected message is taken from the serializer itself. This assertion makes sure an
  // exception really occurred, so the comparison below is not between two empty strings.
  ASSERT_FALSE(serializer_message.empty());

  auto result = store_->set_many({{"fine", Json(1)}, {"broken", broken}});
  ASSERT_FALSE(result.has_value());
  // set_many turns the serializer's exception into an error result, and "fine", earlier in the
  // same batch, is not stored.
  EXPECT_EQ(result.error(), serializer_message);
  EXPECT_EQ(get_ok("fine"), std::nullopt);
}

TEST_F(StoreAppState, InvalidJsonRowFailsOnlyReadsThatTouchIt) {
  set_ok("good", Json{{"ok", true}});
  // Inserts raw text that is not JSON, bypassing the store's own serialization.
  query("INSERT INTO app_state (key, value_json) VALUES ('scriptSettings', '{broken')");

  auto bad = store_->get("scriptSettings");
  ASSERT_FALSE(bad.has_value());
  // Reading that key fails with the message the JSON reader gives for that text.
  EXPECT_EQ(bad.error(), reader_message_for("{broken"));
  auto all = store_->read_all();
  ASSERT_FALSE(all.has_value());
  // read_all reads every app_state row, so one corrupt row fails the whole snapshot.
  EXPECT_EQ(all.error(), reader_message_for("{broken"));

  EXPECT_EQ(get_ok("good"), (Json{{"ok", true}}));
  // Other keys still read, and "notes" reads as an empty array even though it was never set.
  EXPECT_EQ(get_ok("notes"), Json::array());
}

// ---- replace all ------------------------------------------------------------------------

TEST_F(StoreAppState, ReplaceAllRefusesAnythingButAnObject) {
  set_ok("keep", Json(1));
  // Each non-object is refused before anything is written.
  for (const Json& value : {Json::array({1}), Json("x"), Json(nullptr), Json(5)}) {
    SCOPED_TRACE(value.dump());
    auto result = store_->replace_all(value);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Zest store is not a JSON object");
  }
  EXPECT_EQ(get_ok("keep"), Json(1));
}

TEST_F(StoreAppState, ReplaceAllWithEmptyObjectEmptiesStateButNotTheDebugLog) {
  ASSERT_TRUE(store_->set_many({{"hotkeys", Json::object()},
                                {"workspace", a_workspace},
                                {"notes", some_notes},
                                {"snippetCache", a_snippet_cache}}));
  query(
      "INSERT INTO debug_network_events (timestamp_ms, session_id, correlation_id, subsystem, "
      "transport, phase, operation, metadata_json) VALUES (1, 's', 'c', 'cloud', 'http', "
      "'start', 'op', '{}')");

  ASSERT_TRUE(store_->replace_all(Json::object()));

  for (const char* table :
       {"app_state", "workspace_meta", "workspace_tabs", "library_notes", "snippet_cache", "snippet_cache_meta"}) {
    // Every state table is emptied, including the rows behind workspace, notes and snippetCache.
    EXPECT_EQ(scalar(std::string("SELECT count(*) FROM ") + table), "0") << table;
  }
  // The debug log lies outside what replace_all clears.
  EXPECT_EQ(scalar("SELECT count(*) FROM debug_network_events"), "1");
  // Even an emptied store reports notes, as an empty array.
  EXPECT_EQ(store_->read_all().value(), (Json{{"notes", Json::array()}}));
}

TEST_F(StoreAppState, ReplaceAllStoresExactlyTheMembersAndNullAsJsonText) {
  set_ok("stale", Json("gone afterwards"));
  ASSERT_TRUE(store_->replace_all(
      Json{{"hotkeys", Json{{"toggle", "Alt+Space"}}}, {"lastSyncError", nullptr}, {"workspace", a_workspace}}));
  // Keys absent from the new object are removed.
  EXPECT_EQ(get_ok("stale"), std::nullopt);
  EXPECT_EQ(get_ok("lastSyncError"), Json(nullptr));
  // A null member is stored as the text null. This differs from set with no value, which removes
  // the key.
  EXPECT_EQ(scalar("SELECT value_json FROM app_state WHERE key = 'lastSyncError'"), "null");
  EXPECT_EQ(get_ok("workspace"), a_workspace);
}

TEST_F(StoreAppState, ReplaceAllThatFailsLeavesEverythingAsBefore) {
  ASSERT_TRUE(store_->set_many({{"hotkeys", Json("old")}, {"notes", some_notes}}));
  // The snapshot is taken first so the whole state can be compared after the failing call.
  const Json before = store_->read_all().value();

  // Members are written in byte order: "a" and "notes" are written before "workspace" fails.
  auto result = store_->replace_all(Json{{"a", 1}, {"notes", Json::array()}, {"workspace", nullptr}});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Invalid workspace tabs");
  // The writes to "a" and "notes" that came before the failure were rolled back.
  EXPECT_EQ(store_->read_all().value(), before);
}

TEST_F(StoreAppState, ReplaceAllReportsTheFirstFailingMemberInByteOrder) {
  // "Z" (0x5A) sorts before "notes", and "notes" before "snippetCache" and "workspace".
  auto result =
      store_->replace_all(Json{{"workspace", Json::array()}, {"snippetCache", Json::object()}, {"notes", 1}, {"Z", 1}});
  ASSERT_FALSE(result.has_value());
  // Validation stops at the first failure: "Z" is valid and "notes" is 1, so the notes message
  // comes back and the invalid workspace and snippetCache are never reported.
  EXPECT_EQ(result.error(), "Invalid notes");
}

// ---- read all ---------------------------------------------------------------------------

TEST_F(StoreAppState, ReadAllGathersTableKeysAndAlwaysHasNotes) {
  EXPECT_EQ(store_->read_all().value(), (Json{{"notes", Json::array()}}));

  ASSERT_TRUE(store_->set_many({{"hotkeys", Json{{"toggle", "Alt+Space"}}},
                                {"lastSyncMs", Json(7)},
                                {"workspace", a_workspace},
                                {"snippetCache", a_snippet_cache},
                                {"notes", some_notes}}));
  // Plain keys and table-backed keys come back together in one object.
  EXPECT_EQ(store_->read_all().value(), (Json{{"hotkeys", Json{{"toggle", "Alt+Space"}}},
                                              {"lastSyncMs", 7},
                                              {"workspace", a_workspace},
                                              {"snippetCache", a_snippet_cache},
                                              {"notes", some_notes}}));
}

TEST_F(StoreAppState, ReadAllHidesALegacySnippetCacheRowUnlessTheTablesHoldOne) {
  const std::string legacy = R"({"updatedAt":"legacy","snippets":[]})";
  // Puts a snippetCache row straight into app_state while the snippet tables are empty.
  query("INSERT INTO app_state (key, value_json) VALUES ('snippetCache', '" + legacy + "')");
  EXPECT_FALSE(store_->read_all().value().contains("snippetCache"));
  // Neither read_all nor get falls back to that row.
  EXPECT_EQ(get_ok("snippetCache"), std::nullopt);

  // Writing the cache also drops the legacy row, so it cannot shadow a later clear.
  set_ok("snippetCache", a_snippet_cache);
  EXPECT_EQ(scalar("SELECT count(*) FROM app_state WHERE key = 'snippetCache'"), "0");
  // The value from the tables is now what read_all reports.
  EXPECT_EQ(store_->read_all().value().at("snippetCache"), a_snippet_cache);
}

TEST_F(StoreAppState, SnapshotAndRestoreThroughReadAllAndReplaceAll) {
  ASSERT_TRUE(store_->set_many({{"hotkeys", Json{{"toggle", "Alt+Space"}}},
                                {"workspace", a_workspace},
                                {"snippetCache", a_snippet_cache},
                                {"notes", some_notes}}));
  const Json snapshot = store_->read_all().value();
  ASSERT_TRUE(store_->replace_all(Json{{"hotkeys", "defaults"}}));
  // Confirms the intermediate replace changed the state, so the final equality shows a real
  // restore rather than an unchanged store.
  ASSERT_NE(store_->read_all().value(), snapshot);
  ASSERT_TRUE(store_->replace_all(snapshot));
  // read_all's output is valid input to replace_all and rebuilds the same state.
  EXPECT_EQ(store_->read_all().value(), snapshot);
}

}  // namespace
}  // namespace zest::store::test
