// Zest's entry point on Linux: the options, the single-instance hand-off, the GTK host, then the
// core.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/command_line.hpp"
#include "app/data_folder.hpp"
#include "app/window_size.hpp"
#include "platform/gtk/gtk_host.hpp"
#include "platform/gtk/single_instance.hpp"

namespace {

int fail(const std::string& message) {
  std::cerr << "zest: application startup failed: " << message << '\n';
  return EXIT_FAILURE;
}

}  // namespace

int main(int argc, char** argv) {
  namespace gtk = zest::platform::gtk;
  const std::vector<std::string> given(argv + 1, argv + argc);
  const auto command_line = zest::app::read_command_line(given);
  if (!command_line.launch) {
    std::cout << command_line.out << std::flush;
    std::cerr << command_line.err;
    // Help that could not be written (a closed or full output) is a failure like any other.
    return std::cout ? command_line.exit_code : EXIT_FAILURE;
  }
  const std::vector<std::string>& args = command_line.launch->args;
  const bool automation = command_line.launch->automation;

  const auto folders = zest::app::resolve_data_folders(gtk::user_data_root(), zest::app::process_environment);
  if (!folders) return fail(folders.error());
  // Made here, before the single instance may put its lock inside it, so a folder that cannot
  // be made is reported as the data folder it is.
  if (auto created = zest::app::create_data_folder(folders->data); !created) return fail(created.error());
  const auto& runtime_folder = folders->instance;

  // WebDriver starts a fresh pad of its own: it never hands off, and it stays out of the way
  // of a pad that already runs on the same data.
  auto instance = gtk::SingleInstance::acquire(runtime_folder, args, /*may_run_unlocked=*/automation);
  if (!instance) return fail(instance.error());
  if (instance->first == gtk::SingleInstance::Outcome::handed_off) return EXIT_SUCCESS;

  if (auto toolkit = gtk::init_toolkit(argc, argv); !toolkit) return fail(toolkit.error());

  auto host = gtk::GtkHost::create({
      .webview_folder = folders->data / "webview",
      .runtime_folder = runtime_folder,
      .automation = automation,
      .default_size = {zest::app::kDefaultWindowSize.width, zest::app::kDefaultWindowSize.height},
      .minimum_size = {zest::app::kMinimumWindowSize.width, zest::app::kMinimumWindowSize.height},
  });
  zest::app::App app(*host, args);
  if (auto ready = app.setup(); !ready) return fail(ready.error());

  // Launches that arrived during set-up were answered already; they run from the main loop now.
  if (instance->second) {
    instance->second->deliver([&app, &host](std::vector<std::string> later) {
      host->main_thread().post([&app, later = std::move(later)] { app.second_launch(later); });
    });
  }

  host->run();
  if (instance->second) instance->second->stop();
  app.exited();
  return EXIT_SUCCESS;
}
