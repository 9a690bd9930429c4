/*
 * Wraps the pad's one undecorated toplevel GTK window. The constructor sets the title, the icon, a
 * centered default size and the minimum size, an RGBA visual with a draw handler that clears to
 * transparent, then connects signals and adds the page's widget. Close, configure and state
 * signals call the HostHandlers' callbacks; the state signal also caches the window state, which
 * metrics and toggle_maximize read. Public methods check the main thread first; is_focused asks
 * the X server rather than GTK, and the drags turn a 0-based button into GTK's 1-based number.
 */
#include "platform/gtk/host_window.hpp"

#include <gdk/gdkx.h>

#include <array>
#include <string_view>
#include <utility>

#include "platform/assets.hpp"
#include "platform/gtk/main_loop.hpp"

namespace zest::platform::gtk {

namespace {

// The sizes window managers and switchers ask for most; each is drawn from the vector icon.
constexpr std::array kIconSizes{256, 128, 64, 48, 32};

// A pixbuf of the embedded image, drawn at `size` when the type scales; null when the image or
// its loader is missing.
GdkPixbuf* load_icon(const char* asset, const char* type, int size) {
  const auto bytes = assets::find(asset);
  if (!bytes) return nullptr;
  // Null when no loader handles this type, e.g. no SVG loader installed.
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, nullptr);
  if (!loader) return nullptr;
  // A size of 0 keeps the image's own size, as the PNG fallback uses.
  if (size > 0) gdk_pixbuf_loader_set_size(loader, size, size);
  const bool written =
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), nullptr) != 0;
  // Closed either way: a loader left open warns when it goes.
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr) != 0;
  // The pixbuf belongs to the loader; the extra reference keeps it alive after the loader goes and
  // is the caller's to drop.
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf) g_object_ref(pixbuf);
  g_object_unref(loader);
  return pixbuf;
}

// The app icon, for the window manager's title bars, switchers and task bars. Without an SVG
// loader on the machine the tray's small bitmap stands in.
void set_app_icon(GtkWindow* window) {
  GList* icons = nullptr;
  for (const int size : kIconSizes)
    if (GdkPixbuf* icon = load_icon("zest.svg", "svg", size)) icons = g_list_append(icons, icon);
  if (!icons)
    if (GdkPixbuf* icon = load_icon("zest.png", "png", 0)) icons = g_list_append(icons, icon);
  if (!icons) return;
  gtk_window_set_icon_list(window, icons);
  // GTK keeps its own references, so the list and ours are freed here.
  g_list_free_full(icons, g_object_unref);
}

}  // namespace

HostWindow::HostWindow(const HostHandlers& handlers, GtkWidget* content, LogicalSize default_size,
                       LogicalSize minimum_size)
    : handlers_(handlers), window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)), content_(content) {
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, "Zest");
  set_app_icon(window);
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // A default size takes effect when the window is first shown; set_logical_size also resizes for
  // later changes.
  gtk_window_set_default_size(window, static_cast<int>(default_size.width), static_cast<int>(default_size.height));
  GdkGeometry hints{};
  hints.min_width = static_cast<int>(minimum_size.width);
  hints.min_height = static_cast<int>(minimum_size.height);
  // Only the minimum is hinted; there is no maximum.
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  // An alpha channel, so the page's own background is all the user sees.
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_)))
    gtk_widget_set_visual(window_, visual);
  // Keeps GTK from painting its theme background over the transparent clear.
  gtk_widget_set_app_paintable(window_, TRUE);
  connect_signals();
  gtk_container_add(GTK_CONTAINER(window_), content_);
  gtk_widget_show(content_);
}

HostWindow::~HostWindow() {
  // Destroying the toplevel also destroys content_ inside it.
  if (window_) gtk_widget_destroy(window_);
}

void HostWindow::connect_signals() {
  // SOURCE with alpha 0 replaces pixels instead of blending, leaving the window fully transparent
  // under the content; FALSE lets the children draw on top.
  g_signal_connect(window_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
                     cairo_set_source_rgba(cr, 0, 0, 0, 0);
                     cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
                     cairo_paint(cr);
                     return FALSE;
                   }),
                   nullptr);
  // TRUE stops GTK's default destroy: the window stays, and closing is left to close_requested.
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     const auto& handlers = static_cast<HostWindow*>(self)->handlers_;
                     if (handlers.close_requested) handlers.close_requested();
                     return TRUE;
                   }),
                   this);
  // configure-event fires on moves as well as resizes; FALSE lets GTK go on handling it.
  g_signal_connect(window_, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     const auto& handlers = static_cast<HostWindow*>(self)->handlers_;
                     if (handlers.resized) handlers.resized();
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer self) -> gboolean {
                     auto* window = static_cast<HostWindow*>(self);
                     // Cached before the handler runs, so a handler calling metrics sees the new
                     // state.
                     window->window_state_ = event->new_window_state;
                     if (window->handlers_.window_state_changed) window->handlers_.window_state_changed();
                     return FALSE;
                   }),
                   this);
}

void HostWindow::show() {
  expect_main_thread("Window::show");
  gtk_widget_show(window_);
}

void HostWindow::hide() {
  expect_main_thread("Window::hide");
  gtk_widget_hide(window_);
}

void HostWindow::unminimize() {
  expect_main_thread("Window::unminimize");
  gtk_window_deiconify(GTK_WINDOW(window_));
}

