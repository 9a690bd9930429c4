#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zest::app {

// What a global hotkey, a second launch or `--action` can ask of the pad.
enum class PadAction { toggle, transparent, pinned };

// Exact and case-sensitive: "Toggle" is not an action.
std::optional<PadAction> parse_pad_action(std::string_view name);
std::string_view to_string(PadAction action);

// The action the first "--action" of a command line asks for (args without argv[0]). Empty
// when there is no "--action", no value after it, or the value is not an action.
std::optional<PadAction> requested_action(std::span<const std::string> args);

// A second launch without "--action" means "toggle"; with one, only a valid value does anything.
std::optional<PadAction> second_launch_action(std::span<const std::string> args);

bool has_flag(std::span<const std::string> args, std::string_view flag);

}  // namespace zest::app
