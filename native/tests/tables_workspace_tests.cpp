/*
 * Covers the workspace key, kept as a workspace_meta row for the active tab plus one
 * workspace_tabs row per tab with its position. Reads order tabs by position, then by id, fill in
 * missing highlights and drop unknown members. Invalid values and duplicate ids are refused with
 * the old workspace left in place. Rewriting inserts rows only for tabs whose content or position
 * changed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/store.hpp"
#include "test_support_store.hpp"

namespace zest::store::test {
namespace {

using ::testing::HasSubstr;

// A valid tab with empty highlights; the defaults let cases differ in a single member.
Json tab(const char* id, const char* title = "Title", const char* document = "text") {
  return Json{{"id", id}, {"title", title}, {"document", document}, {"highlights", Json::array()}};
}

Json workspace(std::vector<Json> tabs, const char* active) {
  return Json{{"tabs", std::move(tabs)}, {"activeTabId", active}};
}

using WorkspaceTable = StoreTest;

TEST_F(WorkspaceTable, TabsReadBackInWrittenOrderWithPositions) {
  const Json value = workspace({tab("zeta"), tab("alpha"), tab("mid")}, "alpha");
  set_ok("workspace", value);
  EXPECT_EQ(get_ok("workspace"), value);
  EXPECT_EQ(query("SELECT id, position FROM workspace_tabs ORDER BY position"),
            (std::vector<Row>{{"zeta", "0"}, {"alpha", "1"}, {"mid", "2"}}));
  // The meta table holds one row, with singleton 1 and the active tab id.
  EXPECT_EQ(query("SELECT singleton, active_tab_id FROM workspace_meta"), (std::vector<Row>{{"1", "alpha"}}));
}

TEST_F(WorkspaceTable, EqualPositionsFallBackToIdOrder) {
  set_ok("workspace", workspace({tab("a")}, "a"));
  // Two more rows share position 0 with a, written straight to the table.
  query("INSERT INTO workspace_tabs VALUES ('c', 0, 't', 'd', '[]'), ('b', 0, 't', 'd', '[]')");
  const Json read = get_ok("workspace").value();
  std::vector<std::string> ids;
  for (const Json& t : read.at("tabs")) ids.push_back(t.at("id"));
  // With all positions tied, ids decide the order: a, b, c.
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(WorkspaceTable, HighlightsAreKeptAsGivenAndMissingOnesReadAsEmpty) {
  Json without = {{"id", "bare"}, {"title", "t"}, {"document", "d"}};
  Json with_marks = tab("marked");
  with_marks["highlights"] = Json::parse(R"([{"from":0,"to":4,"className":"cm-hljs-keyword"}])");
  Json odd = tab("odd");
  odd["highlights"] = Json{{"not", "a list"}};  // the table stores any JSON value
  Json extra = tab("extra");
  extra["pinned"] = true;  // members the table does not know are dropped

  set_ok("workspace", workspace({without, with_marks, odd, extra}, "bare"));
  const Json read = get_ok("workspace").value();
  ASSERT_EQ(read.at("tabs").size(), 4u);
  // The bare tab comes back with an empty highlights array, stored as "[]".
  EXPECT_EQ(read["tabs"][0], tab("bare", "t", "d"));
  EXPECT_EQ(read["tabs"][1], with_marks);
  EXPECT_EQ(read["tabs"][2], odd);
  // extra loses pinned, so it equals a plain tab.
  EXPECT_EQ(read["tabs"][3], tab("extra"));
  EXPECT_EQ(scalar("SELECT highlights_json FROM workspace_tabs WHERE id = 'bare'"), "[]");
}

TEST_F(WorkspaceTable, NoneClearsTheWorkspace) {
  EXPECT_EQ(get_ok("workspace"), std::nullopt);
  set_ok("workspace", workspace({tab("a")}, "a"));
  set_ok("workspace", std::nullopt);
  EXPECT_EQ(get_ok("workspace"), std::nullopt);
  // Clearing also deletes every tab row.
  EXPECT_EQ(scalar("SELECT count(*) FROM workspace_tabs"), "0");
}

TEST_F(WorkspaceTable, InvalidValuesAreRefusedAndTheOldWorkspaceSurvives) {
  const Json old = workspace({tab("keep"), tab("me")}, "me");
  set_ok("workspace", old);
  const Json good = tab("good");
  // Checks run in order. tabs must be an array before activeTabId is looked at, and activeTabId
  // must be a non-empty string. Then come each tab's id, title and document, with tabs counted
  // from 1.
  const std::pair<Json, std::string> cases[] = {
      {nullptr, "Invalid workspace tabs"},
      {Json::array(), "Invalid workspace tabs"},
      {Json{{"activeTabId", "a"}}, "Invalid workspace tabs"},
      {Json{{"tabs", Json::object()}, {"activeTabId", "a"}}, "Invalid workspace tabs"},
      {Json{{"tabs", Json::array()}}, "Invalid workspace active tab"},
      {Json{{"tabs", Json::array()}, {"activeTabId", ""}}, "Invalid workspace active tab"},
      {Json{{"tabs", Json::array()}, {"activeTabId", 1}}, "Invalid workspace active tab"},
      {workspace({good, Json("tab")}, "good"), "Invalid workspace tab id: tab 2 is a string, not an object"},
      {workspace({good, Json{{"title", "t"}, {"document", "d"}}}, "good"), "Invalid workspace tab id: tab 2 has no id"},
      {workspace({good, tab("")}, "good"), "Invalid workspace tab id: tab 2's id is empty"},
      {workspace({good, Json{{"id", 7}, {"title", "t"}, {"document", "d"}}}, "good"),
       "Invalid workspace tab id: tab 2's id is a number"},
      {workspace({good, Json{{"id", "x"}, {"document", "d"}}}, "good"),
       "Invalid workspace tab title: tab 2 has no title"},
      {workspace({good, Json{{"id", "x"}, {"title", 3}, {"document", "d"}}}, "good"),
       "Invalid workspace tab title: tab 2's title is a number"},
      {workspace({good, Json{{"id", "x"}, {"title", "t"}}}, "good"),
       "Invalid workspace tab document: tab 2 has no document"},
      {workspace({good, Json{{"id", "x"}, {"title", "t"}, {"document", nullptr}}}, "good"),
       "Invalid workspace tab document: tab 2's document is null"},
  };
  for (const auto& [value, message] : cases) {
    SCOPED_TRACE(value.dump());
    auto result = store_->set("workspace", value);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), message);
    // Each refusal leaves the workspace stored before the loop untouched.
    EXPECT_EQ(get_ok("workspace"), old);
  }
}

TEST_F(WorkspaceTable, DuplicateTabIdsFailWithTheConstraintErrorAndRollBack) {
  const Json old = workspace({tab("keep")}, "keep");
  const std::pair<const char*, Json> cases[] = {
      {"a new id twice", workspace({tab("a"), tab("b"), tab("a")}, "a")},
      {"a stored, unchanged tab twice", workspace({tab("keep"), tab("keep")}, "keep")},
      {"a stored tab changed, then again", workspace({tab("keep", "New"), tab("keep")}, "keep")},
  };
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(name);
    // Each case starts again from the stored workspace, so a stored id can collide with itself.
    set_ok("workspace", old);
    auto result = store_->set("workspace", value);
    ASSERT_FALSE(result.has_value());
    EXPECT_THAT(result.error(), HasSubstr("UNIQUE constraint failed: workspace_tabs.id"));
    // The failed write is rolled back, keep included.
    EXPECT_EQ(get_ok("workspace"), old);
  }
}

TEST_F(WorkspaceTable, RewritesOnlyTheTabsThatChanged) {
  // Every row the store writes is logged by a trigger.
  query("CREATE TABLE written (id TEXT)");
  // Only inserts are logged, so a removed tab leaves no entry.
  query(
      "CREATE TRIGGER log_written AFTER INSERT ON workspace_tabs "
      "BEGIN INSERT INTO written VALUES (new.id); END");
  Json marked = tab("c");
  marked["highlights"] = Json::parse(R"([{"from":0,"to":2,"className":"cm-hljs-string"}])");
  struct Case {
    const char* name;
    Json next;
    std::vector<Row> written;
  };
  // A tab is rewritten when its title, document, highlights or position changes, and changing only
  // activeTabId rewrites none. Swapping moves both a and b. Closing b moves c from position 2 to
  // 1, so c is rewritten. Replacing everything inserts only x.
  const Case cases[] = {
      {"the same workspace", workspace({tab("a"), tab("b"), tab("c")}, "a"), {}},
      {"another active tab", workspace({tab("a"), tab("b"), tab("c")}, "c"), {}},
      {"one document edited", workspace({tab("a"), tab("b", "Title", "edited"), tab("c")}, "b"), {{"b"}}},
      {"one title changed", workspace({tab("a", "Renamed"), tab("b"), tab("c")}, "a"), {{"a"}}},
      {"highlights added", workspace({tab("a"), tab("b"), marked}, "a"), {{"c"}}},
      {"two tabs swapped", workspace({tab("b"), tab("a"), tab("c")}, "a"), {{"a"}, {"b"}}},
      {"a tab closed", workspace({tab("a"), tab("c")}, "a"), {{"c"}}},
      {"a tab opened at the end", workspace({tab("a"), tab("b"), tab("c"), tab("d")}, "d"), {{"d"}}},
      {"every tab replaced", workspace({tab("x")}, "x"), {{"x"}}},
  };
  for (const auto& [name, next, written] : cases) {
    SCOPED_TRACE(name);
    // Each case starts from a, b, c with a active and an empty log.
    set_ok("workspace", workspace({tab("a"), tab("b"), tab("c")}, "a"));
    query("DELETE FROM written");
    set_ok("workspace", next);
    EXPECT_EQ(get_ok("workspace"), next);
    // The log is sorted by id, so the comparison does not depend on write order.
    EXPECT_EQ(query("SELECT id FROM written ORDER BY id"), written);
  }
}

// The text is never held back by its colouring: an unreadable cell reads as no highlights, for
// the pad and for a snapshot of the whole store alike.
TEST_F(WorkspaceTable, CorruptHighlightsReadAsNone) {
  Json marked = tab("marked");
  marked["highlights"] = Json::array({Json{{"from", 0}, {"to", 1}, {"className", "k"}}});
  const Json value = workspace({tab("fine"), tab("broken"), marked}, "fine");
  set_ok("workspace", value);
  // Puts unreadable JSON into one tab's highlights cell.
  query("UPDATE workspace_tabs SET highlights_json = '[{' WHERE id = 'broken'");

  auto read = store_->get("workspace");
  ASSERT_TRUE(read.has_value()) << read.error();
  // broken reads with empty highlights, which is what tab() wrote, and marked keeps its own
  // highlights.
  EXPECT_EQ(*read, value);
  auto all = store_->read_all();
  ASSERT_TRUE(all.has_value()) << all.error();
  // read_all gives the same workspace despite the corrupt cell.
  EXPECT_EQ(all->at("workspace"), value);
}

}  // namespace
}  // namespace zest::store::test
