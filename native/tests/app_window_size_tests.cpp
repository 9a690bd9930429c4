/*
 * Table-driven checks of the two window-size rules: which stored value the app may start at, and
 * which live window metrics may be remembered as a size. Each case pairs one input with the exact
 * expected result, and SCOPED_TRACE names the input of a failing case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/window_size.hpp"

namespace zest::app {
namespace {

using nlohmann::json;

TEST(StartupWindowSize, UsesOnlyAStoredSizeOfTheRightShapeAndAtLeastTheMinimum) {
  // A stored value counts only as an object with exactly width and height, both integers that fit
  // in 32 bits and at least the 480 by 360 minimum; anything else, absence and null included,
  // falls back to 800 by 600.
  const std::vector<std::pair<std::optional<json>, WindowSize>> cases = {
      {std::nullopt, {800, 600}},
      {json::parse(R"({"width":900,"height":700})"), {900, 700}},
      {json::parse(R"({"width":480,"height":360})"), {480, 360}},
      {json::parse(R"({"width":300,"height":700})"), {800, 600}},
      {json::parse(R"({"width":900,"height":359})"), {800, 600}},
      {json::parse(R"({"width":-900,"height":700})"), {800, 600}},
      {json::parse(R"({"width":900.5,"height":700})"), {800, 600}},
      {json::parse(R"({"width":"900","height":700})"), {800, 600}},
      {json::parse(R"({"width":4294967296,"height":700})"), {800, 600}},
      {json::parse(R"({"width":900})"), {800, 600}},
      {json::parse(R"({"width":900,"height":700,"x":1})"), {800, 600}},
      {json::parse(R"([900,700])"), {800, 600}},
      {json::parse(R"(null)"), {800, 600}},
  };
  for (const auto& [stored, expected] : cases) {
    SCOPED_TRACE(stored ? stored->dump() : "none");
    EXPECT_EQ(startup_window_size(stored), expected);
  }
}

TEST(RecordableSize, ConvertsPhysicalPixelsAndRefusesWhatShouldNotBeRemembered) {
  using platform::WindowMetrics;
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    WindowMetrics metrics;
    std::optional<WindowSize> expected;
  };
  // Physical pixels are divided by the scale factor and rounded: 1200x900 at 1.5 gives 800x600,
  // and 961 / 2.0 = 480.5 rounds away from zero to 481. 719 / 1.5 = 479.3 rounds to 479, under the
  // 480 minimum, so nothing is remembered. A missing scale counts as 1, but a missing size, a
  // zero, negative or NaN scale, an infinite or over-32-bit dimension, or a maximized, fullscreen
  // or minimized window gives nothing.
  const std::vector<Case> cases = {
      {"plain", {1000, 700, 1.0}, WindowSize{1000, 700}},
      {"150 % display", {1200, 900, 1.5}, WindowSize{800, 600}},
      {"halves round away from zero", {961, 721, 2.0}, WindowSize{481, 361}},
      {"below the minimum after rounding", {719, 900, 1.5}, std::nullopt},
      {"failed scale query counts as 1", {900, 700, std::nullopt}, WindowSize{900, 700}},
      {"failed size query", {std::nullopt, 700, 1.0}, std::nullopt},
      {"zero scale", {900, 700, 0.0}, std::nullopt},
      {"negative scale", {900, 700, -1.0}, std::nullopt},
      {"NaN scale", {900, 700, nan}, std::nullopt},
      {"infinite size", {inf, 700, 1.0}, std::nullopt},
      {"beyond 32 bits", {5e9, 700, 1.0}, std::nullopt},
      {"maximized", {1280, 800, 1.0, true}, std::nullopt},
      {"fullscreen", {1280, 800, 1.0, false, true}, std::nullopt},
      {"minimized", {1280, 800, 1.0, false, false, true}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recordable_size(c.metrics), c.expected);
  }
}

}  // namespace
}  // namespace zest::app
