#include "app/app.hpp"

#include "app/data_folder.hpp"
#include "bridge/commands.hpp"

namespace zest::app {

namespace {
constexpr const char* kDatabaseFile = "zest.db";
constexpr const char* kWindowSizeKey = "windowSize";
}  // namespace

App::App(platform::Host& host, std::span<const std::string> args)
    : host_(host), events_(host.page()) {
  if (const auto action = requested_action(args)) pending_.queue_unless_ready(*action);
}

// The event loop is over, so nothing will run what hotkey operations posted to it; they give up
// before the workers are joined.
App::~App() {
  if (hotkeys_) hotkeys_->shutdown();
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
  pad_ = std::make_unique<Pad>(host_.window(), events_, pending_, geometry_,
                               [this](WindowSize s) { return store_->set(kWindowSizeKey, to_json(s)); });

  bridge::add_workspace_commands(commands_, *store_);
  bridge::add_window_commands(commands_, [this] { pad_->hide(); }, host_.clipboard());
  bridge::add_hotkey_commands(commands_, *hotkeys_);

  // The shared HTTP client joins here with the cloud client.

  // Global hotkeys, in the background on the hotkey service's own thread: queued here, before
  // the page can ask for a snapshot, and waiting for the main loop that set-up must not block.
  hotkeys_->register_at_startup();

  host_.make_background_transparent();
  host_.set_handlers({
      .command =
          [this](std::string message, platform::MessageForm form, std::function<void(std::string)> respond) {
            dispatcher_.dispatch(message, form, std::move(respond));
          },
      .host_operation = [this](const platform::Json& op) { host_operation(op); },
      .page_load_started = [this] { events_.page_unloaded(); },
      .page_load_finished = [this] { pad_->page_loaded(); },
      .close_requested = [this] { pad_->close_requested(); },
      .resized = [this] { pad_->resized(); },
      .tray_item =
          [this](std::string_view id) {
            if (id == "show") pad_->show();
            else if (id == "exit") quit();
          },
      .quit_requested = [this] { quit(); },
  });

  if (auto tray = host_.create_tray("Zest", {{"show", "Show"}, {"exit", "Quit"}}); !tray)
    return std::unexpected(tray.error());

  host_.load_page();
  return {};
}

void App::second_launch(std::span<const std::string> args) {
  if (!pad_) return;
  if (const auto action = second_launch_action(args)) pad_->request(*action);
}

void App::quit() {
  if (pad_) pad_->save_size();
  host_.quit();
}

void App::exited() {
  if (pad_) pad_->save_size();
}

void App::hotkey_pressed(hotkeys::HotkeyAction action) {
  switch (action) {
    case hotkeys::HotkeyAction::quit: quit(); return;
    case hotkeys::HotkeyAction::toggle: if (pad_) pad_->request(PadAction::toggle); return;
    case hotkeys::HotkeyAction::transparent: if (pad_) pad_->request(PadAction::transparent); return;
    case hotkeys::HotkeyAction::pinned: if (pad_) pad_->request(PadAction::pinned); return;
  }
}

void App::host_operation(const platform::Json& op) {
  if (!op.is_object() || !op.contains("op") || !op["op"].is_string()) return;
  const std::string name = op["op"].get<std::string>();
  // Screen positions and buttons; anything else reads as 0 (a float beyond int would be UB).
  const auto integer = [&op](const char* key) {
    const auto it = op.find(key);
    if (it == op.end() || !it->is_number()) return 0;
    const double value = it->get<double>();
    return value >= -1e9 && value <= 1e9 ? static_cast<int>(value) : 0;
  };
  platform::Window& window = host_.window();
  if (name == "ready") {
    events_.page_ready();
  } else if (name == "setAlwaysOnTop") {
    if (const auto value = op.find("value"); value != op.end() && value->is_boolean())
      window.set_always_on_top(value->get<bool>());
  } else if (name == "minimize") {
    window.minimize();
  } else if (name == "toggleMaximize") {
    window.toggle_maximize();
  } else if (name == "close") {
    pad_->close_requested();
  } else if (name == "startDrag") {
    window.start_move_drag(integer("button"), integer("screenX"), integer("screenY"));
  } else if (name == "startResize") {
    const auto edge = op.find("edge");
    if (edge != op.end() && edge->is_string())
      window.start_resize_drag(edge->get<std::string>(), integer("button"), integer("screenX"), integer("screenY"));
  }
}

}  // namespace zest::app
