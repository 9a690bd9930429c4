/*
 * Drives the four hotkey commands as the page reaches them: through a Dispatcher with a two-worker
 * pool, beside the workspace commands, over a real store and the fake shortcut registrar. The
 * hotkey service is built with an inline main thread. Answers come back through a separate fake
 * page main thread, which answered() drains until every named envelope has landed in answers. The
 * tests pin the member order of answers on the wire, and check that hotkey commands waiting on a
 * held registration neither block store commands nor run out of order. They also check how a
 * refused map differs from a malformed argument, and that a huge chord is not echoed back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/worker_pool.hpp"
#include "bridge/commands.hpp"
#include "hotkeys/hotkey_service.hpp"
#include "hotkeys/keybindings.hpp"
#include "hotkeys_support.hpp"
#include "platform/fake/fake_host.hpp"

namespace zest::hotkeys {
namespace {

using Json = nlohmann::json;
using Names = std::vector<std::string>;
using namespace zest::hotkeys::test;

// The four hotkey commands as the page reaches them: through the dispatcher and its workers,
// beside the store commands, against a real database and the fake registrar.
class HotkeyCommandsTest : public store::test::StoreTest {
 protected:
  // The service is built from the loaded state, so the state is loaded first; both command sets go
  // into the one table the dispatcher reads.
  void SetUp() override {
    StoreTest::SetUp();
    state = load_hotkey_state(*store_).value();
    service = std::make_unique<HotkeyService>(*state, *store_, registrar, hotkey_main, [](HotkeyAction) {});
    bridge::add_workspace_commands(table, *store_);
    bridge::add_hotkey_commands(table, *service);
  }
  // A registration left waiting would keep its thread from ever being joined.
  ~HotkeyCommandsTest() override { registrar.release_registrations(); }

  // Sends a message; its envelope lands in answers[id].
  void send(const std::string& id, const std::string& message) {
    // The callback files the envelope under the caller's id, so answers can be checked by name
    // whatever order they finish in.
    dispatcher.dispatch(message, platform::MessageForm::text,
                        [this, id](std::string envelope) { answers[id] = std::move(envelope); });
  }
  // Runs the page's main loop until every named answer is in, for at most `limit`.
  bool answered(const Names& ids, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return drain_until_answered(page_main, answers, ids, limit);
  }
  // Every manifest default is sent with only toggle changed, so the map is complete and only
  // toggle can be the cause of a refusal.
  static std::string apply_message(const std::string& toggle) {
    Json map = Json::object();
    for (const auto& [slot, chord] : manifest().defaults) map[slot] = chord;
    map["toggle"] = toggle;
    return Json{{"cmd", "apply_hotkey_map"}, {"args", {{"hotkeys", map}}}}.dump();
  }
  // The member names of an object as they stand in the answer's text.
  static Names members(const OrderedJson& object) {
    Names names;
    for (const auto& [name, value] : object.items()) names.push_back(name);
    return names;
  }

  // Members are destroyed in reverse order, and only after the destructor body has released any
  // held registration: the dispatcher goes first, then the workers, then the table, service and
  // state they use.
  InlineMainThread hotkey_main;
  platform::fake::FakeShortcutRegistrar registrar;
  std::unique_ptr<HotkeyState> state;
  std::unique_ptr<HotkeyService> service;
  bridge::CommandTable table;
  platform::fake::FakeMainThread page_main;
  std::map<std::string, std::string> answers;
  // Two workers run commands off the page thread; the held-registration test checks that store
  // commands still answer while a registration is held.
  app::WorkerPool workers{2};
  app::Dispatcher dispatcher{table, workers, page_main};
};

TEST_F(HotkeyCommandsTest, SnapshotsReachThePageWithTheirMembersInWireOrder) {
  send("snapshot", R"({"cmd":"get_hotkey_snapshot"})");
  send("applied", apply_message("Alt+KeyK"));
  // Ctrl+F25 is a chord the core refuses, so this map is answered with exactly one issue.
  send("refused", apply_message("Ctrl+F25"));
  ASSERT_TRUE(answered({"snapshot", "applied", "refused"}));

  const OrderedJson snapshot = OrderedJson::parse(answers["snapshot"]);
  EXPECT_EQ(members(snapshot), (Names{"ok", "value"}));
  EXPECT_EQ(members(snapshot["value"]), (Names{"hotkeys", "defaults", "registrations", "issues"}));
  EXPECT_EQ(members(snapshot["value"]["hotkeys"]), manifest().slots());
  EXPECT_EQ(members(snapshot["value"]["defaults"]), manifest().slots());
  EXPECT_EQ(members(snapshot["value"]["registrations"]), (Names{"toggle", "transparent", "pinned"}));
  EXPECT_EQ(members(snapshot["value"]["registrations"]["toggle"]),
            (Names{"requested", "persisted", "registered", "active", "triggerDescription", "suspended", "error"}));

  const OrderedJson applied = OrderedJson::parse(answers["applied"]);
  // An applied map is answered with the snapshot's members, followed by ok.
  EXPECT_EQ(members(applied["value"]), (Names{"hotkeys", "defaults", "registrations", "issues", "ok"}));
  EXPECT_EQ(applied["value"]["ok"], true);

  const OrderedJson refused = OrderedJson::parse(answers["refused"]);
  EXPECT_EQ(refused["value"]["ok"], false);
  ASSERT_EQ(refused["value"]["issues"].size(), 1u) << answers["refused"];
  EXPECT_EQ(members(refused["value"]["issues"][0]), (Names{"kind", "slot", "hotkey", "message"}));
}

TEST_F(HotkeyCommandsTest, HotkeyCommandsWaitingBehindAHeldRegistrationLeaveTheWorkersFree) {
  // Holding registrations blocks the apply command inside the registrar; waiting until it is held
  // makes sure the later messages are sent while it is stuck.
  registrar.hold_registrations();
  send("apply", apply_message("Alt+KeyK"));
  ASSERT_TRUE(registrar.wait_for_held_registration(std::chrono::seconds(5)));
  send("first snapshot", R"({"cmd":"get_hotkey_snapshot"})");
  send("suspend", R"({"cmd":"suspend_global_hotkeys"})");
  send("second snapshot", R"({"cmd":"get_hotkey_snapshot"})");
  send("workspace", R"({"cmd":"get_workspace"})");
  send("notes", R"({"cmd":"get_notes"})");

  // The store commands must answer while the hotkey commands still wait, and the first snapshot
  // must not have answered yet.
  ASSERT_TRUE(answered({"workspace", "notes"})) << "the store commands waited behind the hotkey commands";
  EXPECT_EQ(Json::parse(answers["workspace"]).at("ok"), true);
  EXPECT_FALSE(answers.contains("first snapshot"));

  registrar.release_registrations();
  ASSERT_TRUE(answered({"apply", "first snapshot", "suspend", "second snapshot"}));
  EXPECT_EQ(Json::parse(answers["apply"]).at("value").at("ok"), true);
  // They ran one at a time in the order sent: each saw what the one before it did.
  const Json first = Json::parse(answers["first snapshot"]).at("value");
  EXPECT_EQ(first.at("registrations").at("toggle").at("registered"), "alt+KeyK");
  EXPECT_EQ(first.at("registrations").at("toggle").at("suspended"), false);
  const Json second = Json::parse(answers["second snapshot"]).at("value");
  EXPECT_EQ(second.at("registrations").at("toggle").at("suspended"), true);
}

TEST_F(HotkeyCommandsTest, ABadMapIsAnAnswerAndOnlyAMalformedArgumentIsRefused) {
  // The map names only toggle, so every other slot is missing and raises one issue each: the slot
  // count less one.
  send("refused", R"({"cmd":"apply_hotkey_map","args":{"hotkeys":{"toggle":"Alt+KeyJ"}}})");
  const std::vector<std::string> malformed = {
      R"({"cmd":"apply_hotkey_map"})",
      R"({"cmd":"apply_hotkey_map","args":{"hotkeys":"x"}})",
      R"({"cmd":"apply_hotkey_map","args":{"hotkeys":{"toggle":1}}})",
  };
  // The three messages lack args, give hotkeys as a string, or give a chord that is not a string;
  // each is rejected outright with an error naming "hotkeys".
  for (std::size_t i = 0; i < malformed.size(); ++i) send("malformed " + std::to_string(i), malformed[i]);
  send("suspend", R"({"cmd":"suspend_global_hotkeys"})");
  send("resume", R"({"cmd":"resume_global_hotkeys"})");
  ASSERT_TRUE(answered({"refused", "malformed 0", "malformed 1", "malformed 2", "suspend", "resume"}));

  const Json refused = Json::parse(answers["refused"]);
  EXPECT_EQ(refused.at("ok"), true);  // a refused map is an answer, not a rejection
  EXPECT_EQ(refused.at("value").at("ok"), false);
  EXPECT_EQ(refused.at("value").at("issues").size(), manifest().slots().size() - 1);
  for (std::size_t i = 0; i < malformed.size(); ++i) {
    const Json rejected = Json::parse(answers["malformed " + std::to_string(i)]);
    EXPECT_EQ(rejected.at("ok"), false) << malformed[i];
    EXPECT_NE(rejected.at("error").get<std::string>().find("\"hotkeys\""), std::string::npos) << rejected;
  }
  const Json suspended = Json::parse(answers["suspend"]).at("value");
  // Suspend and resume answer with a snapshot that has no ok member; only apply adds one.
  EXPECT_FALSE(suspended.contains("ok"));
  EXPECT_FALSE(Json::parse(answers["resume"]).at("value").contains("ok"));
}

// A chord of megabytes is one no key can have: the answer names it by a prefix, not whole.
TEST_F(HotkeyCommandsTest, AHugeChordIsAnsweredBrieflyNotEchoed) {
  Json map = Json::object();
  for (const std::string& slot : manifest().slots()) map[slot] = nullptr;
  // 10 << 20 is 10,485,760 copies of K, while the whole answer must stay under 16 << 10, that is
  // 16,384 bytes.
  map["toggle"] = "Ctrl+" + std::string(10 << 20, 'K');
  send("huge", Json{{"cmd", "apply_hotkey_map"}, {"args", {{"hotkeys", map}}}}.dump());
  ASSERT_TRUE(answered({"huge"}));
  EXPECT_LT(answers["huge"].size(), 16u << 10) << "the answer echoes the chord";
  const Json issues = Json::parse(answers["huge"]).at("value").at("issues");
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].at("kind"), "invalid");
  EXPECT_TRUE(issues[0].at("hotkey").get<std::string>().starts_with("Ctrl+KKK")) << issues[0];
}

}  // namespace
}  // namespace zest::hotkeys
