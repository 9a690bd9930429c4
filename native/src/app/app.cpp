#include "app/app.hpp"

#include <iostream>
#include <optional>

#include "app/data_folder.hpp"
#include "app/window_operations.hpp"
#include "bridge/commands.hpp"
#include "reset/local_reset.hpp"

namespace zest::app {

namespace {
constexpr const char* kDatabaseFile = "zest.db";
constexpr const char* kWindowSizeKey = "windowSize";
constexpr const char* kStartAtLoginItem = "autostart";
// How long quitting waits for the page to finish its saves; a hung page must not keep a
// session logout waiting.
constexpr std::chrono::milliseconds kQuitSettleLimit{2000};
// The build's service, or the one a test or a self-hoster names; the origin policy checks either
// on every request, so a bad value fails loudly as a configuration error instead of falling back.
std::string cloud_origin() {
  const char* chosen = process_environment("ZEST_CLOUD_ORIGIN");
  return chosen != nullptr && *chosen != '\0' ? chosen : ZEST_CLOUD_ORIGIN;
}
}  // namespace

App::App(platform::Host& host, std::span<const std::string> args) : host_(host), events_(host.page()) {
  if (const auto action = requested_action(args)) pending_.queue_unless_ready(*action);
  start_hidden_ = has_flag(args, "--hidden");
}

// The event loop is over, so nothing will run what hotkey operations posted to it; they give up
// first. Then the workers finish what the page sent last (a save just before quitting lands)
// while everything their tasks reach (the dispatcher, the commands, the store) still exists.
App::~App() {
  if (hotkeys_) hotkeys_->shutdown();
  workers_.stop();
}

std::expected<void, std::string> App::setup() {
  // Data folder.
  auto folder = resolve_data_folder(host_.user_data_root());
  if (!folder) return std::unexpected(folder.error());
  if (auto created = create_data_folder(*folder); !created) return std::unexpected(created.error());
  data_folder_ = *folder;

  // Database, brought to the current schema.
  auto store = store::Store::open(data_folder_ / kDatabaseFile);
  if (!store) return std::unexpected(store.error());
  store_ = std::move(*store);

  // Hotkey map, repaired. Only a read failure stops start-up; a failed write-back is reported
  // in the hotkey state and on standard error.
  auto hotkey_state = hotkeys::load_hotkey_state(*store_);
  if (!hotkey_state) return std::unexpected(hotkey_state.error());
  hotkey_state_ = std::move(*hotkey_state);
  hotkeys_ = std::make_unique<hotkeys::HotkeyService>(*hotkey_state_, *store_, host_.shortcuts(), host_.main_thread(),
                                                      [this](hotkeys::HotkeyAction action) { hotkey_pressed(action); });

  // Window size.
  auto stored_size = store_->get(kWindowSizeKey);
  if (!stored_size) return std::unexpected(stored_size.error());
  const WindowSize size = startup_window_size(*stored_size);
  geometry_.set(size);
  host_.window().set_logical_size(size.width, size.height);
  pad_ = std::make_unique<Pad>(host_.window(), events_, pending_, geometry_, [this] { persist_size(); });
  if (start_hidden_) pad_->start_hidden();

  bridge::add_workspace_commands(commands_, *store_);
  bridge::add_window_commands(commands_, [this] { pad_->hide(); }, host_.clipboard());
  bridge::add_hotkey_commands(commands_, *hotkeys_);
  bridge::add_script_commands(commands_, *store_, *hotkeys_);
  // Appends run on workers; events reach the page only from the main thread.
  bridge::add_debug_commands(commands_, {.store = *store_, .announce = [this](const bridge::OrderedJson& event) {
                                           host_.main_thread().post([this, payload = platform::Json(event)]() mutable {
                                             events_.emit("debug-network-event", std::move(payload));
                                           });
                                         }});

  if constexpr (ZEST_ENABLE_CLOUD) {
    const std::string origin = cloud_origin();
    credentials_ = std::make_unique<cloud::Credentials>(*store_, host_.credentials(), ZEST_API_KEY_PREFIX);
    snippet_sync_ =
        std::make_unique<cloud::SnippetSync>(*store_, http_, origin, [this] { return credentials_->read_key(); });
    bridge::add_cloud_commands(commands_, {.store = *store_,
                                           .http = http_,
                                           .cancellation = cancellation_,
                                           .credentials = *credentials_,
                                           .snippets = *snippet_sync_,
                                           .origin = origin,
                                           .opener = host_.url_opener()});
    bridge::add_live_send_commands(
        commands_, {.http = http_, .origin = origin, .read_key = [this] { return credentials_->read_key(); }});
  }

  bridge::add_reset_commands(commands_, {.store = *store_,
                                         .hotkeys = *hotkeys_,
                                         .keyring = host_.credentials(),
                                         .credential_gate = credentials_ ? &credentials_->gate() : nullptr,
                                         .snippet_gate = snippet_sync_ ? &snippet_sync_->gate() : nullptr});

  // Global hotkeys, in the background on the hotkey service's own thread: queued here, before
  // the page can ask for a snapshot, and waiting for the main loop that set-up must not block.
  hotkeys_->register_at_startup();

  host_.make_background_transparent();
  host_.set_handlers({
      .command =
          [this](const std::string& message, platform::MessageForm form, std::function<void(std::string)> respond) {
            dispatcher_.dispatch(message, form, std::move(respond));
          },
      .host_operation = [this](const platform::Json& op) { return host_operation(op); },
      .page_load_started = [this] { events_.page_unloaded(); },
      .page_crashed = [this] { return page_crashed(); },
      .page_load_finished = [this] { pad_->page_loaded(); },
      .close_requested = [this] { pad_->close_requested(); },
      .resized = [this] { pad_->resized(); },
      .window_state_changed = [this] { pad_->state_changed(); },
      .tray_item =
          [this](std::string_view id) {
            if (id == "show")
              pad_->show();
            else if (id == kStartAtLoginItem)
              toggle_start_at_login();
            else if (id == "exit")
              quit();
          },
      .quit_requested = [this] { quit(); },
  });

  if (auto tray = host_.create_tray(
          "Zest",
          {{.id = "show", .label = "Show"},
           {.id = kStartAtLoginItem, .label = "Start at login", .checkable = true, .checked = starts_at_login()},
           {.id = "exit", .label = "Quit"}});
      !tray)
    return std::unexpected(tray.error());

  host_.load_page();
  return {};
}

void App::second_launch(std::span<const std::string> args) {
  if (!pad_) return;
  if (const auto action = second_launch_action(args)) pad_->request(*action);
}

// The pad leaves the screen at once; the process stays until the page has written what it
// had pending (typed text waits up to 400 ms for its save), or the limit has passed.
void App::quit() {
  if (quitting_) return;
  quitting_ = true;
  if (!pad_) {
    host_.quit();
    return;
  }
  pad_->save_size();
  pad_->hide();
  host_.settle_page(kQuitSettleLimit, [this] { host_.quit(); });
}

// A page that keeps killing its renderer would otherwise reload in a loop forever.
bool App::page_crashed() {
  switch (crash_budget_.crashed(CrashBudget::Clock::now())) {
    case CrashBudget::Decision::reload: return true;
    case CrashBudget::Decision::give_up:
      std::cerr << "zest: the pad's page crashed " << crash_budget_.limit()
                << " times within a minute; it is not reloaded again\n";
      return false;
    case CrashBudget::Decision::ignore: return false;
  }
  return false;
}

void App::exited() {
  if (pad_) pad_->save_size();
}

// Writes the size in force when the write runs, one write at a time, so the last write always
// holds the newest size whatever order the workers take them in.
void App::persist_size() {
  workers_.submit([this] {
    std::lock_guard lock(size_write_mutex_);
    if (auto written = store_->set(kWindowSizeKey, to_json(geometry_.get())); !written)
      std::cerr << "zest: could not persist window size: " << written.error() << '\n';
  });
}

void App::hotkey_pressed(hotkeys::HotkeyAction action) {
  switch (action) {
    case hotkeys::HotkeyAction::quit: quit(); return;
    case hotkeys::HotkeyAction::toggle:
      if (pad_) pad_->request(PadAction::toggle);
      return;
    case hotkeys::HotkeyAction::transparent:
      if (pad_) pad_->request(PadAction::transparent);
      return;
    case hotkeys::HotkeyAction::pinned:
      if (pad_) pad_->request(PadAction::pinned);
      return;
  }
}

std::expected<AutostartEntry, std::string> App::autostart_entry() const {
  auto config_root = host_.user_config_root();
  if (!config_root) return std::unexpected(config_root.error());
  auto program = host_.executable_path();
  if (!program) return std::unexpected(program.error());
  return AutostartEntry(*config_root, *program);
}

bool App::starts_at_login() const {
  const auto entry = autostart_entry();
  return entry && entry->state() == AutostartState::on;
}

// The entry decides both ways: what the item offers comes from the file as it is now, and what
// the item shows afterwards is read back from it, whatever the attempt did.
void App::toggle_start_at_login() {
  const auto changed = [this]() -> std::expected<void, std::string> {
    const auto entry = autostart_entry();
    if (!entry) return std::unexpected("Could not change start at login: " + entry.error());
    return entry->state() == AutostartState::on ? entry->switch_off() : entry->switch_on();
  }();
  if (!changed) {
    std::cerr << "zest: " << changed.error() << '\n';
    events_.emit("autostart-failed", platform::Json{{"message", changed.error()}});
  }
  host_.set_tray_item_checked(kStartAtLoginItem, starts_at_login());
}

std::expected<void, std::string> App::host_operation(const platform::Json& op) {
  return run_window_operation(op,
                              {host_.window(), [this] { events_.page_ready(); }, [this] { pad_->close_requested(); }});
}

}  // namespace zest::app
