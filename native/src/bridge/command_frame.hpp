#pragma once
// The command frame: a call with large texts (whole tabs), the body of a POST to
// zest://app/bridge, so that neither side escapes, copies into JSON or parses megabytes of text:
//
//   {"cmd": ..., "args": {...}, "texts": [[<pointer>, <length>], ...]}   one line of JSON
//   \n
//   the texts, one after another in the order listed
//
// Each pointer (RFC 6901, relative to args) names a string member of args, sent empty, that
// receives its text. Lengths count UTF-16 code units, as the page measures strings; the body
// is UTF-8.
#include <expected>
#include <string_view>

#include "bridge/command_table.hpp"

namespace zest::bridge {

std::expected<Call, Json> parse_frame(std::string_view frame);

}  // namespace zest::bridge
