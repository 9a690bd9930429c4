/*
 * Builds, checks and repairs the slot-to-chord map and reports its problems as HotkeyIssue
 * records. default_map and to_json walk the manifest's slots in order. conflict_issues parses each
 * slot's chord and compares it with earlier slots and then with the fixed hotkeys.
 * repair_stored_map turns stored JSON into a full map and runs conflict_issues twice to settle
 * clashes. script_binding_issues gives each chord to its first owner among slots, fixed hotkeys
 * and scripts, in that order, and reports every later claim on that chord.
 */
#include "hotkeys/hotkey_map.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

#include "hotkeys/chord.hpp"
#include "hotkeys/keybindings.hpp"
#include "store/quote.hpp"

namespace zest::hotkeys {

namespace {

// Text made only of white space counts as no chord at all.
bool blank(std::string_view text) {
  return trim_space(text).empty();
}

HotkeyIssue invalid(std::string slot, std::string message) {
  return issue("invalid", std::move(slot), std::move(message));
}

}  // namespace

// Each optional member is written only when set; `hotkey` depends on has_hotkey alone, so a set
// flag with no hotkey still sends "hotkey": null.
OrderedJson HotkeyIssue::to_json() const {
  OrderedJson out = OrderedJson::object();
  out["kind"] = kind;
  if (slot) out["slot"] = *slot;
  if (script_id) out["scriptId"] = *script_id;
  if (has_hotkey) out["hotkey"] = hotkey ? OrderedJson(*hotkey) : OrderedJson(nullptr);
  if (message) out["message"] = *message;
  if (conflicting_slot) out["conflictingSlot"] = *conflicting_slot;
  if (conflicting_fixed_id) out["conflictingFixedId"] = *conflicting_fixed_id;
  if (conflicting_script_id) out["conflictingScriptId"] = *conflicting_script_id;
  return out;
}

HotkeyIssue issue(std::string kind, std::optional<std::string> slot, std::optional<std::string> message) {
  HotkeyIssue result;
  result.kind = std::move(kind);
  result.slot = std::move(slot);
  result.message = std::move(message);
  return result;
}

HotkeyMap default_map() {
  HotkeyMap map;
  // The map gets a key for every manifest slot, so chord_of never has to fall back on a missing
  // slot for a default map.
  for (const std::string& slot : manifest().slots()) map[slot] = manifest().native_default(slot);
  return map;
}

// ordered_json keeps insertion order, so members follow manifest slot order; a slot missing from
// the map is written as null, and map keys that are not slots are dropped.
OrderedJson to_json(const HotkeyMap& map) {
  OrderedJson out = OrderedJson::object();
  for (const std::string& slot : manifest().slots()) {
    const auto chord = chord_of(map, slot);
    out[slot] = chord ? OrderedJson(*chord) : OrderedJson(nullptr);
  }
  return out;
}

// An unparsable chord gets an "invalid" issue and is kept out of `parsed`, so it can clash with
// nothing.
std::vector<HotkeyIssue> conflict_issues(const HotkeyMap& map) {
  std::vector<HotkeyIssue> issues;
  std::vector<std::pair<std::string, NativeChord>> parsed;  // slot and chord, walk order
  for (const std::string& slot : manifest().slots()) {
    const auto text = chord_of(map, slot);
    if (!text) continue;
    auto chord = parse_native_chord(*text);
    if (!chord) {
      HotkeyIssue bad = invalid(slot, chord.error());
      bad.has_hotkey = true;
      bad.hotkey = text;
      issues.push_back(std::move(bad));
      continue;
    }
    // Each slot is compared with every earlier parsed slot: three slots sharing one chord give
    // three issues (second against first, third against first, third against second), each naming
    // the later slot.
    for (const auto& [earlier, earlier_chord] : parsed) {
      if (earlier_chord != *chord) continue;
      HotkeyIssue clash = issue("conflict", slot, std::nullopt);
      clash.has_hotkey = true;
      clash.hotkey = text;
      clash.conflicting_slot = earlier;
      issues.push_back(std::move(clash));
    }
    parsed.emplace_back(slot, std::move(*chord));
  }
  // Fixed-hotkey clashes come after all slot clashes, and only these carry a message.
  for (const FixedHotkey& fixed : manifest().fixed) {
    for (const auto& [slot, chord] : parsed) {
      if (chord != fixed.chord) continue;
      HotkeyIssue clash = issue("conflict", slot, "Shortcut conflicts with " + fixed.label);
      clash.has_hotkey = true;
      clash.hotkey = chord_of(map, slot);
      clash.conflicting_fixed_id = fixed.id;
      issues.push_back(std::move(clash));
    }
  }
  return issues;
}

RepairedMap repair_stored_map(const std::optional<nlohmann::json>& stored) {
  const KeybindingManifest& keys = manifest();
  RepairedMap out{default_map(), {}, false};
  // Nothing stored is not an error: defaults with no issue, but they must be written.
  if (!stored) {
    out.must_write = true;
  } else if (!stored->is_object()) {
    out.issues.push_back(issue("invalid", std::nullopt, "Stored shortcut map is invalid; restored defaults"));
    out.must_write = true;
  } else {
    for (const auto& [member, value] : stored->items()) {
      // Unknown members are reported and force a write, so the next stored map drops them.
      if (keys.is_slot(member)) continue;
      out.issues.push_back(invalid(member, "Unknown stored shortcut slot"));
      out.must_write = true;
    }
    for (const std::string& slot : keys.slots()) {
      const auto restore = [&](std::string message) {
        out.issues.push_back(invalid(slot, std::move(message)));
        out.must_write = true;  // the map already holds the default
      };
      const auto member = stored->find(slot);
      if (member == stored->end()) {
        restore("Stored shortcut map is missing a slot; restored its default");
      } else if (member->is_null()) {
        // An explicit null is kept as unassigned rather than restored to the default.
        out.map[slot] = std::nullopt;
      } else if (!member->is_string()) {
        restore("Stored shortcut must be a string or null; restored its default");
      } else if (const std::string text = member->get<std::string>(); blank(text)) {
        restore("Empty stored shortcut; restored its default");
      } else if (auto canonical = canonicalize_native_chord(text); !canonical) {
        restore("Invalid stored shortcut: " + canonical.error() + "; restored its default");
      } else {
        // A valid chord in another form, such as "Control+Shift+KeyK", is stored as
        // "shift+control+KeyK", so the map is rewritten.
        if (*canonical != text) out.must_write = true;
        out.map[slot] = std::move(*canonical);
      }
    }
  }

  // Each clash names one slot. The first pass resets each named slot to its default. If a default
  // still clashes, for example with another slot's stored chord, the second pass clears that slot.
  // Only the first pass's issues are reported.
  auto clashes = conflict_issues(out.map);
  if (!clashes.empty()) {
    // Every clash names the slot it moves.
    for (const HotkeyIssue& clash : clashes)
      if (const auto& slot = clash.slot) out.map[*slot] = keys.native_default(*slot);
    for (const HotkeyIssue& clash : conflict_issues(out.map))
      if (const auto& slot = clash.slot) out.map[*slot] = std::nullopt;
    out.issues.insert(out.issues.end(), std::make_move_iterator(clashes.begin()),
                      std::make_move_iterator(clashes.end()));
    out.must_write = true;
  }
  return out;
}

std::vector<HotkeyIssue> script_binding_issues(const HotkeyMap& map, const std::vector<ScriptBinding>& bindings) {
  struct Owner {
    NativeChord chord;
    std::string kind;  // "slot", "fixed" or "script"
    std::string id;
    std::string name;  // what a message calls the owner
  };
  std::vector<HotkeyIssue> issues;
  std::vector<Owner> owners;
  // The returned pointer points into `owners` and is read before the next push_back, which could
  // move the elements.
  const auto owner_of = [&owners](const NativeChord& chord) -> const Owner* {
    for (const Owner& owner : owners)
      if (owner.chord == chord) return &owner;
    return nullptr;
  };
  for (const std::string& slot : manifest().slots()) {
    const auto text = chord_of(map, slot);
    if (!text) continue;
    auto chord = parse_native_chord(*text);
    if (!chord) {
      HotkeyIssue bad = invalid(slot, "Invalid " + slot + " shortcut: " + chord.error());
      bad.has_hotkey = true;
      bad.hotkey = text;
      issues.push_back(std::move(bad));
      continue;
    }
    // A second slot with the same chord adds no owner and no issue here; conflict_issues reports
    // that case.
    if (!owner_of(*chord)) owners.push_back({*chord, "slot", slot, slot});
  }
  for (const FixedHotkey& fixed : manifest().fixed)
    if (!owner_of(fixed.chord)) owners.push_back({fixed.chord, "fixed", fixed.id, fixed.label});

  for (const ScriptBinding& binding : bindings) {
    // Scripts with no shortcut take part in nothing.
    if (!binding.hotkey) continue;
    HotkeyIssue found;
    found.script_id = binding.script_id;
    found.has_hotkey = true;
    found.hotkey = binding.hotkey;
    auto chord = parse_native_chord(*binding.hotkey);
    if (!chord) {
      found.kind = "invalid";
      found.message = "Invalid shortcut for " + store::cut_prefix(binding.script_id) + ": " + chord.error();
      issues.push_back(std::move(found));
      continue;
    }
    const Owner* owner = owner_of(*chord);
    // The first script to use an unowned chord takes it, so a later script with the same chord
    // conflicts with that script.
    if (!owner) {
      owners.push_back({*chord, "script", binding.script_id, binding.script_id});
      continue;
    }
    found.kind = "conflict";
    found.message = store::cut_prefix(binding.script_id) + " conflicts with " + store::cut_prefix(owner->name);
    // The owner's kind decides which one conflicting_* member names it.
    if (owner->kind == "slot")
      found.conflicting_slot = owner->id;
    else if (owner->kind == "fixed")
      found.conflicting_fixed_id = owner->id;
    else
      found.conflicting_script_id = owner->id;
    issues.push_back(std::move(found));
  }
  return issues;
}

std::optional<std::string> slot_messages(const std::vector<HotkeyIssue>& issues, std::string_view slot) {
  std::vector<std::string> messages;
  for (const HotkeyIssue& each : issues)
    if (each.slot == slot && each.message) messages.push_back(*each.message);
  if (messages.empty()) return std::nullopt;
  return join(messages);
}

std::optional<std::string> chord_of(const HotkeyMap& map, const std::string& slot) {
  const auto it = map.find(slot);
  // An absent slot and a null slot both give nullopt.
  return it == map.end() ? std::nullopt : it->second;
}

// For example, {"a", "b"} gives "a; b".
std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += "; ";
    out += part;
  }
  return out;
}

}  // namespace zest::hotkeys
