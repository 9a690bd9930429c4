/*
 * Tests for how a workspace is read from JSON, written back, checked for validity and kept in the
 * store. A table of JSON texts goes through workspace_from_json, and each failure must match an
 * exact message that names the offending member by its path. Typed tests compare the values read
 * with hand-built ZestWorkspace values, and check that to_json drops unknown members and always
 * writes a highlights array. The moving overloads must match the copying ones. workspace_fault and
 * is_valid must agree on every case, and the last test saves a valid workspace through the
 * StoreTest fixture and reads it back.
 */
#include <gtest/gtest.h>

#include "store/store.hpp"
#include "store/workspace.hpp"
#include "test_support_store.hpp"

namespace zest::store::test {
namespace {

// One row of the reader table; name also becomes the gtest parameter name, so it must be unique
// and use only letters, digits and underscores.
struct ReaderCase {
  const char* name;
  std::string json;
  const char* error;  // null: the read must succeed
};

// A one-tab workspace whose only highlight starts at `from` (JSON text).
std::string tab_with_from(const std::string& from) {
  // from is pasted in as raw JSON, so callers pass literal text such as "\"3\"" to get a string.
  // Because to is fixed at 1, the offset_max case shows the reader does not require from to be at
  // most to.
  return R"({"tabs":[{"id":"a","title":"t","document":"d","highlights":[{"from":)" + from +
         R"(,"to":1,"className":"c"}]}],"activeTabId":"a"})";
}

// Lets gtest print a failing case by its name rather than as raw bytes.
std::ostream& operator<<(std::ostream& out, const ReaderCase& c) {
  return out << c.name;
}

class WorkspaceReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(WorkspaceReader, ReadsOrNamesTheOffendingMember) {
  const ReaderCase& c = GetParam();
  // Every text in the table is well-formed JSON, so Json::parse does not throw and only the
  // reader's own verdict is compared.
  auto workspace = workspace_from_json(Json::parse(c.json));
  if (c.error == nullptr) {
    EXPECT_TRUE(workspace.has_value()) << workspace.error();
  } else {
    ASSERT_FALSE(workspace.has_value());
    EXPECT_EQ(workspace.error(), c.error);
  }
}

// The accepted range is exactly 0 to 4294967295: that top value reads fine, while 4294967296 and
// -1 fail. 2.0 passes because it is integral, but 1.5 and -0.5 do not. The message repeats the bad
// value as JSON text, so the string case keeps its quotes ("3").
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkspaceReader,
    ::testing::Values(
        ReaderCase{"offset_zero", tab_with_from("0"), nullptr},
        ReaderCase{"offset_max", tab_with_from("4294967295"), nullptr},
        ReaderCase{"integral_float", tab_with_from("2.0"), nullptr},
        ReaderCase{"fraction", tab_with_from("1.5"),
                   "tabs[0].highlights[0].from: expected an integer from 0 to 4294967295, got 1.5"},
        ReaderCase{"negative", tab_with_from("-1"),
                   "tabs[0].highlights[0].from: expected an integer from 0 to 4294967295, got -1"},
        ReaderCase{"too_large", tab_with_from("4294967296"),
                   "tabs[0].highlights[0].from: expected an integer from 0 to 4294967295, got "
                   "4294967296"},
        ReaderCase{"string_offset", tab_with_from("\"3\""),
                   "tabs[0].highlights[0].from: expected an integer from 0 to 4294967295, got "
                   "\"3\""},
        ReaderCase{"boolean_offset", tab_with_from("true"),
                   "tabs[0].highlights[0].from: expected an integer from 0 to 4294967295, got "
                   "true"},
        ReaderCase{"negative_float", tab_with_from("-0.5"),
                   "tabs[0].highlights[0].from: expected an integer from 0 to 4294967295, got "
                   "-0.5"},
        ReaderCase{"empty_tabs_reads_fine", R"({"tabs":[],"activeTabId":""})", nullptr},
        ReaderCase{"missing_highlights_and_unknown_members",
                   R"({"tabs":[{"id":"a","title":"t","document":"d","pinned":1}],
                      "activeTabId":"a","version":3})",
                   nullptr},
        ReaderCase{"not_an_object", R"([])", "expected an object, got an array"},
        ReaderCase{"missing_tabs", R"({"activeTabId":"a"})", "missing member tabs"},
        ReaderCase{"tabs_not_array", R"({"tabs":{},"activeTabId":"a"})", "tabs: expected an array, got an object"},
        ReaderCase{"missing_active", R"({"tabs":[]})", "missing member activeTabId"},
        ReaderCase{"null_active", R"({"tabs":[],"activeTabId":null})", "activeTabId: expected a string, got null"},
        ReaderCase{"missing_title",
                   R"({"tabs":[{"id":"a","title":"t","document":"d"},{"id":"b","document":"d"}],
                      "activeTabId":"a"})",
                   "tabs[1]: missing member title"},
        ReaderCase{"numeric_document", R"({"tabs":[{"id":"a","title":"t","document":5}],
                      "activeTabId":"a"})",
                   "tabs[0].document: expected a string, got 5"},
        ReaderCase{"null_highlights", R"({"tabs":[{"id":"a","title":"t","document":"d",
                      "highlights":null}],"activeTabId":"a"})",
                   "tabs[0].highlights: expected an array, got null"},
        ReaderCase{"second_mark_missing_to",
                   R"({"tabs":[{"id":"a","title":"t","document":"d","highlights":[
                      {"from":0,"to":1,"className":"c"},{"from":2,"className":"c"}]}],
                      "activeTabId":"a"})",
                   "tabs[0].highlights[1]: missing member to"},
        ReaderCase{"numeric_class_name",
                   R"({"tabs":[{"id":"a","title":"t","document":"d","highlights":[
                      {"from":0,"to":1,"className":7}]}],"activeTabId":"a"})",
                   "tabs[0].highlights[0].className: expected a string, got 7"}),
    [](const ::testing::TestParamInfo<ReaderCase>& param_info) { return std::string(param_info.param.name); });

