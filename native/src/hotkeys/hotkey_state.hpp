#pragma once
// The hotkey map in force and what became of each global slot's registration: written by the
// hotkey service's operations, read by anything that needs the map (a snapshot for the page).
// Each part has a lock of its own, so a reader never waits for an operation to finish.
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hotkeys/hotkey_map.hpp"
#include "store/store.hpp"

namespace zest::hotkeys {

inline constexpr std::string_view kHotkeysKey = "hotkeys";

struct Registration {
  std::optional<std::string> requested;
  std::optional<std::string> persisted;
  std::optional<std::string> registered;
  bool suspended = false;
  std::optional<std::string> error;

  OrderedJson to_json() const;
  // Nothing is registered and something went wrong: the chord was refused or could not be
  // confirmed (at start-up, in a resume or a rollback), rather than withheld or never asked for.
  bool failing() const { return !registered && error.has_value(); }
  friend bool operator==(const Registration&, const Registration&) = default;
};

class HotkeyState {
 public:
  HotkeyState(HotkeyMap persisted, std::vector<HotkeyIssue> standing_issues);

  HotkeyMap persisted() const;
  void set_persisted(HotkeyMap map);
  std::map<std::string, Registration> registrations() const;
  Registration registration(const std::string& slot) const;
  void set_registration(const std::string& slot, Registration record);
  std::vector<HotkeyIssue> standing_issues() const;
  void add_standing_issue(HotkeyIssue found);

  // `hotkeys`, `defaults`, `registrations`, `issues` (standing, then these), and `ok` when given.
  OrderedJson snapshot(const std::vector<HotkeyIssue>& operation_issues, std::optional<bool> ok) const;

 private:
  mutable std::mutex map_mutex_;
  HotkeyMap persisted_;
  mutable std::mutex registrations_mutex_;
  std::map<std::string, Registration> registrations_;
  mutable std::mutex issues_mutex_;
  std::vector<HotkeyIssue> standing_issues_;
};

// Set-up: reads "hotkeys", repairs it and writes it back when needed. A read failure is the
// error; a failed write is only reported (a "store" issue and the standard-error line).
std::expected<std::unique_ptr<HotkeyState>, std::string> load_hotkey_state(store::Store& store);

}  // namespace zest::hotkeys
