#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>

#include <sqlite3.h>

#include "app/app.hpp"
#include "platform/fake/fake_host.hpp"
#include "test_support_store.hpp"

namespace zest::app {
namespace {

using Strings = std::vector<std::string>;

// Another program's exclusive transaction on the database, held until released.
class LockedDatabase {
 public:
  explicit LockedDatabase(const std::filesystem::path& db) {
    sqlite3_open_v2(db.c_str(), &handle_, SQLITE_OPEN_READWRITE, nullptr);
    EXPECT_EQ(sqlite3_exec(handle_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  ~LockedDatabase() { release(); }
  void release() {
    if (!handle_) return;
    sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(std::exchange(handle_, nullptr));
  }

 private:
  sqlite3* handle_ = nullptr;
};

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

  void app_quits_after_the_page_settles() {
    ASSERT_TRUE(host.settle_done);
    host.settle_done();
    EXPECT_TRUE(host.quit_called);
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
  ASSERT_EQ(host.tray_items.size(), 3u);
  EXPECT_EQ(host.tray_items[0].label, "Show");
  EXPECT_EQ(host.tray_items[1].label, "Start at login");
  EXPECT_TRUE(host.tray_items[1].checkable);
  EXPECT_EQ(host.tray_items[2].label, "Quit");
  EXPECT_TRUE(host.page_loading);

  // The page loads; "--action pinned" runs after the first display.
  host.handlers.page_load_finished();
  host.handlers.host_operation({{"op", "ready"}});
  EXPECT_EQ(host.page_double.delivered, (Strings{"pad-opened", "toggle-pinned"}));

  EXPECT_EQ(send(R"({"cmd":"get_notes"})"), nlohmann::json::parse(R"({"ok":true,"value":{"ok":true,"notes":[]}})"));
  EXPECT_EQ(send(R"({"cmd":"no_such_command"})").at("ok"), false);
}

TEST_F(AppSetupTest, StartsAtTheStoredSizeAndSavesItOnQuit) {
  std::unique_ptr<App> app;
  {
    auto store = store::Store::open((std::filesystem::create_directories(dir.path() / "data"), db())).value();
    ASSERT_TRUE(store->set("windowSize", nlohmann::json{{"width", 900}, {"height", 700}}));
  }
  app = std::make_unique<App>(host, Strings{});
  ASSERT_TRUE(app->setup());
  EXPECT_EQ(host.window_double.calls, Strings{"size 900x700"});

  host.window_double.current = {.physical_width = 1000, .physical_height = 650, .scale_factor = 1};
  host.handlers.tray_item("exit");
  app_quits_after_the_page_settles();
  app.reset();
  EXPECT_EQ(store::test::raw_query(db(), "SELECT value_json FROM app_state WHERE key = 'windowSize'").at(0).at(0),
            R"({"height":650,"width":1000})");
}

// Quitting hides the pad at once and leaves only once the page has written what it had
// pending, or after a bounded wait; a second request while it waits changes nothing.
TEST_F(AppSetupTest, QuittingWaitsForThePageToSettleThenEnds) {
  for (const char* how : {"tray", "signal"}) {
    SCOPED_TRACE(how);
    platform::fake::FakeHost each;
    App app(each, {});
    ASSERT_TRUE(app.setup());
    each.handlers.page_load_finished();
    ASSERT_TRUE(each.window_double.visible);
    if (std::string_view(how) == "tray")
      each.handlers.tray_item("exit");
    else
      each.handlers.quit_requested();
    EXPECT_FALSE(each.window_double.visible);
    ASSERT_TRUE(each.settle_limit);
    EXPECT_EQ(*each.settle_limit, std::chrono::milliseconds(2000));
    EXPECT_FALSE(each.quit_called) << "left before the page had saved";
    each.settle_limit.reset();
    each.handlers.quit_requested();
    EXPECT_FALSE(each.settle_limit) << "a second request asked the page again";
    each.settle_done();
    EXPECT_TRUE(each.quit_called);
  }
}

// Another program holds the database: closing must not wait for it, and the size lands once
// the database is free again.
TEST_F(AppSetupTest, CloseHidesAtOnceWhileAnotherProgramHoldsTheDatabase) {
  auto app = std::make_unique<App>(host, Strings{});
  ASSERT_TRUE(app->setup());
  host.handlers.page_load_finished();
  host.window_double.current = {.physical_width = 1000, .physical_height = 650, .scale_factor = 1};

  LockedDatabase lock(db());
  host.handlers.close_requested();
  EXPECT_FALSE(host.window_double.visible);
  lock.release();
  app.reset();  // the workers finish the write before the app is gone
  EXPECT_EQ(store::test::raw_query(db(), "SELECT value_json FROM app_state WHERE key = 'windowSize'").at(0).at(0),
            R"({"height":650,"width":1000})");
}

// A failed write is told on standard error, and the pad still hides.
TEST_F(AppSetupTest, AFailedSizeWriteIsReportedOnStandardError) {
  auto app = std::make_unique<App>(host, Strings{});
  ASSERT_TRUE(app->setup());
  host.handlers.page_load_finished();
  store::test::raw_exec(
      db(),
      "CREATE TRIGGER refuse BEFORE INSERT ON app_state BEGIN SELECT RAISE(ABORT, 'disk full'); END;"
      "CREATE TRIGGER refuse_update BEFORE UPDATE ON app_state BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  std::ostringstream captured;
  auto* previous = std::cerr.rdbuf(captured.rdbuf());
  host.handlers.close_requested();
  app.reset();
  std::cerr.rdbuf(previous);
  EXPECT_EQ(captured.str(), "zest: could not persist window size: disk full\n");
  EXPECT_FALSE(host.window_double.visible);
}

// Quitting while the page's calls are still running: every write finishes before the app is
// gone and nothing touches a destroyed object (the sanitizer build runs this too).
TEST_F(AppSetupTest, QuittingWithABurstOfCommandsInFlightFinishesThemSafely) {
  auto app = std::make_unique<App>(host, Strings{});
  ASSERT_TRUE(app->setup());
  host.handlers.page_load_finished();
  int saved = 0;
  for (int i = 0; i < 200; ++i) {
    const std::string call =
        R"({"cmd":"set_workspace","args":{"workspace":{"activeTabId":"t","tabs":[{"id":"t","title":"T","document":")" +
        std::to_string(i) + R"(","highlights":[]}]}}})";
    host.handlers.command(call, platform::MessageForm::text, [&saved](std::string envelope) {
      if (nlohmann::json::parse(envelope).at("value").at("ok") == true) ++saved;
    });
    if (i % 50 == 0)
      host.handlers.command(R"({"cmd":"get_hotkey_snapshot"})", platform::MessageForm::text, [](std::string) {});
  }
  host.handlers.quit_requested();
  host.settle_done();
  app.reset();
  host.main_thread_double.drain();  // the answers, which a real host drops with the page
  EXPECT_EQ(saved, 200);
  // Which write lands last is the workers' race (the page never has two saves in flight); that
  // one of them was stored whole is what counts here.
  const int stored = std::stoi(store::test::raw_scalar(db(), "SELECT document FROM workspace_tabs"));
  EXPECT_TRUE(stored >= 0 && stored < 200) << stored;
}

