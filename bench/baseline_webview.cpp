// The baseline of the start-up, summon and memory benchmarks: the least a WebKitGTK window can
// be. It serves a one-line page from a custom scheme and shows the window once the page has
// loaded, which is what the pad does too.
//
//   baseline_webview [--bare] [--hotkey CHORD] [DATA_DIR]
//
// --hotkey grabs CHORD (as the keybinding manifest writes it) on the root window the way the
// pad grabs its global hotkeys, and shows or hides the window on each press. --bare leaves the
// web view out: a plain GTK window, shown at once.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "chord.hpp"

namespace {
constexpr char kPage[] = "<!doctype html><p>baseline</p>";

struct Grab {
  GtkWidget* window = nullptr;
  GtkWidget* focus = nullptr;
  KeyCode keycode = 0;
  unsigned modifiers = 0;
};

// The lock keys (Caps Lock, Num Lock) must not stop the chord, so it is grabbed with each of them.
constexpr unsigned kLockMasks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof(kPage) - 1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, sizeof(kPage) - 1, "text/html");
  g_object_unref(stream);
}

GdkFilterReturn on_root_event(GdkXEvent* native, GdkEvent*, gpointer data) {
  const auto* event = static_cast<XEvent*>(native);
  const auto* grab = static_cast<Grab*>(data);
  if (event->type != KeyPress || event->xkey.keycode != grab->keycode ||
      (event->xkey.state & ~static_cast<unsigned>(LockMask | Mod2Mask)) != grab->modifiers)
    return GDK_FILTER_CONTINUE;
  if (gtk_widget_get_visible(grab->window)) {
    gtk_widget_hide(grab->window);
  } else {
    gtk_widget_show(grab->window);
    gtk_window_present_with_time(GTK_WINDOW(grab->window), static_cast<guint32>(event->xkey.time));
    if (grab->focus) gtk_widget_grab_focus(grab->focus);
  }
  return GDK_FILTER_REMOVE;
}

bool grab_chord(Grab& grab, const bench::Chord& chord) {
  GdkDisplay* display = gdk_display_get_default();
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  grab.keycode = XKeysymToKeycode(dpy, chord.key);
  grab.modifiers = chord.modifiers;
  gdk_x11_display_error_trap_push(display);
  for (unsigned lock : kLockMasks)
    XGrabKey(dpy, grab.keycode, chord.modifiers | lock, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync);
  XSync(dpy, False);
  if (gdk_x11_display_error_trap_pop(display) != 0) return false;
  gdk_window_add_filter(gdk_get_default_root_window(), on_root_event, &grab);
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  bool bare = false;
  const char* hotkey = nullptr;
  std::string base = std::string(g_get_tmp_dir()) + "/zest-bench-baseline";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--bare") == 0)
      bare = true;
    else if (std::strcmp(argv[i], "--hotkey") == 0 && i + 1 < argc)
      hotkey = argv[++i];
    else
      base = argv[i];
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Zest baseline");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                     if (gtk_main_level() > 0) gtk_main_quit();
                   }),
                   nullptr);

  Grab grab{window, nullptr, 0, 0};
  if (hotkey) {
    const auto chord = bench::parse_chord(hotkey);
    if (!chord) {
      std::fprintf(stderr, "baseline_webview: cannot read the chord %s\n", hotkey);
      return 2;
    }
    if (!grab_chord(grab, *chord)) {
      std::fprintf(stderr, "baseline_webview: %s is taken\n", hotkey);
      return 1;
    }
  }

  if (bare) {
    gtk_widget_show(window);
  } else {
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", (base + "/data").c_str(), "base-cache-directory", (base + "/cache").c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    grab.focus = view;
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show(view);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer shown) {
                       if (event == WEBKIT_LOAD_FINISHED) gtk_widget_show(GTK_WIDGET(shown));
                     }),
                     window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://page/index.html");
  }
  gtk_main();
  return 0;
}
