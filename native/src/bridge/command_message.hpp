#pragma once
// Reading a command message, the JSON text {"cmd": ..., "args": {...}} (see command_table.hpp),
// into a call: bounded in depth, with refusals that name what is wrong.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "bridge/command_table.hpp"

namespace zest::bridge {

// How deeply an argument's value may nest arrays and objects (the argument's own container is
// the first level). The page's deepest value is a few levels; a deeper argument is refused as
// the message is read, with a message that names it.
inline constexpr std::size_t kMaxArgumentDepth = 256;

std::expected<Call, Json> parse_call(std::string_view message);

// The parts a command frame shares with a message (command_frame.hpp).

// Reads JSON text within the depth bound. `unreadable` is the refusal of a text that is not
// JSON; `what` names the text in the refusal of one nested too deeply outside the arguments.
std::expected<Json, Json> read_message(std::string_view text, std::string_view unreadable, std::string_view what);
// The call a parsed message stands for: a command name, and arguments that are an object.
std::expected<Call, Json> call_from_json(Json parsed);
// "invalid argument <name> for command "<command>": <problem>", the name quoted by a prefix.
std::string argument_error(std::string_view command, std::string_view name, std::string_view problem);

}  // namespace zest::bridge
