#include "platform/gtk/gtk_host.hpp"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <array>
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <string_view>
#include <utility>

#include "bridge/bridge_access.hpp"
#include "bridge/frame_parts.hpp"
#include "platform/assets.hpp"
#include "platform/gtk/main_loop.hpp"
#include "platform/gtk/x11_shortcuts.hpp"

namespace zest::platform::gtk {

namespace {

constexpr std::string_view kPageOrigin = "zest://app/";
constexpr const char* kPageUrl = "zest://app/index.html";
// The page after its web process died: the mark tells it to say so (ui/src/platform/recovery.ts).
constexpr const char* kRecoveredPageUrl = "zest://app/index.html?recovered=1";
constexpr std::string_view kBridgeUrl = "zest://app/bridge";
constexpr const char* kFrameContentType = "application/x-zest-command-frame";
constexpr goffset kMaxReservedFrame = goffset{1} << 30;
constexpr const char* kTrayIconName = "zest-tray";

std::string_view mime_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
      {".map", "application/json"},
  }};
  for (const auto& [ext, type] : kTypes)
    if (path.ends_with(ext)) return type;
  return "application/octet-stream";
}

std::string to_std(char* owned) {
  std::string s = owned ? owned : "";
  g_free(owned);
  return s;
}

std::string take_error(GError* error) {
  std::string message = error ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}

// A reply to one page message. WebKit lets us answer later from the main loop; the JS context
// is kept alive with it so the answer can be built after the page has moved on.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

