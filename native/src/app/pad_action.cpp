/*
 * Maps action names to PadAction and back, and reads the command-line forms. A first launch uses
 * only an explicit "--action"; a second launch defaults to toggle.
 */
#include "app/pad_action.hpp"

#include <algorithm>

namespace zest::app {

std::optional<PadAction> parse_pad_action(std::string_view name) {
  if (name == "toggle") return PadAction::toggle;
  if (name == "transparent") return PadAction::transparent;
  if (name == "pinned") return PadAction::pinned;
  return std::nullopt;
}

std::string_view to_string(PadAction action) {
  switch (action) {
    case PadAction::toggle: return "toggle";
    case PadAction::transparent: return "transparent";
    case PadAction::pinned: return "pinned";
  }
  // Reached only by a value outside the three enumerators.
  return "toggle";
}

namespace {
// Distinguishes "no --action at all" from "--action with a useless value".
struct ActionArgument {
  bool present = false;
  std::optional<PadAction> action;
};

ActionArgument find_action(std::span<const std::string> args) {
  // Only the first "--action" counts: with --action pinned --action toggle the result is pinned.
  const auto it = std::ranges::find(args, std::string_view{"--action"});
  if (it == args.end()) return {};
  const auto value = std::next(it);
  // A trailing "--action" with nothing after it is present but names no action.
  if (value == args.end()) return {.present = true};
  return {.present = true, .action = parse_pad_action(*value)};
}
}  // namespace

std::optional<PadAction> requested_action(std::span<const std::string> args) {
  return find_action(args).action;
}

std::optional<PadAction> second_launch_action(std::span<const std::string> args) {
  const ActionArgument found = find_action(args);
  // No arguments gives toggle; "--action bogus" gives nothing, so a second launch does nothing.
  return found.present ? found.action : PadAction::toggle;
}

bool has_flag(std::span<const std::string> args, std::string_view flag) {
  // Matches whole arguments only: "--flag=x" does not match "--flag".
  return std::ranges::find(args, flag) != args.end();
}

}  // namespace zest::app
