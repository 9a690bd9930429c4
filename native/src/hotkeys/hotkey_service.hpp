#pragma once
// The global hotkey service: owner of the persisted hotkey map, of the system-wide registrations
// of the global slots and the fixed quit chord, and of the answers to the four hotkey commands.
//
// Threads. The operations (the start-up registration, the four commands and the saving of script
// settings, whose shortcuts must not be given a chord a slot is taking) run one at a time,
// in the order they were asked for, on the service's own thread (an OperationQueue); they
// answer through a callback on that thread. Registration, unregistration and registration
// queries run on the main thread (the registrar is a main-thread object), and an operation
// waits for them on the service's thread (through MainThreadCalls), never on a shared worker:
// a desktop that is slow to answer a grab holds up the hotkey operations behind it and nothing
// else. Set-up queues the start-up registration first, so a command that arrives while it runs
// sees its results. The map and the registration records live in HotkeyState.
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hotkeys/hotkey_map.hpp"
#include "hotkeys/hotkey_state.hpp"
#include "hotkeys/operation_queue.hpp"
#include "platform/host.hpp"
#include "platform/main_thread_calls.hpp"
#include "scripts/script_settings.hpp"
#include "store/store.hpp"

namespace zest::hotkeys {

inline constexpr std::string_view kScriptSettingsKey = scripts::kScriptSettingsKey;

// What is wrong with the shape of a map handed to apply (not an object of strings and nulls),
// or nullopt when nothing is.
std::optional<std::string> malformed_map(const nlohmann::json& hotkeys);

enum class HotkeyAction { toggle, transparent, pinned, quit };

class HotkeyService {
 public:
  using ActionHandler = std::function<void(HotkeyAction)>;
  using Done = std::function<void(OrderedJson snapshot)>;
  // The error is a malformed argument (not an object of strings and nulls).
  using ApplyDone = std::function<void(std::expected<OrderedJson, std::string> snapshot)>;
  // The error is the first shortcut issue's message or the store's.
  using SaveDone = std::function<void(std::expected<void, std::string> saved)>;

  // Constructed on the main thread: it installs the registrar's press handler.
  HotkeyService(HotkeyState& state, store::Store& store, platform::GlobalShortcutRegistrar& registrar,
                platform::MainThread& main_thread, ActionHandler on_action);
  // Gives up on the main thread, then finishes the operations already asked for.
  ~HotkeyService();
  HotkeyService(const HotkeyService&) = delete;
  HotkeyService& operator=(const HotkeyService&) = delete;

  // Queues the registration of the global slots and the quit chord. Set-up calls it before the
  // page can send a command, so every command queues behind it.
  void register_at_startup();

  // Each queues its operation; `done` runs on the service's thread with the answer.
  void snapshot(Done done);
  void apply(nlohmann::json hotkeys, bool check_script_bindings, ApplyDone done);
  void suspend(Done done);
  void resume(Done done);
  // Checks the shortcuts of the settings (as sent) against the map in force and stores them
  // normalized. Queued with the others, so an apply that takes a chord and a save that binds it
  // cannot both succeed.
  void save_script_settings(scripts::ScriptSettings sent, SaveDone done);

  // What an exclusive operation may do with the map, on the service's thread and only while it
  // runs.
  class Exclusive {
   public:
    HotkeyMap persisted() const { return service_.state_.persisted(); }
    // An apply without the script-binding check: the caller owns the script settings meanwhile.
    std::expected<OrderedJson, std::string> apply(const nlohmann::json& hotkeys) {
      return service_.run_apply(hotkeys, /*check_script_bindings=*/false);
    }

   private:
    friend class HotkeyService;
    explicit Exclusive(HotkeyService& service) : service_(service) {}
    HotkeyService& service_;
  };
  // Queues `work` as one operation: no other hotkey operation starts until it returns, so a
  // caller that must change the map together with other state (the local data reset) holds the
  // hotkey lock for all of it.
  void exclusive(std::function<void(Exclusive&)> work);

  // The main loop is ending: operations waiting for the main thread give up, so the service's
  // thread can finish.
  void shutdown();

  HotkeyState& state() { return state_; }

 private:
  std::expected<void, std::string> register_chord(const std::string& chord, HotkeyAction action);
  std::expected<void, std::string> unregister_chord(const std::string& chord);
  std::expected<bool, std::string> is_registered(const std::string& chord);

  // The operations themselves; on the service's thread only.
  void run_startup_registration();
  std::expected<OrderedJson, std::string> run_apply(const nlohmann::json& hotkeys, bool check_script_bindings);
  static std::string quit_chord();
  // Registers the quit chord; a refusal is only reported on standard error.
  bool register_quit();
  OrderedJson run_suspend();
  OrderedJson run_resume();

  struct Attempt;
  void roll_back(Attempt& attempt, std::vector<HotkeyIssue>& issues);

  HotkeyState& state_;
  store::Store& store_;
  platform::GlobalShortcutRegistrar& registrar_;
  ActionHandler on_action_;
  platform::MainThreadCalls main_calls_;
  // Chord to action of every chord registered through this service; main thread only.
  std::map<std::string, HotkeyAction> bound_;
  // The quit chord was released by a suspend and is ours to take back; operation queue only.
  bool quit_withheld_ = false;
  // Last, so it is joined before anything its operations use is gone.
  std::unique_ptr<OperationQueue> queue_;
};

}  // namespace zest::hotkeys
