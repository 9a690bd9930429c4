#pragma once

// Strict reading of JSON values into typed records. Every failure is a short message that
// names where the offending value sits, so a caller can tell which of many nested members was
// wrong: "tabs[1].highlights[0].from: expected an integer from 0 to 4294967295, got 1.5",
// "snippets[0]: missing member mode", or, for the root value, "missing member activeTabId".

#include <cstdint>
#include <string>
#include <string_view>

#include "store/json.hpp"
#include "store/result.hpp"

namespace zest::store::json_reader {

// Path of a member or element below `parent` ("" is the root).
std::string member_path(std::string_view parent, std::string_view member);
std::string element_path(std::string_view parent, std::size_t index);

// A short description of a value for messages: scalars as their JSON text, containers by kind.
std::string describe(const Json& value);

Result<void> expect_object(const Json& value, std::string_view path);
Result<void> expect_array(const Json& value, std::string_view path);

// The member `name` of `object` (which must be an object); missing fails.
Result<const Json*> require_member(const Json& object, std::string_view name, std::string_view object_path);
// The member `name`, or null when it is missing.
const Json* find_member(const Json& object, std::string_view name);

Result<std::string> read_string(const Json& value, std::string_view path);
Result<bool> read_bool(const Json& value, std::string_view path);
Result<std::uint32_t> read_u32(const Json& value, std::string_view path);

}  // namespace zest::store::json_reader
