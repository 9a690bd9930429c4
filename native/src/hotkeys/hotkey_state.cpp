/*
 * Keeps the persisted hotkey map, one registration record per global slot and the standing issues,
 * each behind its own mutex, and assembles them into the JSON snapshot the page reads. The
 * constructor seeds a record for each global slot from the persisted map, with nothing registered
 * yet. Every getter returns a copy taken under its own lock, so a snapshot reads the three parts
 * one after another rather than all at once. load_hotkey_state builds the state at set-up from the
 * store, writing the repaired map back when the repair asks for it.
 */
#include "hotkeys/hotkey_state.hpp"

#include <iostream>
#include <utility>

#include "hotkeys/keybindings.hpp"

namespace zest::hotkeys {

OrderedJson Registration::to_json() const {
  // An absent value becomes JSON null, so every key is always present in the record.
  const auto text = [](const std::optional<std::string>& value) {
    return value ? OrderedJson(*value) : OrderedJson(nullptr);
  };
  OrderedJson out = OrderedJson::object();
  out["requested"] = text(requested);
  out["persisted"] = text(persisted);
  out["registered"] = text(registered);
  // Derived, not stored: true exactly when a chord is registered, whatever suspended or error
  // hold.
  out["active"] = registered.has_value();
  out["triggerDescription"] = nullptr;  // X11 grabs have no description beyond the chord
  out["suspended"] = suspended;
  out["error"] = text(error);
  return out;
}

HotkeyState::HotkeyState(HotkeyMap persisted, std::vector<HotkeyIssue> standing_issues)
    : persisted_(std::move(persisted)), standing_issues_(std::move(standing_issues)) {
  // Requested and persisted both start as the slot's chord in the persisted map; registered stays
  // empty until the start-up registration runs, and error comes from the standing issues that
  // concern this slot.
  for (const std::string& slot : manifest().global_slots) {
    const auto chord = chord_of(persisted_, slot);
    registrations_[slot] = Registration{chord, chord, std::nullopt, false, slot_messages(standing_issues_, slot)};
  }
}

HotkeyMap HotkeyState::persisted() const {
  std::lock_guard lock(map_mutex_);
  return persisted_;
}

void HotkeyState::set_persisted(HotkeyMap map) {
  std::lock_guard lock(map_mutex_);
  persisted_ = std::move(map);
}

std::map<std::string, Registration> HotkeyState::registrations() const {
  std::lock_guard lock(registrations_mutex_);
  return registrations_;
}

Registration HotkeyState::registration(const std::string& slot) const {
  std::lock_guard lock(registrations_mutex_);
  const auto it = registrations_.find(slot);
  // A slot with no record yields a default one: all nulls and not suspended, so failing() is false
  // for it.
  return it == registrations_.end() ? Registration{} : it->second;
}

void HotkeyState::set_registration(const std::string& slot, Registration record) {
  std::lock_guard lock(registrations_mutex_);
  // Replaces the whole record, adding one when the slot is new.
  registrations_[slot] = std::move(record);
}

std::vector<HotkeyIssue> HotkeyState::standing_issues() const {
  std::lock_guard lock(issues_mutex_);
  return standing_issues_;
}

void HotkeyState::add_standing_issue(HotkeyIssue found) {
  std::lock_guard lock(issues_mutex_);
  standing_issues_.push_back(std::move(found));
}

// Each part is copied under its own lock in turn, so a snapshot taken during an operation may pair
// the map from one step with registrations from another.
OrderedJson HotkeyState::snapshot(const std::vector<HotkeyIssue>& operation_issues, std::optional<bool> ok) const {
  OrderedJson out = OrderedJson::object();
  out["hotkeys"] = to_json(persisted());
  OrderedJson defaults = OrderedJson::object();
  for (const auto& [slot, chord] : manifest().defaults) defaults[slot] = chord;
  out["defaults"] = std::move(defaults);
  const auto records = registrations();
  OrderedJson registrations = OrderedJson::object();
  // Walks the manifest's global slots rather than the std::map, so the ordered JSON lists slots in
  // manifest order instead of alphabetical; a slot without a record is left out.
  for (const std::string& slot : manifest().global_slots)
    if (const auto it = records.find(slot); it != records.end()) registrations[slot] = it->second.to_json();
  out["registrations"] = std::move(registrations);
  OrderedJson issues = OrderedJson::array();
  for (const HotkeyIssue& each : standing_issues()) issues.push_back(each.to_json());
  // Standing issues come first, then the ones the current operation found.
  for (const HotkeyIssue& each : operation_issues) issues.push_back(each.to_json());
  out["issues"] = std::move(issues);
  // With ok as nullopt the key is omitted entirely.
  if (ok) out["ok"] = *ok;
  return out;
}

std::expected<std::unique_ptr<HotkeyState>, std::string> load_hotkey_state(store::Store& store) {
  auto stored = store.get(kHotkeysKey);
  if (!stored) return std::unexpected(stored.error());
  RepairedMap repaired = repair_stored_map(*stored);
  if (repaired.must_write) {
    // A failed write does not fail the load: the repaired map is still used in memory, and the
    // "store" issue becomes a standing issue, so it shows in every later snapshot.
    if (auto written = store.set(kHotkeysKey, nlohmann::json(to_json(repaired.map))); !written) {
      std::cerr << "zest: could not persist shortcuts: " << written.error() << '\n';
      repaired.issues.push_back(
          issue("store", std::nullopt, "Could not persist repaired shortcuts: " + written.error()));
    }
  }
  return std::make_unique<HotkeyState>(std::move(repaired.map), std::move(repaired.issues));
}

}  // namespace zest::hotkeys
