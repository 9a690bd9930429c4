/*
 * Tests the workspace, notes and window commands registered in a CommandTable, calling them by
 * name through invoke. The fixture opens a store in a temporary directory, so each test starts
 * with no saved workspace or notes. It records hides and clipboard writes through a counter and a
 * fake clipboard. Answers come in two layers: a failed Answer is an argument error, while a
 * successful one carries a JSON outcome whose ok field says whether the command's own checks
 * passed. Saves leave stored data untouched when rejected, drop highlights the text cannot show
 * and report how many, and reads name rows whose stored highlights could not be parsed.
 */
#include <gtest/gtest.h>

#include "bridge/commands.hpp"
#include "platform/fake/fake_host.hpp"
#include "test_support_store.hpp"

namespace zest::bridge {
namespace {

class CommandsTest : public ::testing::Test {
 protected:
  CommandsTest() {
    // The result of open is unwrapped with value(), so a store that cannot be opened fails the
    // test during construction.
    store = std::move(store::Store::open(dir.db()).value());
    add_workspace_commands(table, *store);
    // The hide callback only increments hides, which lets a test count hide_pad calls.
    add_window_commands(table, [this] { ++hides; }, clipboard);
  }

  // Records a failure if the name is not registered, then invokes the command with args, an empty
  // object by default.
  Answer call(const std::string& name, const Json& args = Json::object()) {
    const Command* command = table.find(name);
    EXPECT_NE(command, nullptr) << name;
    return invoke(*command, Call{name, args});
  }

