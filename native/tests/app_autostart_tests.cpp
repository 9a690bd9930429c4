/*
 * Tests the start-at-login feature at three levels. The first is turning a program path into the
 * argument after "Exec=" and reading it back. The second is AutostartEntry, which writes, inspects
 * and removes the entry in the configuration folder's autostart subfolder. The third is the App's
 * tray item that shows and toggles that entry. Helpers read and write files byte for byte and,
 * when desktop-file-validate is installed, run it on generated entries. The App fixture sets
 * ZEST_DATA_DIR and gives the fake host a configuration root and executable before any App is
 * built, then clears the variable afterwards.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "app/app.hpp"
#include "app/autostart.hpp"
#include "hotkeys_support.hpp"
#include "platform/fake/fake_host.hpp"
#include "test_support_store.hpp"

namespace zest::app {
namespace {

using Strings = std::vector<std::string>;

// Reads in binary mode so comparisons see exactly the bytes written, with no newline translation.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates any missing parent folders first, so a test can plant a file, such as an entry or a
// blocking "autostart" file, under a fresh temporary folder.
void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Builds a bare entry with only Type, Name and the given Exec value, lacking the Comment, Icon and
// GNOME keys; tests use it to plant stale or hand-edited entries.
std::string entry_for(const std::string& exec_line) {
  return "[Desktop Entry]\nType=Application\nName=Zest\nExec=" + exec_line + "\n";
}

// What desktop-file-validate says about an entry: empty when content, nullopt when the tool is
// not installed.
std::optional<std::string> validator_complaints(const std::string& entry_text) {
  // "command -v" returns nonzero when the tool is missing, so validation is skipped on such
  // machines instead of failing the test.
  if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0) return std::nullopt;
  const store::test::TempDir folder;
  const auto file = folder.path() / "com.corvane.zest.desktop";
  write_text(file, entry_text);
  // Standard error is merged into the pipe, so warnings count as complaints as well as errors.
  const std::string command = "desktop-file-validate '" + file.string() + "' 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "could not run desktop-file-validate";
  std::string said;
  std::array<char, 256> chunk{};
  while (std::fgets(chunk.data(), chunk.size(), pipe) != nullptr) said += chunk.data();
  // A nonzero exit that printed nothing still yields non-empty text, so a silent failure can never
  // pass as "no complaints".
  if (::pclose(pipe) != 0 && said.empty()) said = "desktop-file-validate failed";
  return said;
}

// For each path, checks the exact quoted argument, its place in a full entry followed by "
// --hidden", the round trip back through exec_program, and the validator's verdict when the tool
// exists.
TEST(AutostartExecTest, AProgramPathBecomesOneExecArgumentAndReadsBackTheSame) {
  struct Case {
    std::string program;
    std::string argument;  // as written after "Exec="
  };
  // Worked cases: a path with no special characters stays bare, and a space forces double quotes.
  // "%" is doubled to "%%" whether quoted or not. "$" inside quotes gets a backslash, which the
  // string escape doubles to "\\$". A single quote needs nothing once the path is quoted.
  const std::vector<Case> cases = {
      {"/usr/bin/zest", "/usr/bin/zest"},
      {"/opt/my apps/zest", R"("/opt/my apps/zest")"},
      {"/opt/a$b/zest", R"("/opt/a\\$b/zest")"},
      // A literal backslash takes four: one for the quoting, doubled for the string escape.
      {R"(/opt/a\b/zest)", R"("/opt/a\\\\b/zest")"},
      {R"(/opt/say "hi"/zest)", R"("/opt/say \\"hi\\"/zest")"},
      {"/opt/it's/zest", R"("/opt/it's/zest")"},
      {"/opt/100%/zest", "/opt/100%%/zest"},
      {"/opt/100% sure/zest", R"("/opt/100%% sure/zest")"},
      {"/opt/café/zest", "/opt/café/zest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const auto argument = exec_argument(c.program);
    // ASSERT stops this case at a refusal and prints the refusal text, since the later checks need
    // the value.
    ASSERT_TRUE(argument) << argument.error();
    EXPECT_EQ(*argument, c.argument);
    const auto text = autostart_entry_text(c.program);
    ASSERT_TRUE(text);
    // The search is bounded by newlines on both sides, so the argument must be followed by exactly
    // " --hidden" and the end of the line.
    EXPECT_NE(text->find("\nExec=" + c.argument + " --hidden\n"), std::string::npos) << *text;
    EXPECT_EQ(exec_program(*text), c.program);
    // Runs only when the tool is installed; nullopt skips the check.
    if (const auto complaints = validator_complaints(*text)) {
      EXPECT_EQ(*complaints, "");
    }
  }
}

// Paths holding a newline, a tab or bytes an entry cannot carry must be refused with this fixed
// prefix; the rest of the reason differs per path and is not checked here.
TEST(AutostartExecTest, APathThatNoEntryCanHoldIsRefused) {
  for (const std::string& program : {std::string("/opt/new\nline/zest"), std::string("/opt/\xff/zest"),
                                     std::string("/opt/tab\tbed/zest"), std::string("/opt/cut\xc3")}) {
    const auto argument = exec_argument(program);
    ASSERT_FALSE(argument) << program;
    EXPECT_TRUE(argument.error().starts_with("the program's path cannot go into a desktop entry: "))
        << argument.error();
  }
}

// An Exec line in an action group is skipped even when it comes first, spaces around "=" are
// accepted, and only the first argument comes back, so "--hidden" is dropped.
TEST(AutostartExecTest, TheProgramIsReadFromTheDesktopEntryGroupOnly) {
  EXPECT_EQ(exec_program("[Desktop Action new]\nExec=/other\n[Desktop Entry]\nExec = /usr/bin/zest --hidden\n"),
            "/usr/bin/zest");
  // The string escape comes first: an escaped space still separates arguments unless quoted.
  EXPECT_EQ(exec_program("[Desktop Entry]\nExec=\"/opt/my\\sapps/zest\"\n"), "/opt/my apps/zest");
  // Unquoted, the escaped space decodes to a real space, which then splits the arguments, leaving
  // "/opt/my".
  EXPECT_EQ(exec_program("[Desktop Entry]\nExec=/opt/my\\sapps/zest\n"), "/opt/my");
  // An Exec line only in another group gives nullopt.
  EXPECT_EQ(exec_program("[Desktop Entry]\nName=Zest\n[Other]\nExec=/usr/bin/zest\n"), std::nullopt);
}

// Each test gets a fresh temporary folder. config() does not exist until something is written
// under it, and the program path holds a space, so it must be quoted in entries.
class AutostartEntryTest : public ::testing::Test {
 protected:
  std::filesystem::path config() const { return dir.path() / "config"; }
  std::filesystem::path entry_path() const { return config() / "autostart" / "com.corvane.zest.desktop"; }

  store::test::TempDir dir;
  std::filesystem::path program = "/opt/my apps/zest";
};

// switch_on writes this exact text and the state reads back as on. Only the entry is left in the
// folder. switch_off removes it, and a second switch_off on a missing entry still succeeds.
TEST_F(AutostartEntryTest, SwitchingOnWritesTheEntryAndOffRemovesIt) {
  const AutostartEntry entry(config(), program);
  EXPECT_EQ(entry.path(), entry_path());
  // With no entry file at all, the state is off, not other.
  EXPECT_EQ(entry.state(), AutostartState::off);

  ASSERT_TRUE(entry.switch_on());
  EXPECT_EQ(read_text(entry_path()),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Zest\n"
            "Comment=Start the Zest text pad hidden in the tray\n"
            "Exec=\"/opt/my apps/zest\" --hidden\n"
            "Icon=com.corvane.zest\n"
            "Terminal=false\n"
            "StartupNotify=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(entry.state(), AutostartState::on);
  // Counting the folder's contents catches any leftover file from writing the entry.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(entry_path().parent_path()), {}), 1)
      << "nothing but the entry is left in the folder";

  ASSERT_TRUE(entry.switch_off());
  EXPECT_FALSE(std::filesystem::exists(entry_path()));
  EXPECT_EQ(entry.state(), AutostartState::off);
  EXPECT_TRUE(entry.switch_off()) << "removing an entry that is not there";
}

// The state is on only when the Exec program is this one and nothing disables the entry; leading
// spaces or a missing "--hidden" still count as on. Anything else present is "other", and
// switch_on must overwrite it with the standard text in every case.
TEST_F(AutostartEntryTest, TheStateComesFromTheEntryAsItIsAndSwitchingOnReplacesAnyOther) {
  struct Case {
    const char* name;
    std::string text;
    AutostartState state;
  };
  const std::vector<Case> cases = {
      {"this program", entry_for("\"/opt/my apps/zest\" --hidden"), AutostartState::on},
      {"this program, edited by hand", entry_for("  \"/opt/my apps/zest\""), AutostartState::on},
      {"a removed build", entry_for("/home/me/old-build/zest --hidden"), AutostartState::other},
      {"switched off by the desktop", entry_for("\"/opt/my apps/zest\" --hidden") + "Hidden=true\n",
       AutostartState::other},
      {"switched off in GNOME", entry_for("\"/opt/my apps/zest\" --hidden") + "X-GNOME-Autostart-enabled=false\n",
       AutostartState::other},
      {"no Exec", "[Desktop Entry]\nType=Application\n", AutostartState::other},
      {"not an entry at all", "", AutostartState::other},
  };
  const AutostartEntry entry(config(), program);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Overwrites whatever the previous case's switch_on left, so each case starts from its own
    // text.
    write_text(entry_path(), c.text);
    EXPECT_EQ(entry.state(), c.state);
    ASSERT_TRUE(entry.switch_on());
    EXPECT_EQ(read_text(entry_path()), *autostart_entry_text(program));
    EXPECT_EQ(entry.state(), AutostartState::on);
  }
}

// A file where the autostart folder belongs must make switch_on fail with the prefix and the
// folder's path, leave the state off and leave the file untouched.
TEST_F(AutostartEntryTest, AFolderThatCannotBeWrittenGivesTheReasonAndChangesNothing) {
  // A file where the folder should be stops even root, who may write anywhere else.
  write_text(config() / "autostart", "not a folder");
  const AutostartEntry entry(config(), program);
  const auto on = entry.switch_on();
  ASSERT_FALSE(on);
  EXPECT_TRUE(on.error().starts_with("Could not turn on start at login: " + (config() / "autostart").string() + ": "))
      << on.error();
  EXPECT_EQ(entry.state(), AutostartState::off);
  EXPECT_EQ(read_text(config() / "autostart"), "not a folder");

  // Giving the blocking file itself as the configuration root must also fail.
  const AutostartEntry unnamed(config() / "autostart", program);
  EXPECT_FALSE(unnamed.switch_on());
}

// A non-empty folder at the entry's path makes removal fail. The reason is the prefix, then the
// path, then the system message for directory_not_empty, so the text comes from the filesystem's
// error code.
TEST_F(AutostartEntryTest, AnEntryThatCannotBeRemovedGivesTheReason) {
  // A folder in the entry's place, with something inside, cannot be removed as a file.
  write_text(entry_path() / "inside", "x");
  const AutostartEntry entry(config(), program);
  const auto off = entry.switch_off();
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error(), "Could not turn off start at login: " + entry_path().string() + ": " +
                             std::make_error_code(std::errc::directory_not_empty).message());
}

// The refusal must come before anything is touched: the configuration folder is never created, and
// the message wraps exec_argument's reason after the entry path.
TEST_F(AutostartEntryTest, AProgramPathThatNoEntryCanHoldLeavesTheFolderAlone) {
  const AutostartEntry entry(config(), "/opt/new\nline/zest");
  const auto on = entry.switch_on();
  ASSERT_FALSE(on);
  EXPECT_EQ(on.error(), "Could not turn on start at login: " + entry_path().string() +
                            ": the program's path cannot go into a desktop entry: it holds a control character");
  EXPECT_FALSE(std::filesystem::exists(config()));
}

// The pad's side: the tray item shows the entry, toggles it, and reports a failure on
// standard error and to the page.
class AppAutostartTest : public ::testing::Test {
 protected:
  // Overwrites any existing ZEST_DATA_DIR so the App keeps its data in the temporary folder. The
  // executable matters because an entry counts as on only when its Exec names this path.
  AppAutostartTest() {
    ::setenv("ZEST_DATA_DIR", (dir.path() / "data").c_str(), 1);
    host.config_root = dir.path() / "config";
    host.executable = std::filesystem::path("/opt/zest/zest");
  }
  // Clears the variable so later tests do not inherit this fixture's data folder.
  ~AppAutostartTest() override { ::unsetenv("ZEST_DATA_DIR"); }

  std::filesystem::path entry_path() const { return dir.path() / "config" / "autostart" / "com.corvane.zest.desktop"; }
  // The autostart item is the second tray item; at() throws if setup made fewer.
  const platform::TrayItem& item() const { return host.tray_items.at(1); }
  // Simulates clicking the item through the host's tray handler with the item's id.
  void choose() { host.handlers.tray_item(item().id); }
  // Finishing the load and then sending the "ready" operation lets events reach page_double
  // instead of being held.
  void page_listens() {
    host.handlers.page_load_finished();
    host.handlers.host_operation({{"op", "ready"}});
  }

  store::test::TempDir dir;
  platform::fake::FakeHost host;
};

// After setup, the checkmark mirrors the entry on disk, and each choice flips both the file and
// the checkmark.
TEST_F(AppAutostartTest, TheTrayItemComesRightAfterShowAndFollowsTheEntry) {
  write_text(entry_path(), *autostart_entry_text("/opt/zest/zest"));
  App app(host, {});
  ASSERT_TRUE(app.setup());
  ASSERT_EQ(host.tray_items.size(), 3u);
  EXPECT_EQ(host.tray_items[0].id, "show");
  EXPECT_EQ(item().label, "Start at login");
  EXPECT_TRUE(item().checkable);
  EXPECT_TRUE(item().checked) << "the entry existed before the pad started";
  EXPECT_EQ(host.tray_items[2].label, "Quit");

  choose();
  EXPECT_FALSE(std::filesystem::exists(entry_path()));
  EXPECT_FALSE(item().checked);

  choose();
  EXPECT_EQ(read_text(entry_path()), *autostart_entry_text("/opt/zest/zest"));
  EXPECT_TRUE(item().checked);

  // Removed behind the pad's back: the next choice reads the folder again and switches on.
  std::filesystem::remove(entry_path());
  // The item still shows checked, yet choosing switches on. This works because the choice reads
  // the entry's state from the folder, not from the checkmark.
  choose();
  EXPECT_TRUE(std::filesystem::exists(entry_path()));
  EXPECT_TRUE(item().checked);
}

// An entry naming another program shows unchecked, and choosing it writes an entry for this
// executable in its place.
TEST_F(AppAutostartTest, AStaleEntryShowsOffAndChoosingReplacesIt) {
  write_text(entry_path(), entry_for("/removed/build/zest --hidden"));
  App app(host, {});
  ASSERT_TRUE(app.setup());
  EXPECT_FALSE(item().checked);
  choose();
  EXPECT_EQ(read_text(entry_path()), *autostart_entry_text("/opt/zest/zest"));
  EXPECT_TRUE(item().checked);
}

// A failed switch goes to standard error as "zest: " plus the message plus a newline, and to the
// page as an autostart-failed event carrying the same message.
TEST_F(AppAutostartTest, AFailureGoesToStandardErrorAndThePageAndTheItemShowsTheRealState) {
  write_text(dir.path() / "config" / "autostart", "not a folder");
  App app(host, {});
  ASSERT_TRUE(app.setup());
  page_listens();
  std::ostringstream captured;
  // Standard error is captured only around the choice and restored before any assertion, so test
  // output is not swallowed.
  std::streambuf* const previous = std::cerr.rdbuf(captured.rdbuf());
  choose();
  std::cerr.rdbuf(previous);

  const std::string folder = (dir.path() / "config" / "autostart").string();
  const std::string expected_start = "Could not turn on start at login: " + folder + ": ";
  EXPECT_TRUE(captured.str().starts_with("zest: " + expected_start)) << captured.str();
  ASSERT_FALSE(host.page_double.delivered.empty());
  const std::string& event = host.page_double.delivered.back();
  ASSERT_TRUE(event.starts_with("autostart-failed ")) << event;
  // Events arrive as the name, one space, then the JSON payload.
  const auto payload = nlohmann::json::parse(event.substr(std::string("autostart-failed ").size()));
  EXPECT_TRUE(payload.at("message").get<std::string>().starts_with(expected_start)) << payload;
  // Ties the two reports together: the stderr line is exactly the payload's message with the
  // prefix and newline added.
  EXPECT_EQ("zest: " + payload.at("message").get<std::string>() + "\n", captured.str());
  // The item stays unchecked because no entry could be written.
  EXPECT_FALSE(item().checked);
}

// With no configuration folder, the item starts unchecked, and choosing reports the host's reason
// under the "Could not change" wording.
TEST_F(AppAutostartTest, WithoutAConfigurationFolderTheItemIsOffAndChoosingItSaysWhy) {
  host.config_root = std::unexpected("no user configuration folder (is HOME set?)");
  App app(host, {});
  ASSERT_TRUE(app.setup());
  EXPECT_FALSE(item().checked);
  page_listens();
  std::ostringstream captured;
  std::streambuf* const previous = std::cerr.rdbuf(captured.rdbuf());
  choose();
  std::cerr.rdbuf(previous);
  EXPECT_EQ(captured.str(), "zest: Could not change start at login: no user configuration folder (is HOME set?)\n");
  EXPECT_FALSE(item().checked);
}

// Started with --hidden, the pad stays invisible and sends no pad-opened even after the page is
// ready. A toggle hotkey, the tray's Show or a second launch each make it visible with exactly one
// pad-opened. Each round uses its own FakeHost so nothing carries over.
TEST_F(AppAutostartTest, StartingHiddenKeepsTheWindowAwayUntilAToggleOrShow) {
  for (const char* how : {"toggle", "show", "second launch"}) {
    SCOPED_TRACE(how);
    platform::fake::FakeHost each;
    App app(each, Strings{"--hidden"});
    ASSERT_TRUE(app.setup());
    each.handlers.page_load_finished();
    each.handlers.host_operation({{"op", "ready"}});
    EXPECT_FALSE(each.window_double.visible);
    EXPECT_TRUE(each.page_double.delivered.empty()) << "no pad-opened while hidden";

    if (std::string_view(how) == "toggle") {
      // The snapshot answers once the hotkeys have registered on the service's own thread.
      std::optional<std::string> envelope;
      each.handlers.command(R"({"cmd":"get_hotkey_snapshot"})", platform::MessageForm::text,
                            [&](std::string text) { envelope = std::move(text); });
      // Polls at most 2000 rounds, draining the main-thread queue and sleeping 1 ms between
      // rounds, so about two seconds before giving up; pressing the hotkey earlier could go
      // unheard.
      for (int i = 0; i < 2000 && !envelope; ++i) {
        each.main_thread_double.drain();
        if (!envelope) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ASSERT_TRUE(envelope);
      each.shortcuts_double.press(hotkeys::test::kToggle);
    } else if (std::string_view(how) == "show")
      each.handlers.tray_item("show");
    else
      app.second_launch(Strings{"--hidden"});
    // Runs whatever the action posted to the main thread before the checks.
    each.main_thread_double.drain();
    EXPECT_TRUE(each.window_double.visible);
    EXPECT_EQ(each.page_double.delivered, Strings{"pad-opened"});
  }
}

}  // namespace
}  // namespace zest::app
