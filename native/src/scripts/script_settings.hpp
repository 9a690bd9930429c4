#pragma once
/*
 * Script settings: the snippet ids the user switched off and the shortcuts bound to scripts.
 * Stored in the app state under the key "scriptSettings", always written as
 *
 *   {"bindings": [{"id": "<snippet id>", "hotkey": "CmdOrCtrl+Alt+KeyU" | null}, ...],
 *    "disabledIds": ["<snippet id>", ...]}
 *
 * Ids are trimmed, never empty and never repeated (the first of a repeated id is kept); hotkeys
 * are in the page's canonical chord form (chord.hpp, to_ui_string), and a binding whose hotkey
 * is null exists but has no shortcut yet. Bindings keep the order they were added in.
 *
 * Values written by older releases or by hand are read as well, and rewritten in the form above
 * by the next save:
 *   - bindings as a map of id to hotkey, read in the map's member order (members named like
 *     array indexes first, ascending, as the page orders an object's members);
 *   - binding objects naming the id `scriptId` and the hotkey `chord`;
 *   - a hotkey written field by field, {"cmdOrCtrl": bool, "shift": bool, "alt": bool, "code": "KeyU"};
 *   - chord text in any spelling the chord parser reads ("ctrl+alt+u").
 * What cannot be read is dropped entry by entry: a hotkey that is not a chord reads as none, and
 * a value that is not JSON, or not an object, reads as empty settings.
 */
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "hotkeys/hotkey_map.hpp"
#include "store/store.hpp"

namespace zest::scripts {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

inline constexpr std::string_view kScriptSettingsKey = "scriptSettings";

struct ScriptShortcut {
  std::string id;
  std::optional<std::string> hotkey;

  friend bool operator==(const ScriptShortcut&, const ScriptShortcut&) = default;
};

// Normalized (trimmed, canonical, without repeats) or as sent, depending on where it came from.
struct ScriptSettings {
  std::vector<std::string> disabled_ids;
  std::vector<ScriptShortcut> bindings;

  friend bool operator==(const ScriptSettings&, const ScriptSettings&) = default;
};

// A hotkey in the page's canonical form; nullopt for none, a blank text or one that is no chord.
std::optional<std::string> ui_hotkey(std::string_view text);

// Any stored value, in any of the forms above, normalized. Never fails.
ScriptSettings read_script_settings(const OrderedJson& value);
ScriptSettings read_script_settings(const Json& value);

// The settings as the page sends them: an object with both members, `disabledIds` a list of
// strings and `bindings` a list of objects with a string `id` and a `hotkey` that is a string,
// null or absent. The error says what is wrong and where ("missing member bindings",
// "bindings[1].id: expected a string, got 5"). The result is as sent, not yet normalized.
std::expected<ScriptSettings, std::string> decode_sent_settings(const Json& value);

// Trims ids, drops empty and repeated ones (the first is kept) and writes hotkeys in canonical
// form (blank or unreadable ones become none).
ScriptSettings normalize(const ScriptSettings& settings);

// The shortcuts of settings as sent, checked against the hotkey map: each binding that keeps
// its id after normalizing is checked with the hotkey the first entry of that id held, against
// the slots, then the fixed hotkeys, then the bindings before it. A chord that does not parse is
// an "invalid" issue that carries it as sent; a conflict carries the canonical chord.
std::vector<hotkeys::HotkeyIssue> binding_issues(const hotkeys::HotkeyMap& map, const ScriptSettings& sent);

// The normalized bindings with a hotkey, for checking a new hotkey map against them.
std::vector<hotkeys::ScriptBinding> shortcut_bindings(const ScriptSettings& settings);

// {"disabledIds": [...], "bindings": [{"id", "hotkey"}, ...]}, in that member order.
OrderedJson to_json(const ScriptSettings& settings);

// The stored settings, normalized; empty settings when nothing, or nothing readable, is
// stored. The error is the store's, when it could not be read at all.
store::Result<ScriptSettings> load_script_settings(store::Store& store);

// Checks the sent settings against the hotkey map, then stores them normalized. The error is
// the first issue's message (nothing is stored) or the store's message.
store::Result<void> save_script_settings(store::Store& store, const hotkeys::HotkeyMap& map,
                                         const ScriptSettings& sent);

}  // namespace zest::scripts
