/*
 * Drives App start-up against the fake host and a real database in a temporary folder, and checks
 * how the hotkey service behaves around it. On a first start the defaults are stored and the
 * global chords are registered only after the fake main thread is drained. Presses wait for the
 * page's first display, and the quit chord waits for the page to settle its saves. A stored map
 * that cannot be repaired or read changes how start-up ends. Each fixture points ZEST_DATA_DIR at
 * its own folder before any App reads it, and send() pumps the fake main thread because command
 * answers are posted there.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "app/app.hpp"
#include "hotkeys_support.hpp"
#include "platform/fake/fake_host.hpp"

namespace zest::app {
namespace {

using Json = nlohmann::json;
using Strings = std::vector<std::string>;
using namespace zest::hotkeys::test;

// Start-up with the hotkey service against the fake desktop and a real database.
class AppHotkeysTest : public ::testing::Test {
 protected:
  // The variable is set before any test body builds an App, so its database lands at db(); the
  // destructor clears it so no later test inherits this folder.
  AppHotkeysTest() { ::setenv("ZEST_DATA_DIR", (dir.path() / "data").c_str(), 1); }
  ~AppHotkeysTest() override { ::unsetenv("ZEST_DATA_DIR"); }

  std::filesystem::path db() const { return dir.path() / "data" / "zest.db"; }

  // Hands the message to the host's command handler and waits for the envelope, which only arrives
  // once the fake main thread is drained. Each round drains it and sleeps about 1 ms, for at most
  // 2000 rounds. If nothing came, a null Json is returned, so a later .at() throws instead of
  // hanging.
  Json send(const std::string& message) {
    std::optional<std::string> envelope;
    host.handlers.command(message, platform::MessageForm::text, [&](std::string text) { envelope = std::move(text); });
    for (int i = 0; i < 2000 && !envelope; ++i) {
      host.main_thread_double.drain();
      if (!envelope) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return envelope ? Json::parse(*envelope) : Json();
  }

  // Opening the store once creates the data folder's database with its app_state table, so a test
  // can insert raw rows before App starts.
  void prepare_database() {
    std::filesystem::create_directories(dir.path() / "data");
    ASSERT_TRUE(store::Store::open(db()));
  }

  store::test::TempDir dir;
  platform::fake::FakeHost host;
};

TEST_F(AppHotkeysTest, AFirstStartStoresTheDefaultsAndRegistersTheGlobalChordsInTheBackground) {
  App app(host, {});
  ASSERT_TRUE(app.setup());
  // Set-up did not wait: nothing can register before the main loop runs.
  EXPECT_TRUE(host.shortcuts_double.registered.empty());
  EXPECT_EQ(Json::parse(store::test::raw_scalar(db(), "SELECT value_json FROM app_state WHERE key = 'hotkeys'")),
            stored_map());

  // Sending a command drains the fake main thread, which lets the background registration run;
  // after it all four chords are registered.
  const Json snap = send(R"({"cmd":"get_hotkey_snapshot"})");
  ASSERT_EQ(snap.at("ok"), true) << snap.dump();
  EXPECT_EQ(snap.at("value").at("registrations").at("transparent").at("active"), true);
  EXPECT_EQ(host.shortcuts_double.registered, (std::set<std::string>{kToggle, kTransparent, kPinned, kQuit}));
}

TEST_F(AppHotkeysTest, AHotkeyPressedWhileThePageLoadsWaitsForTheFirstDisplay) {
  App app(host, {});
  ASSERT_TRUE(app.setup());
  (void)send(R"({"cmd":"get_hotkey_snapshot"})");
  // The press comes before the page has loaded, so it is held; page_load_finished and the ready
  // operation then release it after pad-opened.
  host.shortcuts_double.press(kTransparent);
  EXPECT_TRUE(host.page_double.delivered.empty());
  host.handlers.page_load_finished();
  host.handlers.host_operation({{"op", "ready"}});
  EXPECT_EQ(host.page_double.delivered, (Strings{"pad-opened", "toggle-transparent"}));
  host.shortcuts_double.press(kToggle);  // visible and focused: hides
  EXPECT_FALSE(host.window_double.visible);
  host.shortcuts_double.press(kPinned);
  EXPECT_EQ(host.page_double.delivered.back(), "toggle-pinned");
}

TEST_F(AppHotkeysTest, TheQuitChordQuitsLikeTheTray) {
  auto app = std::make_unique<App>(host, std::span<const std::string>{});
  ASSERT_TRUE(app->setup());
  (void)send(R"({"cmd":"get_hotkey_snapshot"})");
  // A window size is set so the quit path has one to store; the last assertion expects exactly
  // this 1000 by 650.
  host.window_double.current = {.physical_width = 1000, .physical_height = 650, .scale_factor = 1};
  host.shortcuts_double.press(kQuit);
  // As the tray's Quit: the pad leaves once the page has settled its saves.
  ASSERT_TRUE(host.settle_done);
  EXPECT_FALSE(host.quit_called);
  host.settle_done();
  EXPECT_TRUE(host.quit_called);
  app.reset();  // the size is written by a worker, finished before the app is gone
  EXPECT_EQ(store::test::raw_scalar(db(), "SELECT value_json FROM app_state WHERE key = 'windowSize'"),
            R"({"height":650,"width":1000})");
}

TEST_F(AppHotkeysTest, ARepairThatCannotBeWrittenDoesNotStopStartUp) {
  prepare_database();
  store::test::raw_exec(db(), R"(INSERT INTO app_state (key, value_json) VALUES ('hotkeys', '{"toggle":7}'))");
  // Writes of the hotkeys key fail, so the repair of the stored {"toggle":7} cannot be saved.
  // Start-up still succeeds, prints one line on stderr and keeps the failure as the last issue of
  // the snapshot.
  fail_writes_of(db(), "hotkeys");
  App app(host, {});
  testing::internal::CaptureStderr();
  ASSERT_TRUE(app.setup());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "zest: could not persist shortcuts: disk is full\n");
  const Json issues = send(R"({"cmd":"get_hotkey_snapshot"})").at("value").at("issues");
  ASSERT_FALSE(issues.empty());
  EXPECT_EQ(issues.back(),
            (Json{{"kind", "store"}, {"message", "Could not persist repaired shortcuts: disk is full"}}));
}

TEST_F(AppHotkeysTest, AnUnreadableHotkeyMapStopsStartUp) {
  prepare_database();
  store::test::raw_exec(db(), "INSERT INTO app_state (key, value_json) VALUES ('hotkeys', 'not json')");
  App app(host, {});
  const auto result = app.setup();
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
  // A start-up refused for an unreadable map never starts loading the page.
  EXPECT_FALSE(host.page_loading);
}

TEST_F(AppHotkeysTest, LeavingBeforeTheMainLoopRanDoesNotHang) {
  auto app = std::make_unique<App>(host, std::span<const std::string>{});
  ASSERT_TRUE(app->setup());
  app.reset();  // the background registration is still waiting for the main thread
  SUCCEED();
}

}  // namespace
}  // namespace zest::app
