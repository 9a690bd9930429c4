#pragma once
#include <functional>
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
  // Persists the size; answers the store's message on failure.
  using SizeWriter = std::function<std::expected<void, std::string>(WindowSize)>;

  Pad(platform::Window& window, EventQueue& events, PendingActions& pending,
      WindowGeometryState& geometry, SizeWriter write_size);

  void show();
  void hide();
  void perform(PadAction action);
  // Runs the action now once the page has loaded, else queues it for the first display.
  void request(PadAction action);

  // The first finished page load of the process shows the pad and runs what was queued.
  // Later loads (a reload) change nothing.
  void page_loaded();

  void resized();
  // Closing only hides: the process lives on in the tray.
  void close_requested();
  void save_size();

 private:
  void record_size();

  platform::Window& window_;
  EventQueue& events_;
  PendingActions& pending_;
  WindowGeometryState& geometry_;
  SizeWriter write_size_;
  bool first_load_done_ = false;
};

}  // namespace zest::app
