#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "bridge/command_table.hpp"
#include "platform/host.hpp"
#include "store/store.hpp"

namespace zest::hotkeys {
class HotkeyService;
}

namespace zest::cloud {
class HttpClient;
class CancellationRegistry;
class Credentials;
class SnippetSync;
}  // namespace zest::cloud

namespace zest::reset {
struct LocalData;
}

namespace zest::bridge {

// get_workspace, set_workspace, get_notes, set_notes.
void add_workspace_commands(CommandTable& table, store::Store& store);

// hide_pad and copy_text.
void add_window_commands(CommandTable& table, std::function<void()> hide_pad, platform::Clipboard& clipboard);

// get_hotkey_snapshot, apply_hotkey_map, suspend_global_hotkeys, resume_global_hotkeys. They
// queue on the hotkey service and answer when their turn has run.
void add_hotkey_commands(CommandTable& table, hotkeys::HotkeyService& service);

// get_custom_scripts, set_custom_scripts, get_script_settings, set_script_settings. Saving
// script settings queues on the hotkey service, whose map the shortcuts are checked against.
void add_script_commands(CommandTable& table, store::Store& store, hotkeys::HotkeyService& service);

// What the cloud commands share: one HTTP client, one cancellation registry, the key, and the
// service's origin as this build (or ZEST_CLOUD_ORIGIN) sets it; update pages may open only on
// the origin's domain.
struct CloudContext {
  store::Store& store;
  const cloud::HttpClient& http;
  cloud::CancellationRegistry& cancellation;
  cloud::Credentials& credentials;
  cloud::SnippetSync& snippets;
  std::string origin;
  platform::UrlOpener& opener;
};

// get_cloud_credential_status, set_api_key, clear_api_key, zest_get_identity,
// zest_get_app_compatibility, open_update_url, fetch_snippets, get_cached_snippets,
// get_sync_status, zest_get_preferences, zest_put_preferences, zest_cancel_cloud_request,
// get_preference_sync_store, set_preference_sync_store. The network ones run on workers; none holds
// the store's lock while it waits on the network.
void add_cloud_commands(CommandTable& table, CloudContext cloud);

// What the Live Send commands need: the cloud's HTTP client and origin, and a reader of the
// stored key (nullopt when none is stored, an error when it cannot be read).
struct LiveSendContext {
  const cloud::HttpClient& http;
  std::string origin;
  std::function<std::expected<std::optional<std::string>, std::string>()> read_key;
};

// zest_get_profile, zest_get_directory, zest_create_contact_request, zest_accept_contact_request,
// zest_decline_contact_request, zest_cancel_contact_request, zest_remove_contact,
// zest_issue_realtime_ticket, zest_fetch_avatar. All run on workers and fail with the cloud
// error object {status, code, message}.
void add_live_send_commands(CommandTable& table, LiveSendContext live_send);

// What the network debug log's commands need: the store, and where each stored event goes on its
// way to the page as "debug-network-event" (called on the worker, after the store's lock is
// released; a throw is ignored). `clock` answers milliseconds since 1970; empty means the
// system clock.
struct DebugContext {
  store::Store& store;
  std::function<void(const OrderedJson& event)> announce;
  std::function<std::int64_t()> clock;
};

// append_debug_network_event, list_debug_network_events, clear_debug_network_events. All run
// on workers and reject with a message string.
void add_debug_commands(CommandTable& table, DebugContext debug);

// reset_local_app_data: answers the reset's outcome, never a rejection; it waits for the hotkey
// operations before it, on the hotkey service's thread, and holds no worker meanwhile.
void add_reset_commands(CommandTable& table, const reset::LocalData& data);

}  // namespace zest::bridge
