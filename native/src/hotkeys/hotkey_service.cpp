#include "hotkeys/hotkey_service.hpp"

#include <deque>
#include <exception>
#include <iostream>
#include <thread>
#include <utility>

#include "hotkeys/chord.hpp"
#include "hotkeys/keybindings.hpp"
#include "store/quote.hpp"

namespace zest::hotkeys {

namespace {

constexpr std::string_view kShuttingDown = "The application is shutting down";
// Longer than any chord the page can record; an invalid chord up to this length is given back
// whole, so the page can show it as typed.
constexpr std::size_t kLongestEchoedChord = 256;

std::optional<HotkeyAction> action_of(std::string_view slot) {
  if (slot == "toggle") return HotkeyAction::toggle;
  if (slot == "transparent") return HotkeyAction::transparent;
  if (slot == "pinned") return HotkeyAction::pinned;
  return std::nullopt;
}

std::optional<std::string> chord_of(const HotkeyMap& map, const std::string& slot) {
  const auto it = map.find(slot);
  return it == map.end() ? std::nullopt : it->second;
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

// ---- HotkeyState ---------------------------------------------------------------------------

OrderedJson Registration::to_json() const {
  const auto text = [](const std::optional<std::string>& value) {
    return value ? OrderedJson(*value) : OrderedJson(nullptr);
  };
  OrderedJson out = OrderedJson::object();
  out["requested"] = text(requested);
  out["persisted"] = text(persisted);
  out["registered"] = text(registered);
  out["active"] = registered.has_value();
  out["triggerDescription"] = nullptr;  // X11 grabs have no description beyond the chord
  out["suspended"] = suspended;
  out["error"] = text(error);
  return out;
}

HotkeyState::HotkeyState(HotkeyMap persisted, std::vector<HotkeyIssue> standing_issues)
    : persisted_(std::move(persisted)), standing_issues_(std::move(standing_issues)) {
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
  return it == registrations_.end() ? Registration{} : it->second;
}

void HotkeyState::set_registration(const std::string& slot, Registration record) {
  std::lock_guard lock(registrations_mutex_);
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

OrderedJson HotkeyState::snapshot(const std::vector<HotkeyIssue>& operation_issues, std::optional<bool> ok) const {
  OrderedJson out = OrderedJson::object();
  out["hotkeys"] = to_json(persisted());
  OrderedJson defaults = OrderedJson::object();
  for (const auto& [slot, chord] : manifest().defaults) defaults[slot] = chord;
  out["defaults"] = std::move(defaults);
  const auto records = registrations();
  OrderedJson registrations = OrderedJson::object();
  for (const std::string& slot : manifest().global_slots)
    if (const auto it = records.find(slot); it != records.end()) registrations[slot] = it->second.to_json();
  out["registrations"] = std::move(registrations);
  OrderedJson issues = OrderedJson::array();
  for (const HotkeyIssue& each : standing_issues()) issues.push_back(each.to_json());
  for (const HotkeyIssue& each : operation_issues) issues.push_back(each.to_json());
  out["issues"] = std::move(issues);
  if (ok) out["ok"] = *ok;
  return out;
}

std::expected<std::unique_ptr<HotkeyState>, std::string> load_hotkey_state(store::Store& store) {
  auto stored = store.get(kHotkeysKey);
  if (!stored) return std::unexpected(stored.error());
  RepairedMap repaired = repair_stored_map(*stored);
  if (repaired.must_write) {
    if (auto written = store.set(kHotkeysKey, nlohmann::json(to_json(repaired.map))); !written) {
      std::cerr << "zest: could not persist shortcuts: " << written.error() << '\n';
      repaired.issues.push_back(
          issue("store", std::nullopt, "Could not persist repaired shortcuts: " + written.error()));
    }
  }
  return std::make_unique<HotkeyState>(std::move(repaired.map), std::move(repaired.issues));
}

// ---- main-thread calls ---------------------------------------------------------------------

// Shared by the service and every call it has posted, so a call that runs after the service
// gave up (or after it is gone) touches nothing.
struct HotkeyService::Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool closed = false;
};

// One thread that runs the operations one after another, in the order they were queued. On
// destruction it finishes what was queued (with the gate closed that is quick: every call for
// the main thread gives up), so each operation still answers.
class HotkeyService::Queue {
 public:
  Queue() : thread_([this] { run(); }) {}
  ~Queue() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  void push(std::function<void()> operation) {
    {
      std::lock_guard lock(mutex_);
      operations_.push_back(std::move(operation));
    }
    wake_.notify_one();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> operation;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !operations_.empty(); });
        if (operations_.empty()) return;
        operation = std::move(operations_.front());
        operations_.pop_front();
      }
      // An operation that throws has not answered; its callback, dropped here, answers with a
      // refusal. Nothing is printed: standard error carries only the pad's four messages.
      try {
        operation();
      } catch (...) {
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> operations_;
  bool stopping_ = false;
  std::thread thread_;
};

template <class R>
std::expected<R, std::string> HotkeyService::on_main(std::function<std::expected<R, std::string>()> work) {
  struct Call {
    std::optional<std::expected<R, std::string>> result;
  };
  auto call = std::make_shared<Call>();
  std::shared_ptr<Gate> gate = gate_;
  {
    std::lock_guard lock(gate->mutex);
    if (gate->closed) return std::unexpected(std::string(kShuttingDown));
  }
  main_thread_.post([gate, call, work = std::move(work)] {
    {
      std::lock_guard lock(gate->mutex);
      if (gate->closed) return;
    }
    auto result = work();  // the service outlives an open gate: it closes it before it dies
    {
      std::lock_guard lock(gate->mutex);
      call->result = std::move(result);
    }
    gate->changed.notify_all();
  });
  std::unique_lock lock(gate->mutex);
  gate->changed.wait(lock, [&] { return call->result.has_value() || gate->closed; });
  if (!call->result) return std::unexpected(std::string(kShuttingDown));
  return std::move(*call->result);
}

bool HotkeyService::closing() const {
  std::lock_guard lock(gate_->mutex);
  return gate_->closed;
}

void HotkeyService::shutdown() {
  {
    std::lock_guard lock(gate_->mutex);
    gate_->closed = true;
  }
  gate_->changed.notify_all();
}

std::expected<void, std::string> HotkeyService::register_chord(const std::string& chord, HotkeyAction action) {
  auto done = on_main<bool>([this, chord, action]() -> std::expected<bool, std::string> {
    auto registered = registrar_.register_chord(chord);
    if (!registered) return std::unexpected(registered.error().message);
    bound_[chord] = action;
    return true;
  });
  if (!done) return std::unexpected(done.error());
  return {};
}

std::expected<void, std::string> HotkeyService::unregister_chord(const std::string& chord) {
  auto done = on_main<bool>([this, chord]() -> std::expected<bool, std::string> {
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
  return on_main<bool>([this, chord] { return registrar_.is_registered(chord); });
}

// ---- the service ---------------------------------------------------------------------------

HotkeyService::HotkeyService(HotkeyState& state, store::Store& store, platform::GlobalShortcutRegistrar& registrar,
                             platform::MainThread& main_thread, ActionHandler on_action)
    : state_(state),
      store_(store),
      registrar_(registrar),
      main_thread_(main_thread),
      on_action_(std::move(on_action)),
      gate_(std::make_shared<Gate>()),
      queue_(std::make_unique<Queue>()) {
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

void HotkeyService::run_startup_registration() {
  const HotkeyMap persisted = state_.persisted();
  for (const std::string& slot : manifest().global_slots) {
    const auto chord = chord_of(persisted, slot);
    if (!chord) continue;
    std::vector<std::string> messages;
    if (auto registered = register_chord(*chord, *action_of(slot)); !registered) messages.push_back(registered.error());
    const auto confirmed = is_registered(*chord);
    if (!confirmed) messages.push_back("Registration state uncertain: " + confirmed.error());

    std::vector<std::string> errors;
    if (auto standing = slot_messages(state_.standing_issues(), slot)) errors.push_back(*standing);
    errors.insert(errors.end(), messages.begin(), messages.end());
    if (!messages.empty()) state_.add_standing_issue(issue("registration", slot, join(messages)));
    state_.set_registration(slot, Registration{chord, chord, confirmed && *confirmed ? chord : std::nullopt, false,
                                               joined_or_null(errors)});
  }

  const std::string quit = to_native_string(manifest().fixed_hotkey("quit").chord);
  if (auto registered = register_chord(quit, HotkeyAction::quit); !registered && !closing())
    std::cerr << "zest: quit hotkey unavailable: " << registered.error() << '\n';
}

// What one apply tried, for the rollback and the registration records.
struct HotkeyService::Attempt {
  HotkeyMap old_map;
  HotkeyMap new_map;
  std::map<std::string, std::string> newly_registered;     // slot to chord
  std::map<std::string, std::vector<std::string>> errors;  // slot to messages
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
    auto settings = store_.get(kScriptSettingsKey);
    if (!settings) return state_.snapshot({issue("store", std::nullopt, settings.error())}, false);
    // Only clashes with a slot concern the map; a broken binding is the script settings' matter.
    for (const HotkeyIssue& found : script_binding_issues(attempt.new_map, script_bindings(*settings))) {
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
    if (auto registered = register_chord(*chord, *action_of(slot)); !registered) {
      attempt.errors[slot].push_back(registered.error());
      issues.push_back(issue("registration", slot, registered.error()));
      break;
    }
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
    for (const std::string& slot : keys.global_slots) attempt.errors[slot].push_back("Store write failed");
    roll_back(attempt, issues);
    return state_.snapshot(issues, false);
  }

  state_.set_persisted(attempt.new_map);
  for (const std::string& slot : keys.global_slots) {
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
    if (!chord) continue;
    if (auto registered = register_chord(*chord, *action_of(slot)); !registered)
      fail(slot, "rollback-registration", "Rollback registration failed: " + registered.error());
    if (auto confirmed = is_registered(*chord); !confirmed)
      fail(slot, "rollback-registration-query", "Rollback registration query failed: " + confirmed.error());
  }
  for (const std::string& slot : globals) {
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
      problems.push_back("Shortcut remained registered after suspend");
    for (const std::string& problem : problems) issues.push_back(issue("unregister", slot, problem));
    const bool released = after && !*after;
    state_.set_registration(
        slot, Registration{chord, chord, released ? std::nullopt : chord, released, joined_or_null(problems)});
  }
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
    if (auto registered = register_chord(*chord, *action_of(slot)); !registered)
      messages.push_back("Registration failed: " + registered.error());
    const auto after = is_registered(*chord);
    if (!after) messages.push_back("Registration state uncertain: " + after.error());
    const bool confirmed = after && *after;
    if (messages.empty() && !confirmed) messages.push_back("Shortcut registration was not active after resume");
    if (!messages.empty()) issues.push_back(issue("registration", slot, join(messages)));
    state_.set_registration(
        slot, Registration{chord, chord, confirmed ? chord : std::nullopt, !confirmed, joined_or_null(messages)});
  }
  return state_.snapshot(issues, std::nullopt);
}

}  // namespace zest::hotkeys
