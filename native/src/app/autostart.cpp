/*
 * Builds, reads and replaces the XDG autostart desktop entry that starts the pad at login. To
 * write, exec_argument checks the program path with unwritable_reason, then quotes and escapes it,
 * and autostart_entry_text wraps it in the fixed entry. To read, entry_value finds a key in the
 * [Desktop Entry] group, unescape_value undoes string escapes, and exec_program strips quotes and
 * doubled percent signs to get the program back. AutostartEntry::state compares that program with
 * its own. switch_on writes through a temporary file and a rename, and switch_off deletes the
 * file.
 */
#include "app/autostart.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

namespace zest::app {

namespace {

constexpr std::string_view kGroup = "[Desktop Entry]";
// Characters that make an Exec argument need quotes, and those that need a backslash inside them.
constexpr std::string_view kNeedsQuotes = " \t\n\"'\\><~|&;$*?#()`";
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

// Desktop entries are UTF-8 text, one key per line.
std::optional<std::string> unwritable_reason(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Newline and tab count as control characters, so a path holding one is refused, because it
    // could not sit on the single Exec line.
    if (byte < 0x20 || byte == 0x7f) return "it holds a control character";
    std::size_t length = 1;
    // The lead byte sets the sequence length; bytes 80 to C1 can never start a sequence, so they
    // fail at once.
    if (byte >= 0xf0 && byte <= 0xf4)
      length = 4;
    else if (byte >= 0xe0)
      length = 3;
    else if (byte >= 0xc2 && byte <= 0xdf)
      length = 2;
    else if (byte >= 0x80)
      return "it is not UTF-8 text";
    // A sequence cut short by the end of the text fails here instead of reading past it.
    if (i + length > text.size()) return "it is not UTF-8 text";
    // Each following byte must be a continuation byte (top bits 10); "é" is C3 A9, so the length
    // is 2, A9 passes, and i moves on by two.
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return "it is not UTF-8 text";
    i += length;
  }
  return std::nullopt;
}

// The value of `key` in the [Desktop Entry] group, as written (still escaped).
std::optional<std::string> entry_value(std::string_view text, std::string_view key) {
  std::istringstream lines{std::string(text)};
  std::string line;
  bool in_group = false;
  while (std::getline(lines, line)) {
    if (line.starts_with('[')) {
      in_group = line == kGroup;
      continue;
    }
    // starts_with alone also matches longer keys such as "ExecX"; the '=' check below skips those,
    // after allowing spaces before it.
    if (!in_group || !line.starts_with(key)) continue;
    std::string_view rest = std::string_view(line).substr(key.size());
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    if (!rest.starts_with('=')) continue;
    rest.remove_prefix(1);
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    // The first matching line wins, and later duplicates of the key are never read.
    return std::string(rest);
  }
  return std::nullopt;
}

// The string escapes every value may carry (\s, \n, \t, \r, \\), undone.
std::string unescape_value(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A lone backslash at the very end is kept as it is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (const char next = value[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      // An unknown escape keeps both characters, so "\q" stays "\q".
      default: out += '\\'; out += next;
    }
  }
  return out;
}

std::string failure(std::string_view doing, const std::filesystem::path& path, const std::string& why) {
  return "Could not " + std::string(doing) + " start at login: " + path.string() + ": " + why;
}

}  // namespace

std::expected<std::string, std::string> exec_argument(const std::filesystem::path& program) {
  const std::string text = program.string();
  if (auto reason = unwritable_reason(text))
    return std::unexpected("the program's path cannot go into a desktop entry: " + *reason);
  std::string argument;
  // A path with none of the special characters goes in bare; "/opt/my app/zest" has a space, so it
  // is quoted.
  if (text.find_first_of(kNeedsQuotes) == std::string::npos) {
    argument = text;
  } else {
    argument = "\"";
    for (const char c : text) {
      // For example, /a$b needs quotes because of '$', and becomes "/a\$b".
      if (kEscapedInQuotes.find(c) != std::string_view::npos) argument += '\\';
      argument += c;
    }
    argument += '"';
  }
  // A literal percent sign is doubled, or it would read as a field code; then every backslash
  // is doubled once more, since the whole value is an escaped string as well.
  std::string value;
  for (const char c : argument) {
    if (c == '%') value += '%';
    if (c == '\\') value += '\\';
    value += c;
  }
  // Continuing the example, the backslash is doubled, so the stored value is "/a\\$b" in quotes.
  return value;
}

