#include "reset/local_reset.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "network_debug/event_store.hpp"

namespace zest::reset {
namespace {

using Json = nlohmann::json;

OrderedJson refusal(std::string error) {
  return OrderedJson{{"ok", false}, {"error", std::move(error)}};
}

bool applied(const std::expected<OrderedJson, std::string>& snapshot) {
  if (!snapshot) return false;
  const auto ok = snapshot->find("ok");
  return ok != snapshot->end() && ok->is_boolean() && ok->get<bool>();
}

// What was there before the reset touched anything.
struct Snapshot {
  Json state;
  std::optional<std::string> key;
  hotkeys::HotkeyMap map;
};

class Reset {
 public:
  Reset(store::Store& store, platform::CredentialStore& keyring, hotkeys::HotkeyService::Exclusive& hotkeys)
      : store_(store), keyring_(keyring), hotkeys_(hotkeys) {}

  OrderedJson run() {
    auto state = store_.read_all();
    if (!state) return refusal(std::move(state.error()));
    auto key = keyring_.read();
    if (!key) return refusal(std::move(key.error()));
    const Snapshot before{std::move(*state), std::move(*key), hotkeys_.persisted()};

    const Json defaults = Json(hotkeys::to_json(hotkeys::default_map()));
    auto applied_defaults = hotkeys_.apply(defaults);
    // The service has already rolled its own apply back; the store and the keyring are untouched.
    if (!applied_defaults) return refusal(std::move(applied_defaults.error()));
    if (!applied(applied_defaults)) return std::move(*applied_defaults);

    if (auto replaced = store_.replace_all(Json{{std::string(hotkeys::kHotkeysKey), defaults}}); !replaced)
      return roll_back(before, std::move(replaced.error()));
    if (auto erased = keyring_.erase(); !erased) return roll_back(before, std::move(erased.error()));
    auto cleared =
        store_.with_connection([](store::Connection& connection) { return network_debug::clear_events(connection); });
    if (!cleared) return roll_back(before, std::move(cleared.error()));
    return OrderedJson{{"ok", true}};
  }

 private:
  OrderedJson roll_back(const Snapshot& before, std::string error) {
    // The key counts with the first restore: both are the data the user would lose.
    const bool store_restored = store_.replace_all(before.state).has_value() && restore_key(before);
    const bool runtime_restored = applied(hotkeys_.apply(Json(hotkeys::to_json(before.map))));
    // The apply above wrote "hotkeys" again, in whatever form it normalizes to.
    const bool final_restored = store_.replace_all(before.state).has_value();
    return OrderedJson{
        {"ok", false},
        {"error", std::move(error)},
        {"rollback", {{"store", store_restored}, {"runtime", runtime_restored}, {"finalStore", final_restored}}}};
  }

  bool restore_key(const Snapshot& before) {
    // Nothing was stored: the reset only ever removes, so there is nothing to take back.
    if (!before.key) return true;
    return keyring_.write(*before.key).has_value();
  }

  store::Store& store_;
  platform::CredentialStore& keyring_;
  hotkeys::HotkeyService::Exclusive& hotkeys_;
};

}  // namespace

OrderedJson reset_while_held(store::Store& store, platform::CredentialStore& keyring,
                             hotkeys::HotkeyService::Exclusive& hotkeys) {
  return Reset(store, keyring, hotkeys).run();
}

void reset_local_app_data(const LocalData& data, std::function<void(OrderedJson answer)> done) {
  // The queue keeps operations as copyable functions; the holds travel in a shared box and are
  // given back before the answer leaves, whatever copies of the operation the queue still keeps.
  struct Holds {
    std::optional<cloud::Gate::Hold> credential;
    std::optional<cloud::Gate::Hold> snippet;
  };
  auto holds = std::make_shared<Holds>();
  if (data.credential_gate != nullptr) {
    auto hold = data.credential_gate->take();
    if (!hold) return done(refusal(std::string(kCredentialBusy)));
    holds->credential.emplace(std::move(*hold));
  }
  if (data.snippet_gate != nullptr) {
    auto hold = data.snippet_gate->take();
    if (!hold) return done(refusal(std::string(kSnippetSyncBusy)));
    holds->snippet.emplace(std::move(*hold));
  }

  data.hotkeys.exclusive([&store = data.store, &keyring = data.keyring, holds = std::move(holds),
                          done = std::move(done)](hotkeys::HotkeyService::Exclusive& hotkeys) {
    OrderedJson answer = reset_while_held(store, keyring, hotkeys);
    holds->credential.reset();
    holds->snippet.reset();
    done(std::move(answer));
  });
}

}  // namespace zest::reset
