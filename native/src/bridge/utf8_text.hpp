#pragma once
// UTF-8 text measured as the page measures strings, in UTF-16 code units.
#include <cstddef>
#include <optional>
#include <string_view>

namespace zest::bridge {

// The byte length of the first `units` UTF-16 code units of `text`, checked to be strict UTF-8
// on the way (no overlong forms, no surrogates, nothing above U+10FFFF: such text could never
// be sent back to the page). nullopt when the text is invalid, too short, or the count ends
// inside a character.
std::optional<std::size_t> utf8_prefix(std::string_view text, std::size_t units);

}  // namespace zest::bridge
