#include <gtest/gtest.h>

#include <cstdlib>

#include "app/app.hpp"
#include "platform/fake/fake_host.hpp"
#include "test_support_store.hpp"

namespace zest::app {
namespace {

using Strings = std::vector<std::string>;

// Start-up against a fake desktop and a real database in a temp folder.
class AppSetupTest : public ::testing::Test {
 protected:
  AppSetupTest() { ::setenv("ZEST_DATA_DIR", (dir.path() / "data").c_str(), 1); }
  ~AppSetupTest() override { ::unsetenv("ZEST_DATA_DIR"); }

  std::filesystem::path db() const { return dir.path() / "data" / "zest.db"; }

  // Answers the envelope of one command sent the way the page sends it.
  nlohmann::json send(const std::string& message) {
    std::optional<std::string> envelope;
    host.handlers.command(message, platform::MessageForm::text, [&](std::string text) { envelope = std::move(text); });
    for (int i = 0; i < 500 && !envelope; ++i) {
      host.main_thread_double.drain();
      if (!envelope) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return envelope ? nlohmann::json::parse(*envelope) : nlohmann::json();
  }

  store::test::TempDir dir;
  platform::fake::FakeHost host;
};

TEST_F(AppSetupTest, AFreshStartCreatesTheDataFolderDatabaseAndTrayThenLoadsThePage) {
  const Strings args{"--action", "pinned"};
  App app(host, args);
  ASSERT_TRUE(app.setup());
  EXPECT_TRUE(std::filesystem::exists(db()));
  EXPECT_EQ(store::test::raw_query(db(), "PRAGMA user_version").at(0).at(0), "1");
  EXPECT_EQ(host.window_double.calls, Strings{"size 800x600"});
  EXPECT_TRUE(host.transparent);
  ASSERT_EQ(host.tray_items.size(), 2u);
  EXPECT_EQ(host.tray_items[0].label, "Show");
  EXPECT_EQ(host.tray_items[1].label, "Quit");
  EXPECT_TRUE(host.page_loading);

  // The page loads; "--action pinned" runs after the first display.
  host.handlers.page_load_finished();
  host.handlers.host_operation({{"op", "ready"}});
  EXPECT_EQ(host.page_double.delivered, (Strings{"pad-opened", "toggle-pinned"}));

  EXPECT_EQ(send(R"({"cmd":"get_notes"})"), nlohmann::json::parse(R"({"ok":true,"value":{"ok":true,"notes":[]}})"));
  EXPECT_EQ(send(R"({"cmd":"get_preference_sync_store"})").at("ok"), false);
}

TEST_F(AppSetupTest, StartsAtTheStoredSizeAndSavesItOnQuit) {
  {
    auto store = store::Store::open((std::filesystem::create_directories(dir.path() / "data"), db())).value();
    ASSERT_TRUE(store->set("windowSize", nlohmann::json{{"width", 900}, {"height", 700}}));
  }
  App app(host, {});
  ASSERT_TRUE(app.setup());
  EXPECT_EQ(host.window_double.calls, Strings{"size 900x700"});

  host.window_double.current = {.physical_width = 1000, .physical_height = 650, .scale_factor = 1};
  host.handlers.tray_item("exit");
  EXPECT_TRUE(host.quit_called);
  EXPECT_EQ(store::test::raw_query(db(), "SELECT value_json FROM app_state WHERE key = 'windowSize'").at(0).at(0),
            R"({"height":650,"width":1000})");
}

TEST_F(AppSetupTest, ANewerSchemaStopsStartUpWithTheExactMessage) {
  std::filesystem::create_directories(dir.path() / "data");
  store::test::raw_query(db(), "PRAGMA user_version = 2");
  App app(host, {});
  const auto result = app.setup();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Could not initialize local database " + db().string() +
                                ": Unsupported local database schema version 2; expected 1");
  EXPECT_FALSE(host.page_loading);
}

TEST_F(AppSetupTest, FailuresOfTheDataFolderAndTheTrayEndStartUp) {
  // A file where the data folder should be.
  { std::ofstream(dir.path() / "data") << "not a folder"; }
  App blocked(host, {});
  const auto folder = blocked.setup();
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().starts_with("Could not create local data directory ")) << folder.error();

  std::filesystem::remove(dir.path() / "data");
  platform::fake::FakeHost trayless;
  trayless.tray_failure = "no tray";
  App app(trayless, {});
  EXPECT_EQ(app.setup().error(), "no tray");
}

TEST_F(AppSetupTest, WindowOperationsFromThePageReachTheWindow) {
  App app(host, {});
  ASSERT_TRUE(app.setup());
  host.handlers.page_load_finished();
  host.window_double.calls.clear();
  for (const char* op : {R"({"op":"setAlwaysOnTop","value":true})", R"({"op":"setAlwaysOnTop","value":"yes"})",
                         R"({"op":"minimize"})", R"({"op":"toggleMaximize"})",
                         R"({"op":"startDrag","button":0,"screenX":5,"screenY":6})",
                         R"({"op":"startDrag","button":0,"screenX":1e300,"screenY":-1e300})",
                         R"({"op":"startResize","edge":"se","button":0,"screenX":5,"screenY":6})",
                         R"({"op":"close"})", R"({"op":"unknown"})", R"({"nope":1})"})
    host.handlers.host_operation(nlohmann::json::parse(op));
  EXPECT_EQ(host.window_double.calls,
            (Strings{"on-top", "minimize", "toggle-maximize", "move-drag 5,6", "move-drag 0,0", "resize-drag se", "hide"}));
}

TEST_F(AppSetupTest, ASecondLaunchTogglesAndAnInvalidActionDoesNothing) {
  App app(host, {});
  ASSERT_TRUE(app.setup());
  host.handlers.page_load_finished();
  host.handlers.host_operation({{"op", "ready"}});
  ASSERT_TRUE(host.window_double.visible);
  app.second_launch(Strings{});
  EXPECT_FALSE(host.window_double.visible);
  app.second_launch(Strings{"--action", "sideways"});
  EXPECT_FALSE(host.window_double.visible);
  app.second_launch(Strings{"--action", "transparent"});
  EXPECT_FALSE(host.window_double.visible);
  EXPECT_EQ(host.page_double.delivered.back(), "toggle-transparent");
}

}  // namespace
}  // namespace zest::app
