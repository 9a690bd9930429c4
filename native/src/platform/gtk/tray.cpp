/*
 * Builds the tray indicator and its menu, then keeps its check items in step with the core. create
 * unpacks the embedded icon into icon_root/icons, points the indicator at that folder by icon
 * name, and makes one menu entry per TrayItem, each tagged with its id so that activation reaches
 * handlers_.tray_item. set_checked raises setting_ around its own state change so that the
 * activate signal GTK emits is not reported as a choice. The destructor drops the indicator
 * reference.
 */
#include "platform/gtk/tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <fstream>
#include <system_error>

#include "platform/assets.hpp"

namespace zest::platform::gtk {

namespace {

// The icon name without extension: the file is written as this name plus ".png" and the indicator
// looks it up by name in the folder.
constexpr const char* kTrayIconName = "zest-tray";

}  // namespace

Tray::~Tray() {
  if (indicator_) g_object_unref(indicator_);
}

std::expected<void, std::string> Tray::create(const std::filesystem::path& icon_root, const std::string& tooltip,
                                              const std::vector<TrayItem>& items) {
  const auto icon = assets::find("zest.png");
  if (!icon) return std::unexpected("tray icon missing from the build");
  std::error_code ec;
  const auto icon_folder = icon_root / "icons";
  std::filesystem::create_directories(icon_folder, ec);
  if (ec) return std::unexpected("Could not create tray icon folder " + icon_folder.string() + ": " + ec.message());
  {
    // trunc replaces a copy left by an earlier start; the inner scope closes the file before the
    // indicator is given its folder.
    std::ofstream out(icon_folder / (std::string(kTrayIconName) + ".png"), std::ios::binary | std::ios::trunc);
    out.write(icon->data(), static_cast<std::streamsize>(icon->size()));
    // A failed open leaves the stream failed, so this one check covers both opening and writing.
    if (!out) return std::unexpected("Could not write tray icon into " + icon_folder.string());
  }
  indicator_ = app_indicator_new_with_path("zest", kTrayIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                           icon_folder.c_str());
  app_indicator_set_title(indicator_, tooltip.c_str());
  GtkWidget* menu = gtk_menu_new();
  for (const TrayItem& item : items) {
    GtkWidget* entry = item.checkable ? gtk_check_menu_item_new_with_label(item.label.c_str())
                                      : gtk_menu_item_new_with_label(item.label.c_str());
    if (item.checkable) {
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(entry), item.checked ? TRUE : FALSE);
      // Only checkable entries are kept here, so set_checked ignores plain items; with a duplicate
      // id emplace keeps the first entry.
      check_items_.emplace(item.id, entry);
    }
    // The widget owns this copy of the id and frees it with g_free when destroyed, so the callback
    // reads the id without the Tray storing it.
    g_object_set_data_full(G_OBJECT(entry), "zest-id", g_strdup(item.id.c_str()), g_free);
    // The unary plus turns the captureless lambda into the plain function pointer G_CALLBACK
    // needs; the Tray reaches it as the user data.
    g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* activated, gpointer self) {
                       auto* tray = static_cast<Tray*>(self);
                       // GTK activates a check item whenever its state is set, ours included.
                       if (tray->setting_) return;
                       const auto& handlers = tray->handlers_;
                       const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(activated), "zest-id"));
                       if (handlers.tray_item && id) handlers.tray_item(id);
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  }
  gtk_widget_show_all(menu);
  app_indicator_set_menu(indicator_, GTK_MENU(menu));
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return {};
}

void Tray::set_checked(std::string_view id, bool checked) {
  const auto found = check_items_.find(id);
  if (found == check_items_.end()) return;
  // Without the flag this programmatic change would reach the core as if the user had clicked the
  // item.
  setting_ = true;
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(found->second), checked ? TRUE : FALSE);
  setting_ = false;
}

}  // namespace zest::platform::gtk
