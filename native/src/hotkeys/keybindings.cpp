/*
 * Parses the embedded keybinding manifest (slot defaults, the global slot list and fixed chords)
 * and answers lookups on it. parse_manifest checks the text as JSON, then with a second, watching
 * parse rejects member names repeated within one object, then reads defaults, globalSlots and
 * fixed in that order, stopping at the first defect. manifest() parses once and aborts on failure;
 * the lookup methods scan its vectors linearly.
 */
#include "hotkeys/keybindings.hpp"

#include <cstdio>
#include <cstdlib>
#include <set>

#include <nlohmann/json.hpp>

namespace zest::hotkeys {

namespace {

using Ordered = nlohmann::ordered_json;

// nlohmann keeps the last of two equal member names without a word; a manifest that repeats a
// member would then mean something other than it says, so repeats are caught while parsing.
bool has_repeated_member(std::string_view text) {
  // One set of names for each object still open, so a name may recur in a nested object without
  // counting as a repeat.
  std::vector<std::set<std::string>> open_objects;
  bool repeated = false;
  const auto watch = [&](int, Ordered::parse_event_t event, Ordered& parsed) {
    switch (event) {
      case Ordered::parse_event_t::object_start: open_objects.emplace_back(); break;
      case Ordered::parse_event_t::object_end: open_objects.pop_back(); break;
      case Ordered::parse_event_t::key:
        // On a key event, parsed holds the member name as a string.
        if (!open_objects.back().insert(parsed.get<std::string>()).second) repeated = true;
        break;
      default: break;
    }
    // Returning true keeps every value; the callback only watches.
    return true;
  };
  // The result is discarded; only the flag matters, and this runs after the plain parse has
  // accepted the text.
  [[maybe_unused]] const Ordered parsed = Ordered::parse(text, watch, /*allow_exceptions=*/false);
  return repeated;
}

std::unexpected<std::string> defect(std::string message) {
  return std::unexpected(std::move(message));
}

}  // namespace

std::vector<std::string> KeybindingManifest::slots() const {
  std::vector<std::string> names;
  names.reserve(defaults.size());
  // Slot order is the order of defaults, which is the manifest's order.
  for (const auto& [slot, chord] : defaults) names.push_back(slot);
  return names;
}

bool KeybindingManifest::is_slot(std::string_view name) const {
  for (const auto& [slot, chord] : defaults)
    if (slot == name) return true;
  return false;
}

std::string KeybindingManifest::native_default(std::string_view slot) const {
  for (const auto& [name, chord] : defaults)
    if (name == slot) return canonicalize_native_chord(chord).value_or("");
  return "";
}

// The reference cannot be empty, so an id the manifest lacks stops the process like a broken
// manifest; callers must pass an id present in fixed.
const FixedHotkey& KeybindingManifest::fixed_hotkey(std::string_view id) const {
  for (const FixedHotkey& fixed_entry : fixed)
    if (fixed_entry.id == id) return fixed_entry;
  std::fputs("valid keybinding manifest\n", stderr);
  std::abort();
}

std::expected<KeybindingManifest, std::string> parse_manifest(std::string_view text) {
  const Ordered document = Ordered::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded() || !document.is_object()) return defect("the manifest is not a JSON object");
  // The plain parse runs first, so text that is not JSON is reported as such rather than as a
  // repeat.
  if (has_repeated_member(text)) return defect("the manifest repeats a member");

  KeybindingManifest result;
  const auto defaults = document.find("defaults");
  if (defaults == document.end() || !defaults->is_object() || defaults->empty())
    return defect("defaults must be a non-empty object");
  for (const auto& [slot, chord] : defaults->items()) {
    if (!chord.is_string()) return defect("the default of " + slot + " is not a string");
    // The chord must parse but is stored as spelled; native_default canonicalizes it on request.
    if (!parse_native_chord(chord.get<std::string>())) return defect("the default of " + slot + " does not parse");
    result.defaults.emplace_back(slot, chord.get<std::string>());
  }

  const auto global_slots = document.find("globalSlots");
  if (global_slots == document.end() || !global_slots->is_array()) return defect("globalSlots must be an array");
  // Defaults are read first because each global slot must already be one of their slot names.
  for (const auto& slot : *global_slots) {
    if (!slot.is_string() || !result.is_slot(slot.get<std::string>()))
      return defect("globalSlots names something that is not a slot");
    result.global_slots.push_back(slot.get<std::string>());
  }

  const auto fixed = document.find("fixed");
  if (fixed == document.end() || !fixed->is_array()) return defect("fixed must be an array");
  for (const auto& entry : *fixed) {
    // Yields only string members, so a non-string id, label or hotkey counts as missing.
    const auto member = [&entry](const char* name) -> const Ordered* {
      if (!entry.is_object()) return nullptr;
      const auto it = entry.find(name);
      return it != entry.end() && it->is_string() ? &*it : nullptr;
    };
    const Ordered* id = member("id");
    const Ordered* label = member("label");
    const Ordered* hotkey = member("hotkey");
    if (!id || !label || !hotkey) return defect("a fixed hotkey lacks id, label or hotkey");
    auto chord = parse_native_chord(hotkey->get<std::string>());
    if (!chord) return defect("the fixed hotkey " + id->get<std::string>() + " does not parse");
    // Keeps the manifest's spelling for display alongside the parsed chord.
    result.fixed.push_back({id->get<std::string>(), label->get<std::string>(), hotkey->get<std::string>(), *chord});
  }
  return result;
}

const KeybindingManifest& manifest() {
  static const KeybindingManifest parsed = [] {
    auto result = parse_manifest(embedded_manifest_text());
    if (!result) {
      std::fputs("valid keybinding manifest\n", stderr);
      std::abort();
    }
    return std::move(*result);
  }();
  return parsed;
}

}  // namespace zest::hotkeys