void HostWindow::focus() {
  expect_main_thread("Window::focus");
  // gtk_get_current_event_time gives the triggering event's time, which window managers use to
  // allow the raise.
  gtk_window_present_with_time(GTK_WINDOW(window_), gtk_get_current_event_time());
  // Moves keyboard focus into the page's widget so keys reach the page.
  gtk_widget_grab_focus(content_);
}

std::expected<bool, std::string> HostWindow::is_visible() const {
  expect_main_thread("Window::is_visible");
  return gtk_widget_get_visible(window_) != 0;
}

std::expected<bool, std::string> HostWindow::is_focused() const {
  expect_main_thread("Window::is_focused");
  // Asks the X server rather than GTK: a global hotkey is an active keyboard grab, and while
  // it lasts GTK believes the pad has lost focus (the grab sends it a FocusOut), so the
  // toggle hotkey would never hide a focused pad.
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  GdkDisplay* display = gtk_widget_get_display(window_);
  // An unrealized window or a non-X11 display falls back to GTK's active flag.
  if (!gdk_window || !GDK_IS_X11_DISPLAY(display)) return gtk_window_is_active(GTK_WINDOW(window_)) != 0;
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  const ::Window ours = GDK_WINDOW_XID(gdk_window);
  ::Window focus = 0;
  int revert = 0;
  // focus may be None (0), PointerRoot, our window or a child of some toplevel.
  XGetInputFocus(dpy, &focus, &revert);
  // The focus may sit on a child of our toplevel; walk up to the root.
  gdk_x11_display_error_trap_push(display);
  // At most 32 levels. Reaching a window whose parent is the root without meeting ours means
  // another toplevel holds focus, and focus is set to 0.
  for (int depth = 0; focus != 0 && focus != PointerRoot && depth < 32; ++depth) {
    if (focus == ours) break;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, focus, &root, &parent, &children, &count))
      focus = 0;
    else
      focus = parent == root ? 0 : parent;
    if (children) XFree(children);
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return focus != 0 && focus == ours;
}

WindowMetrics HostWindow::metrics() const {
  expect_main_thread("Window::metrics");
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  // Physical size is logical times scale: 800×600 at scale 2 gives 1600×1200.
  const int scale = gtk_widget_get_scale_factor(window_);
  return {
      .physical_width = static_cast<double>(width) * scale,
      .physical_height = static_cast<double>(height) * scale,
      .scale_factor = static_cast<double>(scale),
      .maximized = (window_state_ & GDK_WINDOW_STATE_MAXIMIZED) != 0,
      .fullscreen = (window_state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0,
      .minimized = (window_state_ & GDK_WINDOW_STATE_ICONIFIED) != 0,
      .fills_work_area = fills_work_area(width, height),
  };
}

// Sizes in logical pixels, as gtk_window_get_size and the monitor both give them.
bool HostWindow::fills_work_area(int width, int height) const {
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  if (!gdk_window) return false;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(window_), gdk_window);
  if (!monitor) return false;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  // With a 1920×1050 work area, a 1920×1050 or 1920×1080 window fills it; 1900×1050 does not.
  return width >= area.width && height >= area.height;
}

void HostWindow::set_logical_size(std::uint32_t width, std::uint32_t height) {
  expect_main_thread("Window::set_logical_size");
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(width), static_cast<int>(height));
  // Setting both covers a hidden window (its next show) and a shown one (now).
  gtk_window_resize(GTK_WINDOW(window_), static_cast<int>(width), static_cast<int>(height));
}

void HostWindow::set_always_on_top(bool on_top) {
  expect_main_thread("Window::set_always_on_top");
  gtk_window_set_keep_above(GTK_WINDOW(window_), on_top);
}

void HostWindow::minimize() {
  expect_main_thread("Window::minimize");
  gtk_window_iconify(GTK_WINDOW(window_));
}

void HostWindow::toggle_maximize() {
  expect_main_thread("Window::toggle_maximize");
  // Reads the cached state, so before any state event has arrived this maximizes.
  if (window_state_ & GDK_WINDOW_STATE_MAXIMIZED)
    gtk_window_unmaximize(GTK_WINDOW(window_));
  else
    gtk_window_maximize(GTK_WINDOW(window_));
}

void HostWindow::start_move_drag(int button, int screen_x, int screen_y) {
  expect_main_thread("Window::start_move_drag");
  // button is 0-based; GTK's buttons start at 1, so 0 becomes 1.
  gtk_window_begin_move_drag(GTK_WINDOW(window_), button + 1, screen_x, screen_y, gtk_get_current_event_time());
}

void HostWindow::start_resize_drag(std::string_view edge, int button, int screen_x, int screen_y) {
  expect_main_thread("Window::start_resize_drag");
  static constexpr std::array<std::pair<std::string_view, GdkWindowEdge>, 8> kEdges{{
      {"n", GDK_WINDOW_EDGE_NORTH},
      {"s", GDK_WINDOW_EDGE_SOUTH},
      {"e", GDK_WINDOW_EDGE_EAST},
      {"w", GDK_WINDOW_EDGE_WEST},
      {"ne", GDK_WINDOW_EDGE_NORTH_EAST},
      {"nw", GDK_WINDOW_EDGE_NORTH_WEST},
      {"se", GDK_WINDOW_EDGE_SOUTH_EAST},
      {"sw", GDK_WINDOW_EDGE_SOUTH_WEST},
  }};
  // An edge name not in the table starts no drag.
  for (const auto& [name, gdk_edge] : kEdges)
    if (name == edge)
      gtk_window_begin_resize_drag(GTK_WINDOW(window_), gdk_edge, button + 1, screen_x, screen_y,
                                   gtk_get_current_event_time());
}

}  // namespace zest::platform::gtk
