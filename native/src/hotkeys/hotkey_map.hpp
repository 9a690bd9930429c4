#pragma once
// The hotkey map as the native core keeps it: every slot of the manifest holds a chord in
// native canonical form or nothing (unassigned). Stored under the app-state key "hotkeys" as a
// JSON object with one member per slot, a chord string or null.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zest::hotkeys {

using OrderedJson = nlohmann::ordered_json;
using HotkeyMap = std::map<std::string, std::optional<std::string>, std::less<>>;

// One problem with a map or a registration. Members left empty are not sent.
struct HotkeyIssue {
  std::string kind;
  std::optional<std::string> slot;
  std::optional<std::string> script_id;
  bool has_hotkey = false;  // `hotkey` is sent (as a string or null) only when set
  std::optional<std::string> hotkey;
  std::optional<std::string> message;
  std::optional<std::string> conflicting_slot;
  std::optional<std::string> conflicting_fixed_id;
  std::optional<std::string> conflicting_script_id;

  OrderedJson to_json() const;
  friend bool operator==(const HotkeyIssue&, const HotkeyIssue&) = default;
};

HotkeyIssue issue(std::string kind, std::optional<std::string> slot, std::optional<std::string> message);

// Every slot with its default chord, in native canonical form.
HotkeyMap default_map();

// The chord of a slot; nullopt when the slot is unassigned or not in the map.
std::optional<std::string> chord_of(const HotkeyMap& map, const std::string& slot);

// The map as stored: one member per slot in slot order.
OrderedJson to_json(const HotkeyMap& map);

// Slot against slot (each clashing pair reports the later slot of the walk, without a message)
// and slot against fixed hotkey. Slots are walked in manifest order.
std::vector<HotkeyIssue> conflict_issues(const HotkeyMap& map);

struct RepairedMap {
  HotkeyMap map;
  std::vector<HotkeyIssue> issues;
  bool must_write = false;
};

// Turns whatever was stored under "hotkeys" (nullopt: nothing) into a complete map without
// conflicts, explaining every change in an issue.
RepairedMap repair_stored_map(const std::optional<nlohmann::json>& stored);

struct ScriptBinding {
  std::string script_id;
  std::optional<std::string> hotkey;
};

// Chord ownership across slots, fixed hotkeys and script bindings, as script settings are
// checked: issues carry `scriptId`.
std::vector<HotkeyIssue> script_binding_issues(const HotkeyMap& map, const std::vector<ScriptBinding>& bindings);

// The messages of the issues that name a slot, joined with "; "; nullopt when there are none.
std::optional<std::string> slot_messages(const std::vector<HotkeyIssue>& issues, std::string_view slot);

std::string join(const std::vector<std::string>& parts);

}  // namespace zest::hotkeys
