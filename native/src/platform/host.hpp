#pragma once
// The platform edge. The rest of the core talks to the desktop only through these interfaces,
// so a second host (another OS, or the fakes in tests) is a matter of implementing them.
// Every call is made on the host's main thread unless a comment says otherwise.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zest::platform {

using Json = nlohmann::json;

// What the size bookkeeping needs to know about the window at one moment. A query that failed
// is empty; the caller decides what a failure means.
struct WindowMetrics {
  std::optional<double> physical_width;
  std::optional<double> physical_height;
  std::optional<double> scale_factor;
  bool maximized = false;
  bool fullscreen = false;
  bool minimized = false;
  // The window covers the work area of its monitor, as a maximized or fullscreen one does.
  bool fills_work_area = false;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void unminimize() = 0;
  virtual void focus() = 0;
  virtual std::expected<bool, std::string> is_visible() const = 0;
  virtual std::expected<bool, std::string> is_focused() const = 0;
  virtual WindowMetrics metrics() const = 0;
  virtual void set_logical_size(std::uint32_t width, std::uint32_t height) = 0;
  // The page's own window operations, offered beside the command table.
  virtual void set_always_on_top(bool on_top) = 0;
  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  virtual void start_move_drag(int button, int screen_x, int screen_y) = 0;
  // edge is one of "n", "s", "e", "w", "ne", "nw", "se", "sw": a frameless window has no
  // borders of its own to grab, so the page draws thin edges that start the resize.
  virtual void start_resize_drag(std::string_view edge, int button, int screen_x, int screen_y) = 0;
};

// Events to the page. Delivery is the host's business; queuing until the page listens is
// app::EventQueue's.
class PageChannel {
 public:
  virtual ~PageChannel() = default;
  virtual void deliver(std::string_view event, const std::optional<Json>& payload) = 0;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual std::expected<void, std::string> set_text(const std::string& text) = 0;
};

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual std::expected<void, std::string> open(const std::string& url) = 0;
};

// A chord in the native canonical form, for example "shift+control+KeyK".
struct ShortcutRegistrationError {
  enum class Kind { taken, unsupported, failed };
  Kind kind;
  std::string message;
};

class GlobalShortcutRegistrar {
 public:
  virtual ~GlobalShortcutRegistrar() = default;
  using Handler = std::function<void(const std::string& chord)>;
  // The handler runs on the main thread whenever a registered chord is pressed.
  virtual void set_handler(Handler handler) = 0;
  virtual std::expected<void, ShortcutRegistrationError> register_chord(const std::string& chord) = 0;
  virtual std::expected<void, std::string> unregister_chord(const std::string& chord) = 0;
  virtual std::expected<bool, std::string> is_registered(const std::string& chord) const = 0;
};

// Hands work back to the main thread from any thread.
// The desktop's protected store for the one Zest Cloud API key (the Secret Service here). Its
// calls may block on the keyring, so they are made off the main thread, never on it.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The stored key; nullopt when none is stored.
  virtual std::expected<std::optional<std::string>, std::string> read() = 0;
  // Replaces any stored key.
  virtual std::expected<void, std::string> write(const std::string& secret) = 0;
  // Removing a key that is not there succeeds.
  virtual std::expected<void, std::string> erase() = 0;
};

class MainThread {
 public:
  virtual ~MainThread() = default;
  virtual void post(std::function<void()> work) = 0;
};

}  // namespace zest::platform

namespace zest::platform {

// How a command message came: JSON text, or a frame of bytes that carries large texts beside
// a small JSON header (bridge::parse_frame).
enum class MessageForm { text, frame };

// What the host reports to the core. Every callback runs on the main thread.
struct HostHandlers {
  // A command message from the page and the way to answer it (exactly once).
  std::function<void(std::string message, MessageForm form, std::function<void(std::string envelope)> respond)> command;
  // A window operation of the page's own (see app::App::host_operation for the list); the
  // error is the refusal the page receives.
  std::function<std::expected<void, std::string>(const Json& operation)> host_operation;
  std::function<void()> page_load_started;
  // The page's web process died; the host brings the page back (a recovery load) when this
  // answers true.
  std::function<bool()> page_crashed;
  std::function<void()> page_load_finished;
  std::function<void()> close_requested;
  std::function<void()> resized;
  // Maximized, fullscreen or minimized changed (the window metrics tell which).
  std::function<void()> window_state_changed;
  std::function<void(std::string_view item_id)> tray_item;
  // SIGTERM, SIGINT, SIGHUP (a session logout) and the like: leave as the tray's "Quit" would.
  std::function<void()> quit_requested;
};

struct TrayItem {
  std::string id;
  std::string label;
  // A check item shows `checked` until the core says otherwise (Host::set_tray_item_checked);
  // choosing it only reports the choice.
  bool checkable = false;
  bool checked = false;
};

class Host {
 public:
  virtual ~Host() = default;
  virtual Window& window() = 0;
  virtual PageChannel& page() = 0;
  virtual Clipboard& clipboard() = 0;
  virtual MainThread& main_thread() = 0;
  virtual UrlOpener& url_opener() = 0;
  virtual GlobalShortcutRegistrar& shortcuts() = 0;
  virtual CredentialStore& credentials() = 0;

  // The per-user data root (~/.local/share on Linux).
  virtual std::expected<std::filesystem::path, std::string> user_data_root() const = 0;
  // The per-user configuration root (~/.config on Linux), where the login autostart lives.
  virtual std::expected<std::filesystem::path, std::string> user_config_root() const = 0;
  // The absolute path of the running executable.
  virtual std::expected<std::filesystem::path, std::string> executable_path() const = 0;
  virtual void set_handlers(HostHandlers handlers) = 0;
  virtual void make_background_transparent() = 0;
  virtual std::expected<void, std::string> create_tray(const std::string& tooltip,
                                                       const std::vector<TrayItem>& items) = 0;
  virtual void set_tray_item_checked(std::string_view id, bool checked) = 0;
  virtual void load_page() = 0;
  // Asks the page to finish the saves it has pending and calls `done` on the main thread once
  // it has, or when `limit` has passed, or at once when there is no page to ask; exactly once.
  virtual void settle_page(std::chrono::milliseconds limit, std::function<void()> done) = 0;
  // Ends the event loop; run() then returns.
  virtual void quit() = 0;
};

}  // namespace zest::platform
