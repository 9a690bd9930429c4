/*
 * Tests how a PadAction is read from arguments for a first launch and for later launches, and that
 * action names survive a round trip.
 */
#include <gtest/gtest.h>

#include "app/pad_action.hpp"

namespace zest::app {
namespace {

using Args = std::vector<std::string>;

struct LaunchCase {
  const char* name;
  Args args;
  std::optional<PadAction> first_launch;
  std::optional<PadAction> later_launch;
};

// Only the first "--action" is read, and its value must match exactly in case. Without it, a first
// launch gets no action, while a later launch defaults to toggle. A bad or missing value gives no
// action on either launch, and "--action=pinned" is not recognised at all.
TEST(PadActionArguments, FirstAndLaterLaunchesReadTheFirstActionArgument) {
  const std::vector<LaunchCase> cases = {
      {"no arguments", {}, std::nullopt, PadAction::toggle},
      {"unrelated arguments", {"--verbose", "x"}, std::nullopt, PadAction::toggle},
      {"toggle", {"--action", "toggle"}, PadAction::toggle, PadAction::toggle},
      {"transparent", {"--action", "transparent"}, PadAction::transparent, PadAction::transparent},
      {"pinned after other args", {"-x", "--action", "pinned"}, PadAction::pinned, PadAction::pinned},
      {"case matters", {"--action", "Pinned"}, std::nullopt, std::nullopt},
      {"unknown value", {"--action", "explode"}, std::nullopt, std::nullopt},
      {"trailing --action", {"--action"}, std::nullopt, std::nullopt},
      {"only the first --action counts", {"--action", "nope", "--action", "pinned"}, std::nullopt, std::nullopt},
      {"first of two valid", {"--action", "pinned", "--action", "toggle"}, PadAction::pinned, PadAction::pinned},
      {"--action=value is not the form", {"--action=pinned"}, std::nullopt, PadAction::toggle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(requested_action(c.args), c.first_launch);
    EXPECT_EQ(second_launch_action(c.args), c.later_launch);
  }
}

// parse_pad_action must return each action from its own to_string name.
TEST(PadActionArguments, NamesRoundTrip) {
  for (const PadAction action : {PadAction::toggle, PadAction::transparent, PadAction::pinned})
    EXPECT_EQ(parse_pad_action(to_string(action)), action);
}

}  // namespace
}  // namespace zest::app
