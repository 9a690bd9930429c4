// The baseline for the start-up and memory benchmark: the least a WebKitGTK window can be. It
// serves a one-line page from a custom scheme and shows the window once the page has loaded,
// which is what the pad does too.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace {
constexpr char kPage[] = "<!doctype html><p>baseline</p>";

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof(kPage) - 1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, sizeof(kPage) - 1, "text/html");
  g_object_unref(stream);
}
}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const std::string base = argc > 1 ? argv[1] : std::string(g_get_tmp_dir()) + "/zest-bench-baseline";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", (base + "/data").c_str(), "base-cache-directory", (base + "/cache").c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer window) {
                     if (event == WEBKIT_LOAD_FINISHED) gtk_widget_show(GTK_WIDGET(window));
                   }),
                   window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://page/index.html");
  gtk_main();
  return 0;
}
