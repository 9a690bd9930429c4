#include "hotkeys/hotkey_service.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "hotkeys/chord.hpp"
#include "hotkeys/keybindings.hpp"
#include "store/quote.hpp"

namespace zest::hotkeys {

namespace {

// Longer than any chord the page can record; an invalid chord up to this length is given back
// whole, so the page can show it as typed.
constexpr std::size_t kLongestEchoedChord = 256;

// The action of a global slot. A global slot without one is a defect of the manifest, stopped
// as the manifest's own defects are.
HotkeyAction action_of(std::string_view slot) {
  if (slot == "toggle") return HotkeyAction::toggle;
  if (slot == "transparent") return HotkeyAction::transparent;
  if (slot == "pinned") return HotkeyAction::pinned;
  std::fputs("valid keybinding manifest\n", stderr);
  std::abort();
}

std::optional<std::string> joined_or_null(const std::vector<std::string>& messages) {
  if (messages.empty()) return std::nullopt;
  return join(messages);
}

}  // namespace

std::optional<std::string> malformed_map(const nlohmann::json& hotkeys) {
  if (!hotkeys.is_object()) return "expected an object of chord strings or null";
  for (const auto& [member, value] : hotkeys.items())
    if (!value.is_string() && !value.is_null()) return "the member \"" + member + "\" must be a string or null";
  return std::nullopt;
}

// ---- main-thread calls ---------------------------------------------------------------------

void HotkeyService::shutdown() {
  main_calls_.close();
}

std::expected<void, std::string> HotkeyService::register_chord(const std::string& chord, HotkeyAction action) {
  auto done = main_calls_.call<bool>([this, chord, action]() -> std::expected<bool, std::string> {
    auto registered = registrar_.register_chord(chord);
    if (!registered) return std::unexpected(registered.error().message);
    bound_[chord] = action;
    return true;
  });
  if (!done) return std::unexpected(done.error());
  return {};
}

std::expected<void, std::string> HotkeyService::unregister_chord(const std::string& chord) {
  auto done = main_calls_.call<bool>([this, chord]() -> std::expected<bool, std::string> {
    auto unregistered = registrar_.unregister_chord(chord);
    if (!unregistered) return std::unexpected(unregistered.error());
    bound_.erase(chord);
    return true;
  });
  if (!done) return std::unexpected(done.error());
  return {};
}

std::expected<bool, std::string> HotkeyService::is_registered(const std::string& chord) {
  if (auto parsed = parse_native_chord(chord); !parsed)
    return std::unexpected("Could not query shortcut " + chord + ": " + parsed.error());
  return main_calls_.call<bool>([this, chord] { return registrar_.is_registered(chord); });
}

// ---- the service ---------------------------------------------------------------------------

HotkeyService::HotkeyService(HotkeyState& state, store::Store& store, platform::GlobalShortcutRegistrar& registrar,
                             platform::MainThread& main_thread, ActionHandler on_action)
    : state_(state),
      store_(store),
      registrar_(registrar),
      on_action_(std::move(on_action)),
      main_calls_(main_thread),
      queue_(std::make_unique<OperationQueue>()) {
  registrar_.set_handler([this](const std::string& chord) {
    if (const auto it = bound_.find(chord); it != bound_.end() && on_action_) on_action_(it->second);
  });
}

HotkeyService::~HotkeyService() {
  shutdown();
  queue_.reset();
  registrar_.set_handler({});
}

void HotkeyService::register_at_startup() {
  queue_->push([this] { run_startup_registration(); });
}

void HotkeyService::snapshot(Done done) {
  queue_->push([this, done = std::move(done)] { done(state_.snapshot({}, std::nullopt)); });
}

void HotkeyService::apply(nlohmann::json hotkeys, bool check_script_bindings, ApplyDone done) {
  queue_->push([this, hotkeys = std::move(hotkeys), check_script_bindings, done = std::move(done)] {
    done(run_apply(hotkeys, check_script_bindings));
  });
}

void HotkeyService::suspend(Done done) {
  queue_->push([this, done = std::move(done)] { done(run_suspend()); });
}

void HotkeyService::resume(Done done) {
  queue_->push([this, done = std::move(done)] { done(run_resume()); });
}

void HotkeyService::exclusive(std::function<void(Exclusive&)> work) {
  queue_->push([this, work = std::move(work)] {
    Exclusive held(*this);
    work(held);
  });
}

void HotkeyService::save_script_settings(scripts::ScriptSettings sent, SaveDone done) {
  queue_->push([this, sent = std::move(sent), done = std::move(done)] {
    done(scripts::save_script_settings(store_, state_.persisted(), sent));
  });
}

void HotkeyService::run_startup_registration() {
  const HotkeyMap persisted = state_.persisted();
  for (const std::string& slot : manifest().global_slots) {
    const auto chord = chord_of(persisted, slot);
    if (!chord) continue;
    std::vector<std::string> messages;
    if (auto registered = register_chord(*chord, action_of(slot)); !registered) messages.push_back(registered.error());
    const auto confirmed = is_registered(*chord);
    if (!confirmed) messages.push_back("Registration state uncertain: " + confirmed.error());

    std::vector<std::string> errors;
    if (auto standing = slot_messages(state_.standing_issues(), slot)) errors.push_back(*standing);
    errors.insert(errors.end(), messages.begin(), messages.end());
    if (!messages.empty()) state_.add_standing_issue(issue("registration", slot, join(messages)));
    state_.set_registration(slot, Registration{chord, chord, confirmed && *confirmed ? chord : std::nullopt, false,
                                               joined_or_null(errors)});
  }

  register_quit();
}

std::string HotkeyService::quit_chord() {
  return to_native_string(manifest().fixed_hotkey("quit").chord);
}

bool HotkeyService::register_quit() {
  auto registered = register_chord(quit_chord(), HotkeyAction::quit);
  if (!registered && !main_calls_.closed())
    std::cerr << "zest: quit hotkey unavailable: " << registered.error() << '\n';
  return registered.has_value();
}

// What one apply tried, for the rollback and the registration records.
struct HotkeyService::Attempt {
  HotkeyMap old_map;
  HotkeyMap new_map;
  std::map<std::string, std::string> newly_registered;     // slot to chord
  std::map<std::string, std::vector<std::string>> errors;  // slot to messages
  // Slots whose chord this apply leaves as it is and whose registration was already failing
  // (another program holds the chord), with their record from before the apply. A refusal of
  // such a chord is old news, not a failure of this apply: it must not keep the user from
  // changing the other slots.
  std::map<std::string, Registration> still_failing;
};

std::expected<OrderedJson, std::string> HotkeyService::run_apply(const nlohmann::json& hotkeys,
                                                                 bool check_script_bindings) {
  if (auto problem = malformed_map(hotkeys)) return std::unexpected(std::move(*problem));

  const KeybindingManifest& keys = manifest();
  std::vector<HotkeyIssue> issues;

  // Shape and canonical form.
  for (const std::string& slot : keys.slots())
    if (!hotkeys.contains(slot)) {
      HotkeyIssue missing = issue("missing", slot, "Full hotkey map is required");
      issues.push_back(std::move(missing));
    }
  for (const auto& [member, value] : hotkeys.items())
    if (!keys.is_slot(member)) issues.push_back(issue("invalid", member, "Unknown hotkey slot"));

  Attempt attempt{state_.persisted(), {}, {}, {}};
  for (const std::string& slot : keys.slots()) {
    attempt.new_map[slot] = std::nullopt;
    const auto member = hotkeys.find(slot);
    if (member == hotkeys.end() || member->is_null()) continue;
    const std::string raw = member->get<std::string>();
    if (raw.find_first_not_of(" \t\r\n\f\v") == std::string::npos) continue;
    auto canonical = canonicalize_native_chord(raw);
    if (!canonical) {
      HotkeyIssue bad = issue("invalid", slot, canonical.error());
      bad.has_hotkey = true;
      // No key has a name of this length: the page gets it back by a prefix, not megabytes.
      bad.hotkey = raw.size() > kLongestEchoedChord ? store::cut_prefix(raw) : raw;
      issues.push_back(std::move(bad));
      continue;
    }
    attempt.new_map[slot] = std::move(*canonical);
  }

  // Conflicts, then script bindings.
  auto clashes = conflict_issues(attempt.new_map);
  issues.insert(issues.end(), clashes.begin(), clashes.end());
  if (check_script_bindings && issues.empty()) {
    // Read as get_script_settings reads them, so a shortcut the page shows is one the map
    // cannot take, whatever form an older release stored it in, and settings nobody can parse
    // (which the page shows as empty) never lock the user out of changing a shortcut. Only
    // clashes with a slot concern the map; a broken binding is the script settings' matter.
    auto settings = scripts::load_script_settings(store_);
    if (!settings) return state_.snapshot({issue("store", std::nullopt, settings.error())}, false);
    const auto bindings = scripts::shortcut_bindings(*settings);
    for (const HotkeyIssue& found : script_binding_issues(attempt.new_map, bindings)) {
      if (found.kind != "conflict" || !found.conflicting_slot) continue;
      HotkeyIssue clash =
          issue("conflict", found.conflicting_slot, found.message.value_or("Shortcut conflicts with a script"));
      clash.has_hotkey = true;
      clash.hotkey = found.hotkey;
      clash.conflicting_script_id = found.script_id;
      issues.push_back(std::move(clash));
    }
  }
  if (!issues.empty()) return state_.snapshot(issues, false);

  // Release the old global chords.
  for (const std::string& slot : keys.global_slots) {
    const auto chord = chord_of(attempt.old_map, slot);
    if (!chord) continue;
    const auto registered = is_registered(*chord);
    if (!registered) {
      const Registration record = state_.registration(slot);
      const std::string text = record.registered && !record.suspended
                                   ? "Registration state uncertain: " + registered.error()
                                   : registered.error();
      attempt.errors[slot].push_back(text);
      issues.push_back(issue("registration-query", slot, text));
    } else if (!*registered) {
      if (const Registration record = state_.registration(slot);
          record.failing() && chord_of(attempt.new_map, slot) == chord)
        attempt.still_failing.emplace(slot, record);
      continue;
    }
    if (auto released = unregister_chord(*chord); !released) {
      attempt.errors[slot].push_back(released.error());
      issues.push_back(issue("unregister", slot, released.error()));
    }
  }

  // Register the new ones, stopping at the first that does not hold.
  for (const std::string& slot : keys.global_slots) {
    const auto chord = chord_of(attempt.new_map, slot);
    if (!chord) continue;
    if (auto registered = register_chord(*chord, action_of(slot)); !registered) {
      if (attempt.still_failing.contains(slot)) continue;
      attempt.errors[slot].push_back(registered.error());
      issues.push_back(issue("registration", slot, registered.error()));
      break;
    }
    // Ours again: from here on it is confirmed, rolled back and recorded like any other slot.
    attempt.still_failing.erase(slot);
    const auto confirmed = is_registered(*chord);
    if (!confirmed || !*confirmed) {
      const std::string text =
          confirmed ? "Shortcut registration was not active after registration" : confirmed.error();
      attempt.errors[slot].push_back(text);
      issues.push_back(issue("registration-query", slot, text));
      // It may well hold the chord; the rollback must release it either way.
      if (!confirmed) attempt.newly_registered[slot] = *chord;
      break;
    }
    attempt.newly_registered[slot] = *chord;
  }
  if (!issues.empty()) {
    roll_back(attempt, issues);
    return state_.snapshot(issues, false);
  }

  if (auto written = store_.set(kHotkeysKey, nlohmann::json(to_json(attempt.new_map))); !written) {
    issues.push_back(issue("store", std::nullopt, written.error()));
    for (const std::string& slot : keys.global_slots) attempt.errors[slot].emplace_back("Store write failed");
    roll_back(attempt, issues);
    return state_.snapshot(issues, false);
  }

  state_.set_persisted(attempt.new_map);
  for (const std::string& slot : keys.global_slots) {
    if (const auto kept = attempt.still_failing.find(slot); kept != attempt.still_failing.end()) {
      Registration record = kept->second;
      record.suspended = false;  // the apply asked for it again: refused, not withheld
      state_.set_registration(slot, std::move(record));
      continue;
    }
    const auto chord = chord_of(attempt.new_map, slot);
    const auto confirmed = attempt.newly_registered.find(slot);
    state_.set_registration(
        slot, Registration{chord, chord,
                           confirmed == attempt.newly_registered.end() ? std::nullopt
                                                                       : std::optional<std::string>(confirmed->second),
                           false, std::nullopt});
  }
  return state_.snapshot({}, true);
}

void HotkeyService::roll_back(Attempt& attempt, std::vector<HotkeyIssue>& issues) {
  const auto& globals = manifest().global_slots;
  const auto fail = [&](const std::string& slot, const char* kind, std::string text) {
    attempt.errors[slot].push_back(text);
    issues.push_back(issue(kind, slot, std::move(text)));
  };
  for (const std::string& slot : globals) {
    const auto it = attempt.newly_registered.find(slot);
    if (it == attempt.newly_registered.end()) continue;
    if (auto released = unregister_chord(it->second); !released)
      fail(slot, "rollback-unregister", "Rollback unregister failed: " + released.error());
  }
  for (const std::string& slot : globals) {
    const auto chord = chord_of(attempt.old_map, slot);
    // Not registered before the apply, and the apply did not take it: nothing to give back.
    if (!chord || attempt.still_failing.contains(slot)) continue;
    if (auto registered = register_chord(*chord, action_of(slot)); !registered)
      fail(slot, "rollback-registration", "Rollback registration failed: " + registered.error());
    if (auto confirmed = is_registered(*chord); !confirmed)
      fail(slot, "rollback-registration-query", "Rollback registration query failed: " + confirmed.error());
  }
  for (const std::string& slot : globals) {
    if (const auto kept = attempt.still_failing.find(slot); kept != attempt.still_failing.end()) {
      Registration record = kept->second;
      std::vector<std::string> messages;
      if (record.error) messages.push_back(*record.error);
      messages.insert(messages.end(), attempt.errors[slot].begin(), attempt.errors[slot].end());
      record.suspended = false;
      record.error = joined_or_null(messages);
      state_.set_registration(slot, std::move(record));
      continue;
    }
    const auto candidate = chord_of(attempt.old_map, slot);
    std::optional<std::string> registered;
    if (candidate) {
      const auto confirmed = is_registered(*candidate);
      if (!confirmed) fail(slot, "rollback-candidate-query", "Rollback candidate query failed: " + confirmed.error());
      // Unknown counts as registered, so the page never offers a chord that may still be held.
      if (!confirmed || *confirmed) registered = candidate;
    }
    state_.set_registration(slot, Registration{chord_of(attempt.new_map, slot), candidate, registered, false,
                                               joined_or_null(attempt.errors[slot])});
  }
}

OrderedJson HotkeyService::run_suspend() {
  const HotkeyMap persisted = state_.persisted();
  std::vector<HotkeyIssue> issues;
  for (const std::string& slot : manifest().global_slots) {
    const auto chord = chord_of(persisted, slot);
    if (!chord) continue;
    std::vector<std::string> problems;
    const auto before = is_registered(*chord);
    if (!before) problems.push_back("Registration query failed: " + before.error());
    if (!before || *before) {
      if (auto released = unregister_chord(*chord); !released)
        problems.push_back("Unregister failed: " + released.error());
    }
    const auto after = is_registered(*chord);
    if (!after)
      problems.push_back("Registration state uncertain: " + after.error());
    else if (*after)
      problems.emplace_back("Shortcut remained registered after suspend");
    for (const std::string& problem : problems) issues.push_back(issue("unregister", slot, problem));
    const bool released = after && !*after;
    state_.set_registration(
        slot, Registration{chord, chord, released ? std::nullopt : chord, released, joined_or_null(problems)});
  }
  // The user is recording a shortcut: Ctrl+Shift+Q is a chord to refuse as Quit's, not a reason
  // to end the pad. A quit chord that was never ours (another program holds it) stays alone.
  if (const auto held = is_registered(quit_chord()); held && *held && unregister_chord(quit_chord()))
    quit_withheld_ = true;
  return state_.snapshot(issues, std::nullopt);
}

OrderedJson HotkeyService::run_resume() {
  const HotkeyMap persisted = state_.persisted();
  std::vector<HotkeyIssue> issues;
  for (const std::string& slot : manifest().global_slots) {
    const auto chord = chord_of(persisted, slot);
    if (!chord) continue;
    std::vector<std::string> messages;
    const auto before = is_registered(*chord);
    if (!before)
      messages.push_back("Registration query failed: " + before.error());
    else if (*before) {
      if (auto released = unregister_chord(*chord); !released)
        messages.push_back("Unregister failed: " + released.error());
    }
    if (auto registered = register_chord(*chord, action_of(slot)); !registered)
      messages.push_back("Registration failed: " + registered.error());
    const auto after = is_registered(*chord);
    if (!after) messages.push_back("Registration state uncertain: " + after.error());
    const bool confirmed = after && *after;
    if (messages.empty() && !confirmed) messages.emplace_back("Shortcut registration was not active after resume");
    if (!messages.empty()) issues.push_back(issue("registration", slot, join(messages)));
    state_.set_registration(
        slot, Registration{chord, chord, confirmed ? chord : std::nullopt, !confirmed, joined_or_null(messages)});
  }
  // Kept as withheld when it cannot come back, so the next resume tries again.
  if (quit_withheld_ && register_quit()) quit_withheld_ = false;
  return state_.snapshot(issues, std::nullopt);
}

}  // namespace zest::hotkeys
