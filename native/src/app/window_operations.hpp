#pragma once
// The page's own window operations, sent on a channel of their own beside the command table and
// run at once on the main thread:
//
//   {"op": "ready"}                                   the page listens for events
//   {"op": "setAlwaysOnTop", "value": <boolean>}
//   {"op": "minimize"}   {"op": "toggleMaximize"}   {"op": "close"}
//   {"op": "startDrag", "button": n, "screenX": n, "screenY": n}
//   {"op": "startResize", "edge": "n"|"s"|"e"|"w"|"ne"|"nw"|"se"|"sw", "button": n, "screenX": n, "screenY": n}
//
// Anything else is refused with "Invalid window operation: " and what is wrong, quoting at
// most a short prefix of a bad value.
#include <expected>
#include <functional>
#include <string>

#include "platform/host.hpp"

namespace zest::app {

struct WindowOperationTargets {
  platform::Window& window;
  std::function<void()> page_ready;
  // Closing is the pad's: it hides and keeps the size, as the window's own close button does.
  std::function<void()> close;
};

std::expected<void, std::string> run_window_operation(const platform::Json& operation,
                                                      const WindowOperationTargets& targets);

}  // namespace zest::app
