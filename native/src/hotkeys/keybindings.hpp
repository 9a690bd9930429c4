#pragma once
// The keybinding manifest: the hotkey slots with their default chords, which of them are
// registered system-wide, and the fixed chords nobody may reassign. The text is
// common/keybindings.json, compiled in at build time so both halves always agree.
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hotkeys/chord.hpp"

namespace zest::hotkeys {

struct FixedHotkey {
  std::string id;
  std::string label;
  std::string hotkey;  // as the manifest spells it
  NativeChord chord;
};

struct KeybindingManifest {
  // Slot name and default chord (as the manifest spells it), in slot order.
  std::vector<std::pair<std::string, std::string>> defaults;
  std::vector<std::string> global_slots;
  std::vector<FixedHotkey> fixed;

  std::vector<std::string> slots() const;
  bool is_slot(std::string_view name) const;
  // The default chord of a slot in native canonical form.
  std::string native_default(std::string_view slot) const;
  const FixedHotkey& fixed_hotkey(std::string_view id) const;
};

// A manifest that does not parse, lacks or repeats a member, names a global slot that is not a
// slot or holds a chord the native parser refuses is an error with a description.
std::expected<KeybindingManifest, std::string> parse_manifest(std::string_view text);

// The embedded manifest, parsed on first use. A broken one is a build defect: the process stops
// with "valid keybinding manifest".
const KeybindingManifest& manifest();

// The text of common/keybindings.json as it was at build time.
std::string_view embedded_manifest_text();

}  // namespace zest::hotkeys
