#pragma once
// The Linux host: GTK 3, WebKitGTK 4.1, Ayatana AppIndicator and X11. Nothing outside
// platform/gtk includes a GTK, WebKit or X11 header.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/host.hpp"

namespace zest::platform::gtk {

struct GtkHostOptions {
  // WebKit's own storage (local storage, caches) lives here, so it persists across runs.
  std::filesystem::path webview_folder;
  // Where the tray icon is unpacked for the indicator, which only takes files.
  std::filesystem::path runtime_folder;
  // Lets WebKitWebDriver drive the pad.
  bool automation = false;
};

// Call once, before anything else touches GTK. Fails when there is no X display.
std::expected<void, std::string> init_toolkit(int& argc, char**& argv);

std::expected<std::filesystem::path, std::string> user_data_root();

class GtkHost : public Host {
 public:
  static std::unique_ptr<GtkHost> create(const GtkHostOptions& options);
  // Runs the event loop until quit().
  virtual void run() = 0;
};

}  // namespace zest::platform::gtk
