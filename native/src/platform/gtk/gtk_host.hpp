#pragma once
// The Linux host: GTK 3, WebKitGTK 4.1, Ayatana AppIndicator and X11. Nothing outside
// platform/gtk includes a GTK, WebKit or X11 header.
//
// One object implements the Host interfaces (gtk_host.cpp); each of its roles lives in a file
// of its own: the window (host_window), the web view and the page's channels (page_view), the
// zest:// scheme (app_scheme, with its display-free routes in app_scheme_routes), where a
// navigation may go (link_policy, display-free) and the tray (tray).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/host.hpp"

namespace zest::platform::gtk {

// In logical pixels.
struct LogicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct GtkHostOptions {
  // WebKit's own storage (local storage, caches) lives here, so it persists across runs.
  std::filesystem::path webview_folder;
  // Where the tray icon is unpacked for the indicator, which only takes files.
  std::filesystem::path runtime_folder;
  // Lets WebKitWebDriver drive the pad.
  bool automation = false;
  // The window's size until the core gives it the one to open with, and the least it may be
  // made; the core owns both (app/window_size.hpp).
  LogicalSize default_size;
  LogicalSize minimum_size;
};

// Call once, before anything else touches GTK. Fails when there is no X display.
std::expected<void, std::string> init_toolkit(int& argc, char**& argv);

// The per-user data root, after the XDG rules ($XDG_DATA_HOME, else ~/.local/share).
std::expected<std::filesystem::path, std::string> user_data_root();

class GtkHost : public Host {
 public:
  static std::unique_ptr<GtkHost> create(const GtkHostOptions& options);
  // Runs the event loop until quit().
  virtual void run() = 0;
};

}  // namespace zest::platform::gtk