class GtkHostImpl final : public GtkHost,
                          public Window,
                          public PageChannel,
                          public Clipboard,
                          public MainThread,
                          public UrlOpener {
 public:
  explicit GtkHostImpl(const GtkHostOptions& options) : options_(options) {
    build_web_view();
    build_window();
    shortcuts_ = std::make_unique<X11ShortcutRegistrar>();
    g_unix_signal_add(SIGTERM, &GtkHostImpl::on_signal, this);
    g_unix_signal_add(SIGINT, &GtkHostImpl::on_signal, this);
    g_unix_signal_add(SIGHUP, &GtkHostImpl::on_signal, this);
  }

  ~GtkHostImpl() override {
    if (indicator_) g_object_unref(indicator_);
    if (window_) gtk_widget_destroy(window_);
  }

  // ---- Host ----------------------------------------------------------------------------
  Window& window() override { return *this; }
  PageChannel& page() override { return *this; }
  Clipboard& clipboard() override { return *this; }
  MainThread& main_thread() override { return *this; }
  UrlOpener& url_opener() override { return *this; }
  GlobalShortcutRegistrar& shortcuts() override { return *shortcuts_; }

  std::expected<std::filesystem::path, std::string> user_data_root() const override { return gtk::user_data_root(); }

  void set_handlers(HostHandlers handlers) override { handlers_ = std::move(handlers); }

  void make_background_transparent() override {
    expect_main_thread("GtkHost::make_background_transparent");
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }

  std::expected<void, std::string> create_tray(const std::string& tooltip,
                                               const std::vector<TrayItem>& items) override {
    expect_main_thread("GtkHost::create_tray");
    const auto icon = assets::find("zest.png");
    if (!icon) return std::unexpected("tray icon missing from the build");
    std::error_code ec;
    const auto icon_folder = options_.runtime_folder / "icons";
    std::filesystem::create_directories(icon_folder, ec);
    if (ec) return std::unexpected("Could not create tray icon folder " + icon_folder.string() + ": " + ec.message());
    {
      std::ofstream out(icon_folder / (std::string(kTrayIconName) + ".png"), std::ios::binary | std::ios::trunc);
      out.write(icon->data(), static_cast<std::streamsize>(icon->size()));
      if (!out) return std::unexpected("Could not write tray icon into " + icon_folder.string());
    }
    indicator_ = app_indicator_new_with_path("zest", kTrayIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                             icon_folder.c_str());
    app_indicator_set_title(indicator_, tooltip.c_str());
    GtkWidget* menu = gtk_menu_new();
    for (const TrayItem& item : items) {
      GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
      g_object_set_data_full(G_OBJECT(entry), "zest-id", g_strdup(item.id.c_str()), g_free);
      g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* entry, gpointer self) {
                         auto* host = static_cast<GtkHostImpl*>(self);
                         const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(entry), "zest-id"));
                         if (host->handlers_.tray_item && id) host->handlers_.tray_item(id);
                       }),
                       this);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    }
    gtk_widget_show_all(menu);
    app_indicator_set_menu(indicator_, GTK_MENU(menu));
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    return {};
  }

  void load_page() override {
    expect_main_thread("GtkHost::load_page");
    webkit_web_view_load_uri(view_, kPageUrl);
  }

  // The page offers window.__zestFlush (a promise of its pending saves landing); a page that
  // has not loaded it, or has died, answers at once with an error, which settles as well.
  void settle_page(std::chrono::milliseconds limit, std::function<void()> done) override {
    expect_main_thread("GtkHost::settle_page");
    struct Settle {
      std::function<void()> done;
      guint timer = 0;
      void finish() {
        if (!done) return;
        if (timer != 0) g_source_remove(std::exchange(timer, 0));
        std::exchange(done, {})();
      }
    };
    // Owned by both the script call and the timer: whichever comes first finishes it.
    auto* settle = new std::shared_ptr<Settle>(std::make_shared<Settle>(Settle{std::move(done)}));
    auto* for_timer = new std::shared_ptr<Settle>(*settle);
    (*settle)->timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()),
        +[](gpointer data) -> gboolean {
          auto& state = **static_cast<std::shared_ptr<Settle>*>(data);
          state.timer = 0;
          state.finish();
          return G_SOURCE_REMOVE;
        },
        for_timer, +[](gpointer data) { delete static_cast<std::shared_ptr<Settle>*>(data); });
    static constexpr std::string_view kFlush = "if (window.__zestFlush) await window.__zestFlush(); return null;";
    webkit_web_view_call_async_javascript_function(
        view_, kFlush.data(), static_cast<gssize>(kFlush.size()), nullptr, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<Settle>> state(static_cast<std::shared_ptr<Settle>*>(data));
          GError* error = nullptr;
          if (JSCValue* value =
                  webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error))
            g_object_unref(value);
          g_clear_error(&error);
          (*state)->finish();
        },
        settle);
  }

  void quit() override {
    expect_main_thread("GtkHost::quit");
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  void run() override {
    expect_main_thread("GtkHost::run");
    gtk_main();
    main_loop_.close();
  }

  // ---- Window --------------------------------------------------------------------------
  void show() override {
    expect_main_thread("Window::show");
    gtk_widget_show(window_);
  }
  void hide() override {
    expect_main_thread("Window::hide");
    gtk_widget_hide(window_);
  }
  void unminimize() override {
    expect_main_thread("Window::unminimize");
    gtk_window_deiconify(GTK_WINDOW(window_));
  }
  void focus() override {
    expect_main_thread("Window::focus");
    gtk_window_present_with_time(GTK_WINDOW(window_), gtk_get_current_event_time());
    gtk_widget_grab_focus(GTK_WIDGET(view_));
  }
  std::expected<bool, std::string> is_visible() const override {
    expect_main_thread("Window::is_visible");
    return gtk_widget_get_visible(window_) != 0;
  }
  std::expected<bool, std::string> is_focused() const override {
    expect_main_thread("Window::is_focused");
    // Asks the X server rather than GTK: a global hotkey is an active keyboard grab, and while
    // it lasts GTK believes the pad has lost focus (the grab sends it a FocusOut), so the
    // toggle hotkey would never hide a focused pad.
    GdkWindow* gdk_window = gtk_widget_get_window(window_);
    GdkDisplay* display = gtk_widget_get_display(window_);
    if (!gdk_window || !GDK_IS_X11_DISPLAY(display)) return gtk_window_is_active(GTK_WINDOW(window_)) != 0;
    Display* dpy = GDK_DISPLAY_XDISPLAY(display);
    const ::Window ours = GDK_WINDOW_XID(gdk_window);
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    // The focus may sit on a child of our toplevel; walk up to the root.
    gdk_x11_display_error_trap_push(display);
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
  WindowMetrics metrics() const override {
    expect_main_thread("Window::metrics");
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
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
  bool fills_work_area(int width, int height) const {
    GdkWindow* gdk_window = gtk_widget_get_window(window_);
    if (!gdk_window) return false;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(window_), gdk_window);
    if (!monitor) return false;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    return width >= area.width && height >= area.height;
  }
  void set_logical_size(std::uint32_t width, std::uint32_t height) override {
    expect_main_thread("Window::set_logical_size");
    gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(width), static_cast<int>(height));
    gtk_window_resize(GTK_WINDOW(window_), static_cast<int>(width), static_cast<int>(height));
  }
  void set_always_on_top(bool on_top) override {
    expect_main_thread("Window::set_always_on_top");
    gtk_window_set_keep_above(GTK_WINDOW(window_), on_top);
  }
  void minimize() override {
    expect_main_thread("Window::minimize");
    gtk_window_iconify(GTK_WINDOW(window_));
  }
  void toggle_maximize() override {
    expect_main_thread("Window::toggle_maximize");
    if (window_state_ & GDK_WINDOW_STATE_MAXIMIZED)
      gtk_window_unmaximize(GTK_WINDOW(window_));
    else
      gtk_window_maximize(GTK_WINDOW(window_));
  }
  void start_move_drag(int button, int screen_x, int screen_y) override {
    expect_main_thread("Window::start_move_drag");
    gtk_window_begin_move_drag(GTK_WINDOW(window_), button + 1, screen_x, screen_y, gtk_get_current_event_time());
  }
  void start_resize_drag(std::string_view edge, int button, int screen_x, int screen_y) override {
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
    for (const auto& [name, gdk_edge] : kEdges)
      if (name == edge)
        gtk_window_begin_resize_drag(GTK_WINDOW(window_), gdk_edge, button + 1, screen_x, screen_y,
                                     gtk_get_current_event_time());
  }

  // ---- PageChannel ---------------------------------------------------------------------
  void deliver(std::string_view event, const std::optional<Json>& payload) override {
    expect_main_thread("PageChannel::deliver");
    std::string script = "window.__zest && window.__zest.emit(";
    script += Json(event).dump();
    if (payload) script += "," + payload->dump(-1, ' ', true, Json::error_handler_t::replace);
    script += ");";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  // ---- Clipboard -----------------------------------------------------------------------
  std::expected<void, std::string> set_text(const std::string& text) override {
    expect_main_thread("Clipboard::set_text");
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return std::unexpected("The clipboard is not available");
    gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
    // Hands the text to a clipboard manager, if one runs, so it outlives the pad.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    return {};
  }

  // ---- MainThread ----------------------------------------------------------------------
  void post(std::function<void()> work) override { main_loop_.post(std::move(work)); }

  // ---- UrlOpener -----------------------------------------------------------------------
  std::expected<void, std::string> open(const std::string& url) override {
    expect_main_thread("UrlOpener::open");
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return std::unexpected(take_error(error));
    return {};
  }

 private:
  void build_web_view() {
    const auto data = (options_.webview_folder / "data").string();
    const auto cache = (options_.webview_folder / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                        "base-cache-directory", cache.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);

    webkit_web_context_register_uri_scheme(context_, "zest", &GtkHostImpl::serve, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, "zest");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "zest");

    if (options_.automation) {
      webkit_web_context_set_automation_allowed(context_, TRUE);
      g_signal_connect(context_, "automation-started", G_CALLBACK(&GtkHostImpl::on_automation_started), this);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "zest", nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "zestHost", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::zest", G_CALLBACK(&GtkHostImpl::on_command), this);
    g_signal_connect(content, "script-message-with-reply-received::zestHost",
                     G_CALLBACK(&GtkHostImpl::on_host_operation), this);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                                         "is-controlled-by-automation", options_.automation, nullptr));
    g_object_unref(content);

    // The browser-shortcut guard: the page gets its keys, the web view adds none of its own.
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_caret_browsing(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    g_signal_connect(view_, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                    gpointer) -> gboolean { return TRUE; }),
                     nullptr);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkHostImpl::on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkHostImpl::on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkHostImpl::on_web_process_terminated), this);
    g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                       // WebDriver ends its session by closing the view: end the process with it.
                       auto* host = static_cast<GtkHostImpl*>(self);
                       if (host->handlers_.quit_requested) host->handlers_.quit_requested();
                     }),
                     this);
  }

  void build_window() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, "Zest");
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_default_size(window, 800, 600);
    GdkGeometry hints{};
    hints.min_width = 480;
    hints.min_height = 360;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    // An alpha channel, so the page's own background is all the user sees.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_)))
      gtk_widget_set_visual(window_, visual);
    gtk_widget_set_app_paintable(window_, TRUE);
    g_signal_connect(window_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
                       cairo_set_source_rgba(cr, 0, 0, 0, 0);
                       cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
                       cairo_paint(cr);
                       return FALSE;
                     }),
                     nullptr);
    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       auto* host = static_cast<GtkHostImpl*>(self);
                       if (host->handlers_.close_requested) host->handlers_.close_requested();
                       return TRUE;
                     }),
                     this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       auto* host = static_cast<GtkHostImpl*>(self);
                       if (host->handlers_.resized) host->handlers_.resized();
                       return FALSE;
                     }),
                     this);
    g_signal_connect(window_, "window-state-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer self) -> gboolean {
                       auto* host = static_cast<GtkHostImpl*>(self);
                       host->window_state_ = event->new_window_state;
                       if (host->handlers_.window_state_changed) host->handlers_.window_state_changed();
                       return FALSE;
                     }),
                     this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
  }

  static void serve(WebKitURISchemeRequest* request, gpointer self) {
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    if (uri == kBridgeUrl) {
      static_cast<GtkHostImpl*>(self)->serve_frame(request);
      return;
    }
    std::string_view path = webkit_uri_scheme_request_get_path(request);
    if (!uri.starts_with(kPageOrigin)) path = {};  // only the "app" host exists
    while (path.starts_with('/')) path.remove_prefix(1);
    if (path.empty() && uri.starts_with(kPageOrigin)) path = "index.html";
    const auto bytes = path.empty() ? std::nullopt : assets::find(path);
    if (!bytes) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", uri.c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    GInputStream* stream =
        g_memory_input_stream_new_from_data(bytes->data(), static_cast<gssize>(bytes->size()), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
    std::string type(mime_type(path));
    if (type.starts_with("text/") || type == "application/json") type += "; charset=utf-8";
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    if (path.starts_with("sandbox/")) {
      // The script sandbox runs in an opaque origin, so its module scripts arrive as
      // cross-origin requests; only its own files are opened up this way.
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
      webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  static void finish_with_text(WebKitURISchemeRequest* request, std::string text) {
    const gsize size = text.size();
    GInputStream* stream =
        g_memory_input_stream_new_from_data(g_memdup2(text.data(), size), static_cast<gssize>(size), g_free);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_content_type(response, "application/json; charset=utf-8");
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  static void refuse(WebKitURISchemeRequest* request, const char* message) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, message);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }

  // A command frame: the body of a POST from our page (see bridge::parse_frame), or one part of
  // it (bridge::FrameAssembler). A WebKit string body reaches the core far faster than a script
  // message of the same size. The content type is one that no form can send, so only the
  // page's script reaches here.
  void serve_frame(WebKitURISchemeRequest* request) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* type = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
    // Only the top document of our page: see bridge/bridge_access.hpp.
    const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    const char* key = headers ? soup_message_headers_get_one(headers, bridge::kPageKeyHeader) : nullptr;
    const bool ours = bridge::bridge_origin_allowed(origin ? std::optional<std::string_view>(origin) : std::nullopt) &&
                      page_keys_.accepts(key ? key : "");
    if (!from_our_page() || !ours || !handlers_.command ||
        g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") != 0 ||
        g_strcmp0(type, kFrameContentType) != 0) {
      refuse(request, "The command bridge is not available to this request");
      return;
    }
    std::string body;
    if (GInputStream* stream = webkit_uri_scheme_request_get_http_body(request)) {
      // Reserved up to a sane size only: the header is a hint, the stream is what counts.
      const goffset declared = soup_message_headers_get_content_length(headers);
      if (declared > 0 && declared <= kMaxReservedFrame) body.reserve(static_cast<std::size_t>(declared));
      char buffer[1 << 16];
      gssize read = 0;
      while ((read = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr)) > 0) {
        body.append(buffer, static_cast<std::size_t>(read));
      }
      g_object_unref(stream);
      if (read < 0) {
        refuse(request, "The command frame could not be read");
        return;
      }
    }
    if (const char* part = soup_message_headers_get_one(headers, bridge::kFramePartHeader)) {
      const auto header = bridge::parse_part_header(part);
      if (!header) {
        refuse(request, "The command frame part is not labelled");
        return;
      }
      auto whole = frame_parts_.add(*header, std::move(body));
      if (!whole) {
        refuse(request, whole.error().c_str());
        return;
      }
      // A part kept: the frame's answer goes to the request of the part that completes it.
      if (!*whole) {
        finish_with_text(request, "");
        return;
      }
      body = std::move(**whole);
    }
    g_object_ref(request);
    handlers_.command(std::move(body), MessageForm::frame, [request](std::string envelope) {
      finish_with_text(request, std::move(envelope));
      g_object_unref(request);
    });
  }

  // The view shows our own page: never a foreign one (see on_decide_policy), but checked anyway.
  bool from_our_page() const {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri && std::string_view(uri).starts_with(kPageOrigin);
  }

  // The text of a script message from the top document of our page, or nothing for any other
  // caller. WebKit does not say which frame sent a message, and the handlers are visible in
  // every frame, the script sandbox's included; so the message must carry the key that this
  // load of the top document was handed (see hand_out_page_key): {key, body}.
  std::optional<std::string> page_message(JSCValue* value) const {
    if (!from_our_page() || !jsc_value_is_object(value)) return std::nullopt;
    JSCValue* key = jsc_value_object_get_property(value, "key");
    const bool ours = jsc_value_is_string(key) && page_keys_.accepts(to_std(jsc_value_to_string(key)));
    g_object_unref(key);
    if (!ours) return std::nullopt;
    JSCValue* body = jsc_value_object_get_property(value, "body");
    std::string text = message_text(body);
    g_object_unref(body);
    return text;
  }

  // A fresh key for each load of the top document, handed to it alone: a user script injected
  // into the top frame only, at document start, before any of the page's scripts. The sandbox
  // frame gets no user script and cannot read the top window's globals (another origin), so it
  // can never learn the key. Called when the load starts, before WebKit asks us for the page,
  // so the script is in place when the document is made.
  void hand_out_page_key() {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    const std::string source = bridge::page_key_script(page_keys_.load_started());
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_remove_all_scripts(content);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  static std::string message_text(JSCValue* value) {
    return jsc_value_is_string(value) ? to_std(jsc_value_to_string(value)) : std::string{};
  }

  static gboolean on_command(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self) {
    auto* host = static_cast<GtkHostImpl*>(self);
    auto message = host->page_message(value);
    if (!message || !host->handlers_.command) {
      webkit_script_message_reply_return_error_message(reply, "The command bridge is not available to this page");
      return TRUE;
    }
    auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                     JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
    host->handlers_.command(std::move(*message), MessageForm::text, [pending](std::string envelope) {
      JSCValue* answer = jsc_value_new_string(pending->context, envelope.c_str());
      webkit_script_message_reply_return_value(pending->reply, answer);
      g_object_unref(answer);
      webkit_script_message_reply_unref(pending->reply);
      g_object_unref(pending->context);
      delete pending;
    });
    return TRUE;
  }

  static gboolean on_host_operation(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self) {
    auto* host = static_cast<GtkHostImpl*>(self);
    const auto message = host->page_message(value);
    if (!message) {
      webkit_script_message_reply_return_error_message(reply, "Window operations are not available to this page");
      return TRUE;
    }
    const Json operation = Json::parse(*message, nullptr, false);
    if (!operation.is_object()) {
      webkit_script_message_reply_return_error_message(reply, "malformed window operation");
      return TRUE;
    }
    if (host->handlers_.host_operation) {
      if (auto done = host->handlers_.host_operation(operation); !done) {
        webkit_script_message_reply_return_error_message(reply, done.error().c_str());
        return TRUE;
      }
    }
    JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    auto* host = static_cast<GtkHostImpl*>(self);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const bool ours = std::string_view(uri).starts_with(kPageOrigin) || uri == "about:blank" ||
                      std::string_view(uri).starts_with("blob:") || std::string_view(uri).starts_with("data:");
    if (ours && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;

    // Links meant for a new window (target "_blank", or Ctrl/Shift held) open in the user's
    // default handler, as long as they are plain primary clicks of a web, mail or phone link.
    const guint modifiers = webkit_navigation_action_get_modifiers(action);
    const bool link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    const bool primary = webkit_navigation_action_get_mouse_button(action) == 1;
    const bool meta_or_alt = (modifiers & (GDK_META_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK)) != 0;
    const bool new_window =
        type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
    const auto scheme = std::string_view(uri).substr(0, uri.find(':') + 1);
    const bool external_scheme = scheme == "http:" || scheme == "https:" || scheme == "mailto:" || scheme == "tel:";
    if (link && primary && !meta_or_alt && new_window && external_scheme) (void)host->open(uri);

    // The pad never navigates away from its own page: anything else would hand the bridge to
    // a foreign page.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* host = static_cast<GtkHostImpl*>(self);
    // A page that goes away leaves its unfinished frames behind.
    if (event == WEBKIT_LOAD_STARTED) host->frame_parts_.clear();
    if (event == WEBKIT_LOAD_STARTED) host->hand_out_page_key();
    if (event == WEBKIT_LOAD_COMMITTED) host->page_keys_.load_committed();
    if (event == WEBKIT_LOAD_STARTED && host->handlers_.page_load_started) host->handlers_.page_load_started();
    if (event == WEBKIT_LOAD_FINISHED && host->handlers_.page_load_finished) host->handlers_.page_load_finished();
  }

  // The web process died (a renderer crash, or a script that exhausted its memory). The core and
  // its store are intact, so a new load brings the page back as it was last saved; events wait
  // for it as they do at start-up. A page that keeps dying is left alone after a few tries.
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
    auto* host = static_cast<GtkHostImpl*>(self);
    // Only an explicit call of ours ends the process this way, and we make none.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    host->page_keys_.revoke();
    host->frame_parts_.clear();
    if (host->handlers_.page_load_started) host->handlers_.page_load_started();
    // Whether the page comes back is the core's decision: it counts the crashes.
    if (host->handlers_.page_crashed && host->handlers_.page_crashed())
      webkit_web_view_load_uri(host->view_, kRecoveredPageUrl);
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Zest");
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) {
                       return static_cast<GtkHostImpl*>(self)->view_;
                     }),
                     self);
  }

  static gboolean on_signal(gpointer self) {
    auto* host = static_cast<GtkHostImpl*>(self);
    if (host->handlers_.quit_requested)
      host->handlers_.quit_requested();
    else
      host->quit();
    return G_SOURCE_CONTINUE;
  }

  GtkHostOptions options_;
  HostHandlers handlers_;
  bridge::FrameAssembler frame_parts_;
  bridge::PageKeys page_keys_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  AppIndicator* indicator_ = nullptr;
  guint window_state_ = 0;
  std::unique_ptr<X11ShortcutRegistrar> shortcuts_;
  MainLoopQueue main_loop_;
};

}  // namespace

std::expected<void, std::string> init_toolkit(int& argc, char**& argv) {
  // Global hotkeys and window control need X11; on Wayland this runs through XWayland.
  bind_main_thread();
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) {
    const char* display = g_getenv("DISPLAY");
    return std::unexpected(std::string("cannot open the X display") +
                           (display ? " \"" + std::string(display) + "\"" : " (DISPLAY is not set)"));
  }
  return {};
}

std::expected<std::filesystem::path, std::string> user_data_root() {
  const char* root = g_get_user_data_dir();
  if (!root || !*root) return std::unexpected("no user data folder (is HOME set?)");
  return std::filesystem::path(root);
}

std::unique_ptr<GtkHost> GtkHost::create(const GtkHostOptions& options) {
  return std::make_unique<GtkHostImpl>(options);
}

}  // namespace zest::platform::gtk
