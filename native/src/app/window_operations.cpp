/*
 * Checks one page window operation, an object with a string "op", and carries it out on the window
 * or through the page_ready and close callbacks. Each refusal is a std::unexpected text starting
 * "Invalid window operation: ". Pointer operations share one check of button and screen
 * coordinates; resize also needs one of eight edge names.
 */
#include "app/window_operations.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace zest::app {

namespace {

// A refusal quotes this much of a bad value, never megabytes of it.
constexpr std::size_t kQuotedPrefix = 40;

std::string quoted(const platform::Json& value) {
  // Compact output, with invalid UTF-8 replaced rather than thrown on, so quoting a bad value
  // cannot itself fail.
  std::string text = value.dump(-1, ' ', false, platform::Json::error_handler_t::replace);
  // A 100-character dump becomes its first 40 characters followed by "...".
  if (text.size() > kQuotedPrefix) text = text.substr(0, kQuotedPrefix) + "...";
  return text;
}

}  // namespace

std::expected<void, std::string> run_window_operation(const platform::Json& op, const WindowOperationTargets& targets) {
  // Every refusal gets the same prefix, with the detail appended.
  const auto refuse = [](std::string text) { return std::unexpected("Invalid window operation: " + std::move(text)); };
  if (!op.is_object()) return refuse("expected an object, got " + quoted(op));
  const auto name_it = op.find("op");
  // Checked before anything else, so a missing or non-string "op" is refused without a name to
  // quote.
  if (name_it == op.end() || !name_it->is_string()) return refuse("\"op\" must be a string");
  const std::string name = name_it->get<std::string>();
  // Screen positions and buttons: numbers, where one beyond int reads as 0 (a float past the
  // range of int would be undefined behaviour).
  const auto integer = [&op](const char* key) -> std::optional<int> {
    const auto it = op.find(key);
    if (it == op.end() || !it->is_number()) return std::nullopt;
    const double value = it->get<double>();
    // The value is truncated toward zero: 12.9 gives 12 and -3.7 gives -3, while 2e9 is outside
    // the range and gives 0.
    return value >= -1e9 && value <= 1e9 ? static_cast<int>(value) : 0;
  };
  // The array holds button, screenX and screenY in that order. Any missing or non-numeric field
  // refuses the whole operation.
  const auto pointer = [&](const char* operation) -> std::expected<std::array<int, 3>, std::string> {
    const auto button = integer("button"), x = integer("screenX"), y = integer("screenY");
    if (!button || !x || !y)
      return refuse(std::string(operation) + " needs numbers \"button\", \"screenX\" and \"screenY\"");
    return std::array<int, 3>{*button, *x, *y};
  };
  platform::Window& window = targets.window;
  if (name == "ready") {
    // Only the callback runs here; the window itself is not touched.
    targets.page_ready();
  } else if (name == "setAlwaysOnTop") {
    const auto value = op.find("value");
    if (value == op.end() || !value->is_boolean()) return refuse("setAlwaysOnTop needs a boolean \"value\"");
    window.set_always_on_top(value->get<bool>());
  } else if (name == "minimize") {
    window.minimize();
  } else if (name == "toggleMaximize") {
    window.toggle_maximize();
  } else if (name == "close") {
    targets.close();
  } else if (name == "startDrag") {
    const auto at = pointer("startDrag");
    if (!at) return std::unexpected(at.error());
    window.start_move_drag((*at)[0], (*at)[1], (*at)[2]);
  } else if (name == "startResize") {
    static constexpr std::array<std::string_view, 8> kEdges{"n", "s", "e", "w", "ne", "nw", "se", "sw"};
    const auto edge = op.find("edge");
    // The edge must equal one of the eight names exactly, so "N" or "north" is refused.
    if (edge == op.end() || !edge->is_string() || std::ranges::find(kEdges, edge->get<std::string>()) == kEdges.end())
      return refuse("startResize needs an \"edge\" of n, s, e, w, ne, nw, se or sw");
    const auto at = pointer("startResize");
    if (!at) return std::unexpected(at.error());
    window.start_resize_drag(edge->get<std::string>(), (*at)[0], (*at)[1], (*at)[2]);
  } else {
    // The name is quoted as JSON, so "op":"foo" reads unknown operation "foo".
    return refuse("unknown operation " + quoted(*name_it));
  }
  return {};
}

}  // namespace zest::app
