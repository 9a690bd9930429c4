/*
 * Builds the Linux host. init_toolkit binds the main thread and opens GTK on the X11 backend, and
 * GtkHost::create makes a GtkHostImpl, which builds the page view, the window around the view's
 * widget and the tray against its one HostHandlers, then the X11 shortcut registrar and its
 * SIGTERM, SIGINT and SIGHUP watches. Host roles are handed out as references to its members, or
 * to itself for the clipboard, main thread and URL opener. Most calls check the main thread first;
 * run enters gtk_main and, once quit ends it, closes the main loop queue.
 */
#include "platform/gtk/gtk_host.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <memory>
#include <system_error>
#include <utility>

#include "platform/gtk/host_window.hpp"
#include "platform/gtk/main_loop.hpp"
#include "platform/gtk/page_view.hpp"
#include "platform/gtk/secret_store.hpp"
#include "platform/gtk/tray.hpp"
#include "platform/gtk/x11_shortcuts.hpp"

namespace zest::platform::gtk {

namespace {

// Copies the message before freeing the error; a null error gives "unknown error".
std::string take_error(GError* error) {
  std::string message = error ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}

// The one object behind the Host interfaces. It holds the roles, each in a file of its own, and
// answers for the few desktop services small enough to need none: the clipboard, the URL
// opener, the main thread and the signals that end the pad.
class GtkHostImpl final : public GtkHost, public Clipboard, public MainThread, public UrlOpener {
 public:
  // Members start in declaration order, so page_ gets the copy in options_ and is built before
  // window_, which takes page_.widget().
  explicit GtkHostImpl(const GtkHostOptions& options)
      : options_(options),
        page_(options_, handlers_, *this),
        window_(handlers_, page_.widget(), options_.default_size, options_.minimum_size),
        tray_(handlers_) {
    shortcuts_ = std::make_unique<X11ShortcutRegistrar>();
    // The watches run on_signal from the GLib main loop, on the main thread, not inside a signal
    // handler.
    g_unix_signal_add(SIGTERM, &GtkHostImpl::on_signal, this);
    g_unix_signal_add(SIGINT, &GtkHostImpl::on_signal, this);
    g_unix_signal_add(SIGHUP, &GtkHostImpl::on_signal, this);
  }

  // ---- Host ----------------------------------------------------------------------------
  Window& window() override { return window_; }
  PageChannel& page() override { return page_; }
  Clipboard& clipboard() override { return *this; }
  MainThread& main_thread() override { return *this; }
  UrlOpener& url_opener() override { return *this; }
  GlobalShortcutRegistrar& shortcuts() override { return *shortcuts_; }
  CredentialStore& credentials() override { return credentials_; }

  // Same as the free user_data_root below.
  std::expected<std::filesystem::path, std::string> user_data_root() const override { return gtk::user_data_root(); }

  std::expected<std::filesystem::path, std::string> user_config_root() const override {
    const char* root = g_get_user_config_dir();
    // A null or empty directory is an error, not a relative path.
    if (!root || !*root) return std::unexpected("no user configuration folder (is HOME set?)");
    return std::filesystem::path(root);
  }

  std::expected<std::filesystem::path, std::string> executable_path() const override {
    std::error_code ec;
    // The link to the running executable under /proc.
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected("cannot tell where this program is: " + ec.message());
    return path;
  }

  void set_handlers(HostHandlers handlers) override { handlers_ = std::move(handlers); }

  void make_background_transparent() override {
    expect_main_thread("GtkHost::make_background_transparent");
    page_.make_background_transparent();
  }

  std::expected<void, std::string> create_tray(const std::string& tooltip,
                                               const std::vector<TrayItem>& items) override {
    expect_main_thread("GtkHost::create_tray");
    return tray_.create(options_.runtime_folder, tooltip, items);
  }

  void set_tray_item_checked(std::string_view id, bool checked) override {
    expect_main_thread("GtkHost::set_tray_item_checked");
    tray_.set_checked(id, checked);
  }

  void load_page() override {
    expect_main_thread("GtkHost::load_page");
    page_.load();
  }

  void settle_page(std::chrono::milliseconds limit, std::function<void()> done) override {
    expect_main_thread("GtkHost::settle_page");
    page_.settle(limit, std::move(done));
  }

  void quit() override {
    expect_main_thread("GtkHost::quit");
    // With no loop running (before run or after it returns) quit does nothing.
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  void run() override {
    expect_main_thread("GtkHost::run");
    gtk_main();
    // Runs only after gtk_main returns, so the queue closes once no loop will run what it holds.
    main_loop_.close();
  }

  // ---- Clipboard -----------------------------------------------------------------------
  std::expected<void, std::string> set_text(const std::string& text) override {
    expect_main_thread("Clipboard::set_text");
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return std::unexpected("The clipboard is not available");
    // The length is passed, so GTK need not measure the text.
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
    // take_error copies the message and frees the GError.
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return std::unexpected(take_error(error));
    return {};
  }

 private:
  // The core's quit_requested handler decides when one is set; otherwise the loop quits at once.
  // The watch stays, so a repeated signal is handled again.
  static gboolean on_signal(gpointer self) {
    auto* host = static_cast<GtkHostImpl*>(self);
    if (host->handlers_.quit_requested)
      host->handlers_.quit_requested();
    else
      host->quit();
    return G_SOURCE_CONTINUE;
  }

  // Declared in the order they are made; they go in the reverse: the tray, then the window
  // with the view inside it, before the loop's queue and the shortcuts.
  GtkHostOptions options_;
  HostHandlers handlers_;
  // Made in the constructor body, after the members below it.
  std::unique_ptr<X11ShortcutRegistrar> shortcuts_;
  // Keyed by ZEST_APP_ID.
  SecretCredentialStore credentials_{ZEST_APP_ID};
  MainLoopQueue main_loop_;
  // Built before window_, which holds its widget.
  PageView page_;
  HostWindow window_;
  Tray tray_;
};

}  // namespace

std::expected<void, std::string> init_toolkit(int& argc, char**& argv) {
  // Global hotkeys and window control need X11; on Wayland this runs through XWayland.
  bind_main_thread();
  // Must come before gtk_init_check to keep GTK off Wayland.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) {
    const char* display = g_getenv("DISPLAY");
    // E.g. DISPLAY ":0" gives `cannot open the X display ":0"`.
    return std::unexpected(std::string("cannot open the X display") +
                           (display ? " \"" + std::string(display) + "\"" : " (DISPLAY is not set)"));
  }
  return {};
}

std::expected<std::filesystem::path, std::string> user_data_root() {
  const char* root = g_get_user_data_dir();
  // A null or empty directory is an error, not a relative path.
  if (!root || !*root) return std::unexpected("no user data folder (is HOME set?)");
  return std::filesystem::path(root);
}

std::unique_ptr<GtkHost> GtkHost::create(const GtkHostOptions& options) {
  return std::make_unique<GtkHostImpl>(options);
}

}  // namespace zest::platform::gtk