// The extra and weight members must vanish, the missing highlights must come back as an empty
// array, and the to value of 2.0 must be written as 2.
TEST(WorkspaceTyped, ReadGivesTheValuesAndToJsonWritesThemBack) {
  const Json input = Json::parse(R"({"activeTabId":"b","extra":true,"tabs":[
      {"id":"a","title":"A","document":"x"},
      {"id":"b","title":"B","document":"yy","highlights":[
        {"from":4294967295,"to":2.0,"className":"cm-hljs-string","weight":9}]}]})");
  auto workspace = workspace_from_json(input);
  ASSERT_TRUE(workspace.has_value()) << workspace.error();
  const ZestWorkspace expected{
      {ZestTab{"a", "A", "x", {}}, ZestTab{"b", "B", "yy", {HighlightMark{4294967295u, 2, "cm-hljs-string"}}}}, "b"};
  EXPECT_EQ(*workspace, expected);
  EXPECT_EQ(to_json(*workspace), Json::parse(R"({"activeTabId":"b","tabs":[
      {"id":"a","title":"A","document":"x","highlights":[]},
      {"id":"b","title":"B","document":"yy","highlights":[
        {"from":4294967295,"to":2,"className":"cm-hljs-string"}]}]})"));
  // Writing the expected value and reading it again must give the same workspace.
  EXPECT_EQ(workspace_from_json(to_json(expected)), expected);
}

// The moving forms, which the bridge uses for megabytes of text, give what the copying ones do.
TEST(WorkspaceTyped, MovingReadAndWriteMatchTheCopyingOnes) {
  const Json input = Json::parse(R"({"activeTabId":"b","tabs":[
      {"id":"a","title":"A","document":"x"},
      {"id":"b","title":"B","document":"yy","highlights":[{"from":0,"to":2,"className":"c"}]}]})");
  // The move is made from a copy so that input stays whole for the copying read it is compared
  // against.
  Json spent = input;
  const auto moved = workspace_from_json(std::move(spent));
  ASSERT_TRUE(moved.has_value()) << moved.error();
  EXPECT_EQ(*moved, workspace_from_json(input).value());
  ZestWorkspace copy = *moved;
  EXPECT_EQ(to_json(std::move(copy)), to_json(*moved));

  // A refused moving read must still give the same member path as the copying one.
  Json bad = Json::parse(R"({"activeTabId":"a","tabs":[{"id":"a","title":"A","document":3}]})");
  const auto refused = workspace_from_json(std::move(bad));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "tabs[0].document: expected a string, got 3");
}

TEST(WorkspaceTyped, ValidityCheckNamesTheFault) {
  const ZestTab a{"a", "A", "", {}};
  const ZestTab b{"b", "B", "", {}};
  const ZestTab unnamed{"", "?", "", {}};
  // These messages number tabs from 1, unlike the reader's zero-based tabs[0]. The last case
  // returns "tab 1 has no id" rather than "no active tab", so the empty-id check comes first. For
  // duplicates, the first tab and the later clash are both named, here 1 and 3.
  const std::tuple<const char*, ZestWorkspace, std::optional<std::string>> cases[] = {
      {"one tab, active", {{a}, "a"}, std::nullopt},
      {"two tabs, second active", {{a, b}, "b"}, std::nullopt},
      {"no tabs", {{}, ""}, "no tabs"},
      {"no tabs, an active id anyway", {{}, "a"}, "no tabs"},
      {"active names no tab", {{a, b}, "c"}, "the active tab \"c\" is not one of the tabs"},
      {"empty active id", {{a}, ""}, "no active tab"},
      {"duplicate ids", {{a, b, a}, "a"}, "tabs 1 and 3 have the same id \"a\""},
      {"empty tab id", {{a, unnamed}, "a"}, "tab 2 has no id"},
      {"empty tab id, also active", {{unnamed}, ""}, "tab 1 has no id"},
  };
  for (const auto& [name, workspace, fault] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(workspace_fault(workspace), fault);
    // is_valid must be true exactly when workspace_fault finds nothing.
    EXPECT_EQ(is_valid(workspace), !fault);
  }
}

using TypedWorkspaceStore = StoreTest;

// The newline, the non-ASCII letters and the empty title and document must all come back unchanged
// after a set and get.
TEST_F(TypedWorkspaceStore, ValidTypedWorkspaceSurvivesTheStore) {
  const ZestWorkspace workspace{
      {ZestTab{"t1", "Scratch", "héllo\nwörld", {HighlightMark{0, 5, "cm-hljs-keyword"}}}, ZestTab{"t2", "", "", {}}},
      "t2"};
  ASSERT_TRUE(is_valid(workspace));
  set_ok("workspace", to_json(workspace));
  // value() throws if the key reads back as absent, so a lost write ends the test instead of
  // comparing against nothing.
  auto read = workspace_from_json(get_ok("workspace").value());
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, workspace);
}

}  // namespace
}  // namespace zest::store::test
