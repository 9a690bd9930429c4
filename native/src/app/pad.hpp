#pragma once
#include <functional>
#include <optional>
#include <string>

#include "app/event_queue.hpp"
#include "app/pad_action.hpp"
#include "app/pending_actions.hpp"
#include "app/window_size.hpp"
#include "platform/host.hpp"

namespace zest::app {

// The pad's visibility and size bookkeeping: what hotkeys, second launches, the tray and the
// first page load ask of the one window. Main thread only.
class Pad {
 public:
  // Persists the size in `geometry` off the main thread: a database that another program holds
  // must never keep the pad on screen.
  using SizeWriter = std::function<void()>;

  Pad(platform::Window& window, EventQueue& events, PendingActions& pending, WindowGeometryState& geometry,
      SizeWriter persist_size);

  void show();
  void hide();
  void perform(PadAction action);
  // Runs the action now once the page has loaded, else queues it for the first display.
  void request(PadAction action);

  // The first finished page load of the process shows the pad (unless it starts hidden) and
  // runs what was queued. Later loads (a reload) change nothing.
  void page_loaded();
  // Started at login in the tray: the first page load leaves the window off the screen, and the
  // first toggle or the tray's "Show" brings it up.
  void start_hidden() { start_hidden_ = true; }

  void resized();
  // Maximized, fullscreen or minimized changed.
  void state_changed();
  // Closing only hides, at once: the process lives on in the tray.
  void close_requested();
  void save_size();

 private:
  void record_size();

  platform::Window& window_;
  EventQueue& events_;
  PendingActions& pending_;
  WindowGeometryState& geometry_;
  SizeWriter persist_size_;
  // The size recorded before the latest one. Window managers may report a maximized size a
  // moment before the state that explains it; this is the size to go back to then.
  std::optional<WindowSize> before_latest_;
  bool first_load_done_ = false;
  bool start_hidden_ = false;
};

}  // namespace zest::app
