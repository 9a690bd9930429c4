#pragma once
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "app/autostart.hpp"
#include "app/crash_budget.hpp"
#include "app/dispatcher.hpp"
#include "app/event_queue.hpp"
#include "app/pad.hpp"
#include "app/pending_actions.hpp"
#include "app/window_size.hpp"
#include "app/worker_pool.hpp"
#include "bridge/command_table.hpp"
#include "cloud/credentials.hpp"
#include "cloud/http_client.hpp"
#include "cloud/snippet_sync.hpp"
#include "cloud/zest_api.hpp"
#include "hotkeys/hotkey_service.hpp"
#include "platform/host.hpp"
#include "store/store.hpp"

namespace zest::app {

// The native core's life: start-up in order, the shared state every command reaches, and
// what the host reports while the event loop runs.
class App {
 public:
  // Process start: the first "--action" of the command line becomes the first pending action;
  // "--hidden" keeps the window off the screen until it is asked for.
  App(platform::Host& host, std::span<const std::string> args);
  ~App();

  // Everything between the host being ready and the page loading. An error is the text of a
  // start-up failure; the caller reports it and ends the process.
  std::expected<void, std::string> setup();

  // The command line of a later launch, handed over by the single-instance service.
  void second_launch(std::span<const std::string> args);

  // Tray "Quit", the quit hotkey, or a termination signal.
  void quit();
  // The event loop has ended.
  void exited();

  const std::filesystem::path& data_folder() const { return data_folder_; }

 private:
  std::expected<void, std::string> host_operation(const platform::Json& operation);
  void persist_size();
  bool page_crashed();
  void hotkey_pressed(hotkeys::HotkeyAction action);
  std::expected<AutostartEntry, std::string> autostart_entry() const;
  bool starts_at_login() const;
  void toggle_start_at_login();

  platform::Host& host_;
  PendingActions pending_;
  EventQueue events_;
  WindowGeometryState geometry_{kDefaultWindowSize};
  std::filesystem::path data_folder_;
  std::unique_ptr<store::Store> store_;
  std::unique_ptr<Pad> pad_;
  std::unique_ptr<hotkeys::HotkeyState> hotkey_state_;
  std::unique_ptr<hotkeys::HotkeyService> hotkeys_;
  // Every cloud request goes through this one client; the page cancels them through the registry.
  cloud::HttpClient http_;
  cloud::CancellationRegistry cancellation_;
  std::unique_ptr<cloud::Credentials> credentials_;
  std::unique_ptr<cloud::SnippetSync> snippet_sync_;
  bridge::CommandTable commands_;
  std::mutex size_write_mutex_;
  CrashBudget crash_budget_;
  bool quitting_ = false;
  bool start_hidden_ = false;
  // Declared after everything a command touches, so queued commands finish while the store
  // still exists.
  WorkerPool workers_{2};
  Dispatcher dispatcher_{commands_, workers_, host_.main_thread()};
};

}  // namespace zest::app
