#pragma once
// The options `zest` takes. Reading them happens before anything else, so `--help`, `--version`
// and a mistyped option answer at once, without a display or a running pad.
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zest::app {

// The options the pad itself acts on.
struct LaunchOptions {
  // Lets WebDriver drive the pad; it then skips the single instance.
  bool automation = false;
  // The first page load leaves the window off the screen.
  bool hidden = false;
  // The options in their one spelling ("--action=toggle" becomes "--action", "toggle"), in
  // order: what App reads and what a second launch hands to the running pad.
  std::vector<std::string> args;
};

// What to do with a command line: start with `launch`, or print and end with `exit_code`.
struct CommandLineOutcome {
  std::optional<LaunchOptions> launch;
  int exit_code = 0;
  std::string out;
  std::string err;
};

// args without the program name.
CommandLineOutcome read_command_line(std::span<const std::string> args);

std::string usage_text();

}  // namespace zest::app
