#pragma once
// Starting the pad at login through the user's XDG autostart folder. The entry file is the one
// record of the choice: the pad keeps no copy, so a user who deletes the file, or a desktop that
// switches it off, is never contradicted.
//
// The entry, $XDG_CONFIG_HOME/autostart/<app id>.desktop:
//
//   [Desktop Entry]
//   Type=Application
//   Name=Zest
//   Comment=Start the Zest text pad hidden in the tray
//   Exec=<this program's absolute path, quoted when it needs to be> --hidden
//   Icon=<app id>
//   Terminal=false
//   StartupNotify=false
//   X-GNOME-Autostart-enabled=true
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zest::app {

enum class AutostartState {
  off,  // no entry
  on,   // an entry that starts this program
  // An entry that starts another program (a moved or removed build) or that the desktop has
  // switched off (Hidden=true): switching on replaces it.
  other,
};

class AutostartEntry {
 public:
  // config_root is $XDG_CONFIG_HOME (~/.config); program the absolute path of this executable.
  AutostartEntry(const std::filesystem::path& config_root, std::filesystem::path program);

  const std::filesystem::path& path() const { return path_; }
  AutostartState state() const;
  // Writes the entry, replacing whatever entry was there. The error is a sentence for the user.
  std::expected<void, std::string> switch_on() const;
  // Removing an entry that is not there succeeds.
  std::expected<void, std::string> switch_off() const;

 private:
  std::filesystem::path path_;
  std::filesystem::path program_;
};

// The program as one argument of an Exec key (desktop entry quoting and escaping), or why it
// cannot be one (a control character, or text that is not UTF-8).
std::expected<std::string, std::string> exec_argument(const std::filesystem::path& program);

// The program an entry's Exec key runs (its first argument, unquoted); empty when the text has
// no Exec in its [Desktop Entry] group.
std::optional<std::string> exec_program(std::string_view entry_text);

std::expected<std::string, std::string> autostart_entry_text(const std::filesystem::path& program);

}  // namespace zest::app
