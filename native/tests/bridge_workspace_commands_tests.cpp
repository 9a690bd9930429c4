#include <gtest/gtest.h>

#include "bridge/commands.hpp"
#include "platform/fake/fake_host.hpp"
#include "test_support_store.hpp"

namespace zest::bridge {
namespace {

class CommandsTest : public ::testing::Test {
 protected:
  CommandsTest() {
    store = std::move(store::Store::open(dir.db()).value());
    add_workspace_commands(table, *store);
    add_window_commands(table, [this] { ++hides; }, clipboard);
  }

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

const Json kWorkspace = Json::parse(R"({
  "tabs": [
    {"id": "a", "title": "One", "document": "x", "highlights": [{"from": 0, "to": 1, "className": "cm-hljs-keyword"}]},
    {"id": "b", "title": "Two", "document": "", "highlights": []},
    {"id": "c", "title": "Three", "document": "yz", "highlights": []}
  ],
  "activeTabId": "c"
})");

TEST_F(CommandsTest, WorkspaceRoundTripsAndStartsEmpty) {
  EXPECT_EQ(call("get_workspace").value(), Json::parse(R"({"ok":true,"workspace":null})"));
  EXPECT_EQ(call("set_workspace", {{"workspace", kWorkspace}}).value(), outcome_ok());
  EXPECT_EQ(call("get_workspace").value(), (Json{{"ok", true}, {"workspace", kWorkspace}}));
}

TEST_F(CommandsTest, SetWorkspaceRefusesBadInputWithoutTouchingTheStoredTabs) {
  ASSERT_TRUE(call("set_workspace", {{"workspace", kWorkspace}}));
  struct Case {
    const char* name;
    Json args;
    bool rejects;  // an argument error, else an outcome with "Invalid workspace"
  };
  const auto with = [](const char* pointer, Json value) {
    Json w = kWorkspace;
    w[Json::json_pointer(pointer)] = std::move(value);
    return Json{{"workspace", w}};
  };
  const std::vector<Case> cases = {
      {"missing argument", Json::object(), true},
      {"fractional offset", with("/tabs/0/highlights/0/from", 1.5), true},
      {"negative offset", with("/tabs/0/highlights/0/to", -1), true},
      {"string title", with("/tabs/1/title", 5), true},
      {"no tabs", Json{{"workspace", {{"tabs", Json::array()}, {"activeTabId", "a"}}}}, false},
      {"active tab names no tab", with("/activeTabId", "zzz"), false},
      {"duplicate ids", with("/tabs/1/id", "a"), false},
      {"empty id", with("/tabs/2/id", ""), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer answer = call("set_workspace", c.args);
    if (c.rejects) {
      ASSERT_FALSE(answer);
      const std::string message = answer.error().get<std::string>();
      EXPECT_NE(message.find("\"workspace\""), std::string::npos) << message;
      EXPECT_NE(message.find("\"set_workspace\""), std::string::npos) << message;
    } else {
      EXPECT_EQ(answer.value(), Json::parse(R"({"ok":false,"error":"Invalid workspace"})"));
    }
  }
  EXPECT_EQ(call("get_workspace").value().at("workspace"), kWorkspace);
}

TEST_F(CommandsTest, NotesAnswerOutcomesAndReadsRejectWithTheStoresMessage) {
  EXPECT_EQ(call("get_notes").value(), Json::parse(R"({"ok":true,"notes":[]})"));
  EXPECT_EQ(call("set_notes", {{"notes", 5}}).value(), Json::parse(R"({"ok":false,"error":"Invalid notes"})"));
  const Json note = Json::parse(R"({"id":"n1","title":"T","document":"D","highlights":[],"updatedAt":"2026-01-01",
                                    "deletedAt":null,"purgeAt":null})");
  EXPECT_EQ(call("set_notes", {{"notes", Json::array({note})}}).value(), outcome_ok());
  EXPECT_EQ(call("set_notes", {{"notes", Json::array({note, {{"id", "n2"}, {"title", 3}, {"document", ""}}})}}).value(),
            Json::parse(R"({"ok":false,"error":"Invalid note title"})"));
  EXPECT_EQ(call("get_notes").value().at("notes"), Json::array({note}));

  store::test::raw_query(dir.db(), "UPDATE library_notes SET highlights_json = '{oops' WHERE id = 'n1'");
  const Answer broken = call("get_notes");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().get<std::string>().starts_with("Invalid library note highlights for note n1: "));
}

TEST_F(CommandsTest, WindowCommands) {
  EXPECT_EQ(call("hide_pad").value(), nullptr);
  EXPECT_EQ(hides, 1);
  EXPECT_EQ(call("copy_text", {{"text", "héllo"}}).value(), outcome_ok());
  EXPECT_EQ(clipboard.text, "héllo");
  clipboard.failure = "no clipboard owner";
  EXPECT_EQ(call("copy_text", {{"text", "x"}}).value(),
            Json::parse(R"({"ok":false,"error":"no clipboard owner"})"));
  EXPECT_FALSE(call("copy_text", {{"text", 1}}));
}

}  // namespace
}  // namespace zest::bridge
