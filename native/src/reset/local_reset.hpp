#pragma once
// Restoring this device to a first run: the app state, the stored API key and the network debug
// log go, and the default hotkey map takes over. Either all of it happens or, when a step fails,
// everything is put back from a snapshot taken before anything was touched.
//
// Locks, in this order: the credential gate and the snippet sync gate (a held gate is a refusal,
// never a wait), then the hotkey lock (an exclusive hotkey operation, waited for). They are held
// until the answer, so no key change, snippet sync or hotkey change interleaves with a reset.
#include <functional>
#include <string_view>

#include "cloud/credentials.hpp"
#include "hotkeys/hotkey_service.hpp"
#include "platform/host.hpp"
#include "store/store.hpp"

namespace zest::reset {

using OrderedJson = nlohmann::ordered_json;

inline constexpr std::string_view kCredentialBusy =
    "A Cloud credential operation is in progress; try again when it finishes";
inline constexpr std::string_view kSnippetSyncBusy = "Cloud snippet sync is in progress; try again when it finishes";

struct LocalData {
  store::Store& store;
  hotkeys::HotkeyService& hotkeys;
  platform::CredentialStore& keyring;
  // Null in a build without the cloud: no key change or snippet sync can run there.
  cloud::Gate* credential_gate = nullptr;
  cloud::Gate* snippet_gate = nullptr;
};

// The answer: {ok: true}; or {ok: false, error} when nothing was changed; or
// {ok: false, error, rollback: {store, runtime, finalStore}} when a step after the default map
// took over failed; or the default apply's own snapshot (ok false, with its issues) when the
// default map could not be applied. `done` runs once, on the hotkey service's thread, or at once
// on the calling thread for a refusal at a gate.
void reset_local_app_data(const LocalData& data, std::function<void(OrderedJson answer)> done);

// The steps from the snapshot on, for a caller that already holds the gates and the hotkey lock.
OrderedJson reset_while_held(store::Store& store, platform::CredentialStore& keyring,
                             hotkeys::HotkeyService::Exclusive& hotkeys);

}  // namespace zest::reset
