#pragma once
// The tray icon and its menu (Ayatana AppIndicator). A chosen item goes to the core's
// tray_item handler by its id.
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.hpp"

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace zest::platform::gtk {

class Tray {
 public:
  // handlers must outlive the tray.
  explicit Tray(const HostHandlers& handlers) : handlers_(handlers) {}
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // The indicator takes its icon only as a file, so the embedded one is unpacked into
  // icon_root/icons first.
  std::expected<void, std::string> create(const std::filesystem::path& icon_root, const std::string& tooltip,
                                          const std::vector<TrayItem>& items);
  // Shows the state without reporting a choice: only the user's own click reaches the core.
  void set_checked(std::string_view id, bool checked);

 private:
  const HostHandlers& handlers_;
  AppIndicator* indicator_ = nullptr;
  // The check items by id; the menu owns them.
  std::map<std::string, GtkWidget*, std::less<>> check_items_;
  bool setting_ = false;
};

}  // namespace zest::platform::gtk