  store::test::TempDir dir;
  std::unique_ptr<store::Store> store;
  platform::fake::FakeClipboard clipboard;
  CommandTable table;
  int hides = 0;
};

// Three tabs with distinct ids, one highlight spanning tab a's one-character document, and an
// active id naming tab c: a workspace every check accepts.
const Json kWorkspace = Json::parse(R"({
  "tabs": [
    {"id": "a", "title": "One", "document": "x", "highlights": [{"from": 0, "to": 1, "className": "cm-hljs-keyword"}]},
    {"id": "b", "title": "Two", "document": "", "highlights": []},
    {"id": "c", "title": "Three", "document": "yz", "highlights": []}
  ],
  "activeTabId": "c"
})");

TEST_F(CommandsTest, WorkspaceRoundTripsAndStartsEmpty) {
  // Before any save, workspace comes back as null rather than being left out.
  EXPECT_EQ(call("get_workspace").value(), Json::parse(R"({"ok":true,"workspace":null})"));
  EXPECT_EQ(call("set_workspace", {{"workspace", kWorkspace}}).value(), outcome_ok());
  EXPECT_EQ(call("get_workspace").value(), (Json{{"ok", true}, {"workspace", kWorkspace}}));
}

TEST_F(CommandsTest, SetWorkspaceRefusesBadInputWithoutTouchingTheStoredTabs) {
  // Saves the valid workspace first, so the final read can show it survived every rejected save.
  ASSERT_TRUE(call("set_workspace", {{"workspace", kWorkspace}}));
  struct Case {
    const char* name;
    Json args;
    const char* fault;  // null: an argument error; else the outcome's "Invalid workspace: <fault>"
  };
  const auto with = [](const char* pointer, Json value) {
    Json w = kWorkspace;
    w[Json::json_pointer(pointer)] = std::move(value);
    return Json{{"workspace", w}};
  };
  // Type faults (missing, fractional, negative, non-string) fail the Answer itself. Consistency
  // faults answer ok false with the text, numbering tabs from 1, so indexes 0 and 2 read as tabs 1
  // and 3.
  const std::vector<Case> cases = {
      {"missing argument", Json::object(), nullptr},
      {"fractional offset", with("/tabs/0/highlights/0/from", 1.5), nullptr},
      {"negative offset", with("/tabs/0/highlights/0/to", -1), nullptr},
      {"string title", with("/tabs/1/title", 5), nullptr},
      {"no tabs", Json{{"workspace", {{"tabs", Json::array()}, {"activeTabId", "a"}}}}, "no tabs"},
      {"active tab names no tab", with("/activeTabId", "zzz"), "the active tab \"zzz\" is not one of the tabs"},
      {"no active tab", with("/activeTabId", ""), "no active tab"},
      {"duplicate ids", with("/tabs/2/id", "a"), "tabs 1 and 3 have the same id \"a\""},
      {"empty id", with("/tabs/2/id", ""), "tab 3 has no id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer answer = call("set_workspace", c.args);
    if (c.fault == nullptr) {
      ASSERT_FALSE(answer);
      // An argument error's message must name both the argument and the command.
      const std::string message = answer.error().get<std::string>();
      EXPECT_NE(message.find("\"workspace\""), std::string::npos) << message;
      EXPECT_NE(message.find("\"set_workspace\""), std::string::npos) << message;
    } else {
      EXPECT_EQ(answer.value(), (Json{{"ok", false}, {"error", std::string("Invalid workspace: ") + c.fault}}));
    }
  }
  EXPECT_EQ(call("get_workspace").value().at("workspace"), kWorkspace);
}

TEST_F(CommandsTest, NotesAnswerOutcomes) {
  EXPECT_EQ(call("get_notes").value(), Json::parse(R"({"ok":true,"notes":[]})"));
  // Notes that are not an array give an ok false outcome, not an argument error as a missing
  // workspace does.
  EXPECT_EQ(call("set_notes", {{"notes", 5}}).value(), Json::parse(R"({"ok":false,"error":"Invalid notes"})"));
  const Json note = Json::parse(R"({"id":"n1","title":"T","document":"D","highlights":[],"updatedAt":"2026-01-01",
                                    "deletedAt":null,"purgeAt":null})");
  EXPECT_EQ(call("set_notes", {{"notes", Json::array({note})}}).value(), outcome_ok());
  // The second note's numeric title is reported by its 1-based position.
  EXPECT_EQ(call("set_notes", {{"notes", Json::array({note, {{"id", "n2"}, {"title", 3}, {"document", ""}}})}}).value(),
            Json::parse(R"({"ok":false,"error":"Invalid note title: note 2's title is a number"})"));
  // The rejected save left the single stored note in place.
  EXPECT_EQ(call("get_notes").value().at("notes"), Json::array({note}));
}

// Marks the page would drop when it loads a tab: a later load must show exactly what was saved.
// The text "é😀x" is four UTF-16 units long (the emoji is a surrogate pair), five UTF-8 bytes
// past its first.
TEST_F(CommandsTest, SavesKeepOnlyTheMarksThePageCanShowAndSayHowManyWent) {
  const auto mark = [](int from, int to, const char* class_name = "cm-hljs-keyword") {
    return Json{{"from", from}, {"to", to}, {"className", class_name}};
  };
  // Offsets count UTF-16 units, so the text is 4 long. Of the eight marks, these survive: 0–1, 1–3
  // covering the whole surrogate pair, and 0–4. The marks 2–1, 3–5, 4–4, the one with an empty
  // class name, and 4–7 are dropped.
  const Json kept = Json::array({mark(0, 1), mark(1, 3, "b"), mark(0, 4, "c")});
  const Json marks = Json::array(
      {mark(0, 1), mark(2, 1), mark(1, 3, "b"), mark(3, 5), mark(4, 4), mark(0, 1, ""), mark(0, 4, "c"), mark(4, 7)});
  const std::string text = "\xC3\xA9\xF0\x9F\x98\x80x";

  Json workspace = kWorkspace;
  workspace["tabs"][0]["document"] = text;
  workspace["tabs"][0]["highlights"] = marks;
  workspace["tabs"][1]["highlights"] = Json::array({mark(0, 1)});  // an empty text shows no mark
  // Five marks dropped from tab a plus tab b's one mark on empty text make 6.
  EXPECT_EQ(call("set_workspace", {{"workspace", workspace}}).value(),
            Json::parse(R"({"ok":true,"droppedHighlights":6})"));
  workspace["tabs"][0]["highlights"] = kept;
  workspace["tabs"][1]["highlights"] = Json::array();
  EXPECT_EQ(call("get_workspace").value().at("workspace"), workspace);
  // Nothing dropped, nothing said.
  EXPECT_EQ(call("set_workspace", {{"workspace", workspace}}).value(), outcome_ok());

  Json notes = Json::parse(R"([{"id":"n1","title":"T","updatedAt":"","deletedAt":null,"purgeAt":null},
                               {"id":"n2","title":"U","document":"","highlights":{"from":0},"updatedAt":"",
                                "deletedAt":null,"purgeAt":null}])");
  notes[0]["document"] = text;
  notes[0]["highlights"] = marks;
  // In notes, a mark that is an array, one with a fractional from, and one with a numeric class
  // name are dropped one by one, where set_workspace refuses a fractional offset outright.
  notes[0]["highlights"].push_back(Json::array({0, 1}));
  notes[0]["highlights"].push_back(Json{{"from", 0.5}, {"to", 1}, {"className", "a"}});
  notes[0]["highlights"].push_back(Json{{"from", 0}, {"to", 1}, {"className", 7}});
  // Of n1's 11 marks, 8 are dropped; n2's highlights, an object instead of an array, counts as one
  // more, making 9.
  EXPECT_EQ(call("set_notes", {{"notes", notes}}).value(), Json::parse(R"({"ok":true,"droppedHighlights":9})"));
  notes[0]["highlights"] = kept;
  notes[1]["highlights"] = Json::array();
  EXPECT_EQ(call("get_notes").value().at("notes"), notes);
}

// One cell that cannot be read must not keep the user from every tab: its row comes back without
// highlights, the answer names it, and the next save writes valid highlights over it.
TEST_F(CommandsTest, AnUnreadableHighlightsCellIsAnsweredWithoutItsHighlights) {
  const Json note = Json::parse(R"({"id":"n1","title":"T","document":"D","highlights":[],"updatedAt":"",
                                    "deletedAt":null,"purgeAt":null})");
  // 100,000 nested brackets on each side, deeper than any list of marks.
  const std::string too_deep = std::string(100'000, '[') + std::string(100'000, ']');
  // Each cell is an SQL expression spliced as-is into the UPDATE statements.
  const std::pair<const char*, std::string> cells[] = {
      {"not JSON", "'{oops'"},
      {"cut short", "'[{\"from\":0,'"},
      {"not UTF-8", "CAST(X'5B22FF225D' AS TEXT)"},
      {"nested past any list of marks", "'" + too_deep + "'"},
  };
  for (const auto& [name, cell] : cells) {
    SCOPED_TRACE(name);
    ASSERT_EQ(call("set_workspace", {{"workspace", kWorkspace}}).value(), outcome_ok());
    ASSERT_EQ(call("set_notes", {{"notes", Json::array({note})}}).value(), outcome_ok());
    // Writes the bad cell straight into the database behind the store, for tabs a and c and note
    // n1; tab b keeps its valid cell.
    store::test::raw_exec(dir.db(), "UPDATE workspace_tabs SET highlights_json = " + cell +
                                        " WHERE id IN ('a', 'c');"
                                        "UPDATE library_notes SET highlights_json = " +
                                        cell + " WHERE id = 'n1'");

    Json workspace = kWorkspace;
    // Tab a's one highlight is lost with its cell; tab c had none, so only tab a differs from what
    // was saved.
    workspace["tabs"][0]["highlights"] = Json::array();
    const Answer read = call("get_workspace");
    ASSERT_TRUE(read) << read.error();
    // The read still succeeds and lists both affected tab ids under repairedHighlights.
    EXPECT_EQ(*read, (Json{{"ok", true}, {"workspace", workspace}, {"repairedHighlights", Json::array({"a", "c"})}}));
    const Answer notes = call("get_notes");
    ASSERT_TRUE(notes) << notes.error();
    EXPECT_EQ(*notes,
              (Json{{"ok", true}, {"notes", Json::array({note})}, {"repairedHighlights", Json::array({"n1"})}}));

    // The page saves what it was given; afterwards every cell reads again.
    ASSERT_EQ(call("set_workspace", {{"workspace", workspace}}).value(), outcome_ok());
    ASSERT_EQ(call("set_notes", {{"notes", notes->at("notes")}}).value(), outcome_ok());
    // Saving what was read overwrote the bad cells, so the later reads no longer carry
    // repairedHighlights.
    EXPECT_EQ(call("get_workspace").value(), (Json{{"ok", true}, {"workspace", workspace}}));
    EXPECT_EQ(call("get_notes").value(), (Json{{"ok", true}, {"notes", Json::array({note})}}));
  }
}

TEST_F(CommandsTest, WindowCommands) {
  // hide_pad answers JSON null and calls the hide callback once.
  EXPECT_EQ(call("hide_pad").value(), nullptr);
  EXPECT_EQ(hides, 1);
  EXPECT_EQ(call("copy_text", {{"text", "héllo"}}).value(), outcome_ok());
  EXPECT_EQ(clipboard.text, "héllo");
  clipboard.failure = "no clipboard owner";
  // A clipboard failure is an ok false outcome carrying the clipboard's own text, while a
  // non-string text argument fails the Answer.
  EXPECT_EQ(call("copy_text", {{"text", "x"}}).value(), Json::parse(R"({"ok":false,"error":"no clipboard owner"})"));
  EXPECT_FALSE(call("copy_text", {{"text", 1}}));
}

}  // namespace
}  // namespace zest::bridge
