/*
 * Decides which window size to open with, from stored JSON, and which current size to remember,
 * from live metrics. Both reject anything below kMinimumWindowSize. to_json writes the same
 * two-key shape that startup_window_size reads back.
 */
#include "app/window_size.hpp"

#include <cmath>
#include <limits>

namespace zest::app {

namespace {
bool at_least_minimum(WindowSize size) {
  return size.width >= kMinimumWindowSize.width && size.height >= kMinimumWindowSize.height;
}

std::optional<std::uint32_t> read_dimension(const nlohmann::json& value) {
  // Unsigned or non-negative integer JSON only: -1 and 640.0 are rejected, since a float is not an
  // integer here.
  const bool whole_and_not_negative =
      value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
  if (!whole_and_not_negative) return std::nullopt;
  const auto n = value.get<std::uint64_t>();
  // Values above 4294967295 would wrap in a uint32, so they are refused.
  if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}
}  // namespace

WindowSize startup_window_size(const std::optional<nlohmann::json>& stored) {
  // Exactly two keys: {"width":900,"height":700,"x":0} falls back to the default.
  if (!stored || !stored->is_object() || stored->size() != 2) return kDefaultWindowSize;
  const auto w = stored->find("width");
  const auto h = stored->find("height");
  if (w == stored->end() || h == stored->end()) return kDefaultWindowSize;
  const auto width = read_dimension(*w);
  const auto height = read_dimension(*h);
  if (!width || !height) return kDefaultWindowSize;
  const WindowSize size{*width, *height};
  // Example: 400x700 is below the 480 minimum width, so the default 800x600 is used.
  return at_least_minimum(size) ? size : kDefaultWindowSize;
}

std::optional<WindowSize> recordable_size(const platform::WindowMetrics& m) {
  if (!m.physical_width || !m.physical_height) return std::nullopt;
  if (m.maximized || m.fullscreen || m.minimized) return std::nullopt;
  // A missing scale means 1:1; a zero, negative or non-finite one yields nothing.
  const double scale = m.scale_factor.value_or(1.0);
  if (!std::isfinite(scale) || scale <= 0) return std::nullopt;
  // std::round rounds halves away from zero, which is the rule we want.
  const double width = std::round(*m.physical_width / scale);
  const double height = std::round(*m.physical_height / scale);
  constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
  // Guards the uint32 casts below against out-of-range and non-finite results.
  if (!std::isfinite(width) || !std::isfinite(height) || width < 0 || height < 0 || width > kMax || height > kMax)
    return std::nullopt;
  const WindowSize size{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  if (!at_least_minimum(size)) return std::nullopt;
  return size;
}

nlohmann::json to_json(WindowSize size) {
  return nlohmann::json{{"width", size.width}, {"height", size.height}};
}

}  // namespace zest::app
