/*
 * Tests read_command_line, which turns arguments into either a launch, carrying the forwarded
 * options and the hidden and automation flags, or text to print with an exit code. Also checks
 * that usage_text names every option.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.hpp"

namespace zest::app {
namespace {

using Strings = std::vector<std::string>;

// Worked cases: "--action=transparent" is forwarded split into two arguments, and "--display :3"
// is consumed and never forwarded. "--help" wins even after "--hidden". An unknown option before
// "--help" is reported first, with exit code 2 and the help on standard error. A value glued to
// "--hidden" or "--help" is unknown, and a bare word is an unexpected argument.
TEST(CommandLineTest, EachCommandLineLaunchesOrPrintsAndExits) {
  const std::string help = usage_text();
  struct Case {
    Strings given;
    // Set when the pad starts: the options it forwards, then the two flags.
    std::optional<Strings> forwarded;
    bool hidden = false;
    bool automation = false;
    int exit_code = 0;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {.given = {}, .forwarded = Strings{}},
      {.given = {"--hidden"}, .forwarded = Strings{"--hidden"}, .hidden = true},
      {.given = {"--automation"}, .forwarded = Strings{"--automation"}, .automation = true},
      {.given = {"--automation", "--hidden", "--action", "pinned"},
       .forwarded = Strings{"--automation", "--hidden", "--action", "pinned"},
       .hidden = true,
       .automation = true},
      {.given = {"--action", "toggle"}, .forwarded = Strings{"--action", "toggle"}},
      {.given = {"--action=transparent"}, .forwarded = Strings{"--action", "transparent"}},
      // What the action means stays the running pad's business: nothing, for these.
      {.given = {"--action"}, .forwarded = Strings{"--action"}},
      {.given = {"--action", "sideways"}, .forwarded = Strings{"--action", "sideways"}},
      {.given = {"--action", "--hidden"}, .forwarded = Strings{"--action", "--hidden"}, .hidden = true},
      // GTK's own option: read by the toolkit, never forwarded.
      {.given = {"--display", ":3", "--hidden"}, .forwarded = Strings{"--hidden"}, .hidden = true},
      {.given = {"--display=:3"}, .forwarded = Strings{}},
      {.given = {"--help"}, .out = help},
      {.given = {"-h"}, .out = help},
      {.given = {"--hidden", "--help"}, .out = help},
      {.given = {"--version"}, .out = std::string("zest ") + ZEST_VERSION + "\n"},
      {.given = {"--bogus"}, .exit_code = 2, .err = "zest: unknown option '--bogus'\n" + help},
      {.given = {"-x", "--help"}, .exit_code = 2, .err = "zest: unknown option '-x'\n" + help},
      {.given = {"--hidden=yes"}, .exit_code = 2, .err = "zest: unknown option '--hidden=yes'\n" + help},
      {.given = {"--help=me"}, .exit_code = 2, .err = "zest: unknown option '--help=me'\n" + help},
      {.given = {"notes.txt"}, .exit_code = 2, .err = "zest: unexpected argument 'notes.txt'\n" + help},
      {.given = {"--display"}, .exit_code = 2, .err = "zest: option '--display' needs a value\n" + help},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const auto& arg : c.given) name += " " + arg;
    SCOPED_TRACE("zest" + name);
    const CommandLineOutcome outcome = read_command_line(c.given);
    // A launch must exist exactly when the case expects forwarded options; help, version and error
    // cases have none.
    EXPECT_EQ(outcome.launch.has_value(), c.forwarded.has_value());
    if (outcome.launch && c.forwarded) {
      EXPECT_EQ(outcome.launch->args, *c.forwarded);
      EXPECT_EQ(outcome.launch->hidden, c.hidden);
      EXPECT_EQ(outcome.launch->automation, c.automation);
    }
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
  }
}

// The help must open with the usage line and mention each option, its value name and the three
// action names.
TEST(CommandLineTest, TheHelpListsEveryOption) {
  const std::string help = usage_text();
  EXPECT_TRUE(help.starts_with("Usage: zest [OPTION]...\n"));
  for (const char* option : {"--action ACTION", "--hidden", "--automation", "--display DISPLAY", "-h, --help",
                             "--version", "toggle, transparent or pinned"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace zest::app
