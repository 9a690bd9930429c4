#pragma once
// The pad's one top-level window: frameless, see-through where the page is, sized and moved by
// the core and the page's own controls. Its events go to the core's handlers.
#include <gtk/gtk.h>

#include "platform/gtk/gtk_host.hpp"
#include "platform/host.hpp"

namespace zest::platform::gtk {

class HostWindow final : public Window {
 public:
  // content is the widget the window holds (the web view); it gets the focus with the window.
  // handlers must outlive the window.
  HostWindow(const HostHandlers& handlers, GtkWidget* content, LogicalSize default_size, LogicalSize minimum_size);
  ~HostWindow() override;
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  void show() override;
  void hide() override;
  void unminimize() override;
  void focus() override;
  std::expected<bool, std::string> is_visible() const override;
  std::expected<bool, std::string> is_focused() const override;
  WindowMetrics metrics() const override;
  void set_logical_size(std::uint32_t width, std::uint32_t height) override;
  void set_always_on_top(bool on_top) override;
  void minimize() override;
  void toggle_maximize() override;
  void start_move_drag(int button, int screen_x, int screen_y) override;
  void start_resize_drag(std::string_view edge, int button, int screen_x, int screen_y) override;

 private:
  bool fills_work_area(int width, int height) const;
  void connect_signals();

  const HostHandlers& handlers_;
  GtkWidget* window_ = nullptr;
  GtkWidget* content_ = nullptr;
  guint window_state_ = 0;
};

}  // namespace zest::platform::gtk