std::optional<std::string> exec_program(std::string_view entry_text) {
  const auto raw = entry_value(entry_text, "Exec");
  if (!raw) return std::nullopt;
  // This undoes exec_argument step by step: "/a\\$b" unescapes to "/a\$b", and the quoted read
  // below gives /a$b.
  const std::string exec = unescape_value(*raw);
  std::string program;
  std::size_t i = 0;
  while (i < exec.size() && (exec[i] == ' ' || exec[i] == '\t')) ++i;
  if (i < exec.size() && exec[i] == '"') {
    for (++i; i < exec.size() && exec[i] != '"'; ++i) {
      // A backslash escapes the next character only inside quotes; an unquoted argument keeps its
      // backslashes and ends at the first space or tab.
      if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
      program += exec[i];
    }
  } else {
    for (; i < exec.size() && exec[i] != ' ' && exec[i] != '\t'; ++i) program += exec[i];
  }
  std::string unpercented;
  for (std::size_t k = 0; k < program.size(); ++k) {
    unpercented += program[k];
    // Each "%%" collapses to one '%', mirroring the doubling on write.
    if (program[k] == '%' && k + 1 < program.size() && program[k + 1] == '%') ++k;
  }
  return unpercented;
}

std::expected<std::string, std::string> autostart_entry_text(const std::filesystem::path& program) {
  auto argument = exec_argument(program);
  if (!argument) return std::unexpected(argument.error());
  return std::string(kGroup) +
         "\n"
         "Type=Application\n"
         "Name=Zest\n"
         "Comment=Start the Zest text pad hidden in the tray\n"
         "Exec=" +
         *argument +
         " --hidden\n"
         "Icon=" ZEST_APP_ID
         "\n"
         "Terminal=false\n"
         // The pad shows no window at login, so a launch cursor would spin for nothing.
         "StartupNotify=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

AutostartEntry::AutostartEntry(const std::filesystem::path& config_root, std::filesystem::path program)
    : path_(config_root / "autostart" / (std::string(ZEST_APP_ID) + ".desktop")), program_(std::move(program)) {}

AutostartState AutostartEntry::state() const {
  std::error_code ec;
  // A missing file reads as off, and so does one whose existence cannot be checked, because exists
  // returns false when it sets ec.
  if (!std::filesystem::exists(path_, ec)) return AutostartState::off;
  std::ifstream in(path_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // A file that exists but cannot be read reports other, so switching on rewrites it.
  if (!in) return AutostartState::other;
  const std::string entry = text.str();
  // Only the exact texts "true" and "false" count here; a missing key leaves the entry as it is.
  if (entry_value(entry, "Hidden") == "true" || entry_value(entry, "X-GNOME-Autostart-enabled") == "false")
    return AutostartState::other;
  // An entry with no Exec gives nullopt, which never equals the path, so it reads as other.
  return exec_program(entry) == program_.string() ? AutostartState::on : AutostartState::other;
}

std::expected<void, std::string> AutostartEntry::switch_on() const {
  const auto text = autostart_entry_text(program_);
  if (!text) return std::unexpected(failure("turn on", path_, text.error()));
  std::error_code ec;
  const auto folder = path_.parent_path();
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(failure("turn on", folder, ec.message()));
  // Written aside and renamed over the entry, so a session starting meanwhile never reads half
  // of one; the ".new" name is not a .desktop file, so it is never read as an entry.
  auto temporary = path_;
  temporary += ".new";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return std::unexpected(failure("turn on", folder, std::strerror(errno)));
  const bool written = std::fwrite(text->data(), 1, text->size(), file) == text->size();
  // errno is saved before fclose can overwrite it. A short write reports the write's error, and a
  // failed close reports its own.
  const int write_error = errno;
  if (std::fclose(file) != 0 || !written) {
    const std::string why = std::strerror(written ? errno : write_error);
    // The partial temporary file is removed so that no stale ".new" file remains.
    std::filesystem::remove(temporary, ec);
    return std::unexpected(failure("turn on", folder, why));
  }
  std::filesystem::rename(temporary, path_, ec);
  if (ec) {
    const std::string why = ec.message();
    std::filesystem::remove(temporary, ec);
    return std::unexpected(failure("turn on", path_, why));
  }
  return {};
}

std::expected<void, std::string> AutostartEntry::switch_off() const {
  std::error_code ec;
  // remove sets no error for a file that is not there, which is why an absent entry counts as
  // switched off.
  std::filesystem::remove(path_, ec);
  if (ec) return std::unexpected(failure("turn off", path_, ec.message()));
  return {};
}

}  // namespace zest::app
