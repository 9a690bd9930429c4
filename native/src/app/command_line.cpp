#include "app/command_line.hpp"

#include <string_view>

namespace zest::app {

namespace {

// The usual exit status of a command-line mistake (as getopt-based tools use it).
constexpr int kUsageError = 2;

CommandLineOutcome usage_error(const std::string& complaint) {
  return {.exit_code = kUsageError, .err = "zest: " + complaint + "\n" + usage_text()};
}

// "--name=value" split in two; a plain "--name" has no value.
struct Spelled {
  std::string_view name;
  std::optional<std::string_view> value;
};

Spelled spell(std::string_view arg) {
  if (!arg.starts_with("--")) return {.name = arg};
  const auto equals = arg.find('=');
  if (equals == std::string_view::npos) return {.name = arg};
  return {.name = arg.substr(0, equals), .value = arg.substr(equals + 1)};
}

}  // namespace

std::string usage_text() {
  return "Usage: zest [OPTION]...\n"
         "A text pad that a global hotkey summons and dismisses. With a pad already running, zest\n"
         "toggles it, or asks it for the --action given.\n"
         "\n"
         "Options:\n"
         "  --action ACTION     ask for ACTION: toggle, transparent or pinned\n"
         "  --hidden            start in the tray with no window; the toggle hotkey or the\n"
         "                      tray's \"Show\" brings the pad up\n"
         "  --automation        let WebDriver control a pad of its own (for tests)\n"
         "  --display DISPLAY   the X display to use\n"
         "  -h, --help          print this help and exit\n"
         "  --version           print the version and exit\n";
}

CommandLineOutcome read_command_line(std::span<const std::string> args) {
  LaunchOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const Spelled spelled = spell(arg);
    // The next argument, when it is a value rather than another option.
    const auto next_value = [&]() -> std::optional<std::string> {
      if (i + 1 < args.size() && !args[i + 1].starts_with("-")) return args[++i];
      return std::nullopt;
    };
    if (arg == "--help" || arg == "-h") return {.exit_code = 0, .out = usage_text()};
    if (arg == "--version") return {.exit_code = 0, .out = std::string("zest ") + ZEST_VERSION + "\n"};
    if (arg == "--automation") {
      options.automation = true;
      options.args.emplace_back(arg);
    } else if (arg == "--hidden") {
      options.hidden = true;
      options.args.emplace_back(arg);
    } else if (spelled.name == "--action") {
      // An action that is missing or unknown is the running pad's to ignore, as it always was.
      options.args.emplace_back("--action");
      if (const auto value = spelled.value ? std::optional<std::string>(*spelled.value) : next_value())
        options.args.emplace_back(*value);
    } else if (spelled.name == "--display") {
      // GTK reads it from the process's own arguments; the pad has nothing to do with it.
      if (!spelled.value && !next_value()) return usage_error("option '--display' needs a value");
    } else if (arg.starts_with("-") && arg != "-") {
      return usage_error("unknown option '" + arg + "'");
    } else {
      return usage_error("unexpected argument '" + arg + "'");
    }
  }
  return {.launch = std::move(options)};
}

}  // namespace zest::app