// Crashes of the page's web process close together: the page comes back twice, the third
// time the pad says so once and stops trying.
TEST_F(AppSetupTest, ACrashedPageIsBroughtBackUntilItCrashesThreeTimesInAMinute) {
  App app(host, {});
  ASSERT_TRUE(app.setup());
  host.handlers.page_load_finished();
  testing::internal::CaptureStderr();
  std::vector<bool> reloaded;
  for (int crash = 0; crash < 4; ++crash) reloaded.push_back(host.handlers.page_crashed());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "zest: the pad's page crashed 3 times within a minute; it is not reloaded again\n");
  EXPECT_EQ(reloaded, (std::vector<bool>{true, true, false, false}));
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
  {
    std::ofstream(dir.path() / "data") << "not a folder";
  }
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

TEST_F(AppSetupTest, WindowOperationsFromThePageReachTheWindowAndBadOnesAreRefused) {
  App app(host, {});
  ASSERT_TRUE(app.setup());
  host.handlers.page_load_finished();
  struct Case {
    std::string op;
    std::string call;     // what reached the window, if anything
    std::string refusal;  // the start of the refusal, if refused
  };
  const std::string long_name(1 << 20, 'x');
  const std::vector<Case> cases = {
      {R"({"op":"setAlwaysOnTop","value":true})", "on-top", ""},
      {R"({"op":"setAlwaysOnTop","value":"yes"})", "", "Invalid window operation: setAlwaysOnTop needs a boolean"},
      {R"({"op":"minimize"})", "minimize", ""},
      {R"({"op":"toggleMaximize"})", "toggle-maximize", ""},
      {R"({"op":"startDrag","button":0,"screenX":5,"screenY":6})", "move-drag 5,6", ""},
      {R"({"op":"startDrag","button":0,"screenX":1e300,"screenY":-1e300})", "move-drag 0,0", ""},
      {R"({"op":"startDrag","button":0,"screenX":"5","screenY":6})", "",
       "Invalid window operation: startDrag needs numbers"},
      {R"({"op":"startResize","edge":"se","button":0,"screenX":5,"screenY":6})", "resize-drag se", ""},
      {R"({"op":"startResize","edge":"middle","button":0,"screenX":5,"screenY":6})", "",
       "Invalid window operation: startResize needs an \"edge\""},
      {R"({"op":"startResize","edge":"se"})", "", "Invalid window operation: startResize needs numbers"},
      {R"({"op":"unknown"})", "", R"(Invalid window operation: unknown operation "unknown")"},
      {R"({"op":")" + long_name + R"("})", "", "Invalid window operation: unknown operation \"xxxx"},
      {R"({"op":7})", "", R"(Invalid window operation: "op" must be a string)"},
      {R"({"nope":1})", "", R"(Invalid window operation: "op" must be a string)"},
      {R"([1,2])", "", "Invalid window operation: expected an object, got [1,2]"},
      {R"({"op":"close"})", "hide", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op.substr(0, 80));
    host.window_double.calls.clear();
    const auto done = host.handlers.host_operation(nlohmann::json::parse(c.op));
    EXPECT_EQ(host.window_double.calls, c.call.empty() ? Strings{} : Strings{c.call});
    if (c.refusal.empty()) {
      EXPECT_TRUE(done) << done.error();
    } else {
      ASSERT_FALSE(done);
      EXPECT_TRUE(done.error().starts_with(c.refusal)) << done.error();
      EXPECT_LT(done.error().size(), 200u) << "the refusal echoes the bad value";
    }
  }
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
