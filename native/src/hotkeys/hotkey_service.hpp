#pragma once
// The global hotkey service: owner of the persisted hotkey map, of the system-wide registrations
// of the global slots and the fixed quit chord, and of the answers to the four hotkey commands.
//
// Threads. Registration, unregistration and registration queries run on the main thread (the
// registrar is a main-thread object); the operations here run on worker threads and wait for
// those calls. One operation lock serializes the start-up registration and the commands. It is
// not tied to a thread, so set-up can take it on the main thread and hand it to the background
// registration: a command that arrives while start-up registration runs sees its results.
#include <atomic>
#include <condition_variable>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hotkeys/hotkey_map.hpp"
#include "platform/host.hpp"
#include "store/store.hpp"

namespace zest::hotkeys {

inline constexpr std::string_view kHotkeysKey = "hotkeys";
inline constexpr std::string_view kScriptSettingsKey = "scriptSettings";

class OperationLock {
 public:
  // Held until destroyed; may be moved to, and released on, another thread.
  class Ticket {
   public:
    Ticket(Ticket&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    Ticket& operator=(Ticket&&) = delete;
    ~Ticket() {
      if (lock_) lock_->release();
    }

   private:
    friend class OperationLock;
    explicit Ticket(OperationLock* lock) : lock_(lock) {}
    OperationLock* lock_;
  };

  Ticket acquire();

 private:
  void release();

  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
};

struct Registration {
  std::optional<std::string> requested;
  std::optional<std::string> persisted;
  std::optional<std::string> registered;
  bool suspended = false;
  std::optional<std::string> error;

  OrderedJson to_json() const;
  friend bool operator==(const Registration&, const Registration&) = default;
};

// The hotkey state shared by the service and anything else that needs the map in force.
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

  OperationLock& operation_lock() { return operation_lock_; }

  // `hotkeys`, `defaults`, `registrations`, `issues` (standing, then these), and `ok` when given.
  OrderedJson snapshot(const std::vector<HotkeyIssue>& operation_issues, std::optional<bool> ok) const;

 private:
  mutable std::mutex map_mutex_;
  HotkeyMap persisted_;
  mutable std::mutex registrations_mutex_;
  std::map<std::string, Registration> registrations_;
  mutable std::mutex issues_mutex_;
  std::vector<HotkeyIssue> standing_issues_;
  OperationLock operation_lock_;
};

// Set-up: reads "hotkeys", repairs it and writes it back when needed. A read failure is the
// error; a failed write is only reported (a "store" issue and the standard-error line).
std::expected<std::unique_ptr<HotkeyState>, std::string> load_hotkey_state(store::Store& store);

enum class HotkeyAction { toggle, transparent, pinned, quit };

class HotkeyService {
 public:
  using ActionHandler = std::function<void(HotkeyAction)>;

  // Constructed on the main thread: it installs the registrar's press handler.
  HotkeyService(HotkeyState& state, store::Store& store, platform::GlobalShortcutRegistrar& registrar,
                platform::MainThread& main_thread, ActionHandler on_action);
  ~HotkeyService();
  HotkeyService(const HotkeyService&) = delete;
  HotkeyService& operator=(const HotkeyService&) = delete;

  // Taken by set-up before it starts the background registration, so commands queue behind it.
  OperationLock::Ticket lock_for_startup();
  // The background registration of the global slots and the quit chord; releases the ticket.
  void register_at_startup(OperationLock::Ticket ticket);

  OrderedJson snapshot();
  // The error is a malformed argument (not an object of strings and nulls).
  std::expected<OrderedJson, std::string> apply(const nlohmann::json& hotkeys, bool check_script_bindings);
  OrderedJson suspend();
  OrderedJson resume();

  // The main loop is ending: calls waiting for the main thread give up, so workers can finish.
  void shutdown();

  HotkeyState& state() { return state_; }

 private:
  struct Gate;
  bool closing() const;
  template <class R>
  std::expected<R, std::string> on_main(std::function<std::expected<R, std::string>()> work);

  std::expected<void, std::string> register_chord(const std::string& chord, HotkeyAction action);
  std::expected<void, std::string> unregister_chord(const std::string& chord);
  std::expected<bool, std::string> is_registered(const std::string& chord);

  struct Attempt;
  void roll_back(Attempt& attempt, std::vector<HotkeyIssue>& issues);

  HotkeyState& state_;
  store::Store& store_;
  platform::GlobalShortcutRegistrar& registrar_;
  platform::MainThread& main_thread_;
  ActionHandler on_action_;
  std::shared_ptr<Gate> gate_;
  // Chord to action of every chord registered through this service; main thread only.
  std::map<std::string, HotkeyAction> bound_;
};

}  // namespace zest::hotkeys
