#include <algorithm>
#include <string>

#include "store/tables.hpp"

namespace zest::store::tables {

Result<std::string> to_json_text(const Json& value) {
  try {
    return value.dump();
  } catch (const Json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

namespace {

// A list of marks nests two levels. Anything far deeper was never written by the page, and an
// answer holding it would be written out by recursion, one stack frame per level.
constexpr std::size_t max_highlights_depth = 64;

// The deepest nesting of arrays and objects in a JSON text, counted without parsing it.
std::size_t nesting_depth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

std::optional<Json> read_highlights(std::string_view text) {
  if (nesting_depth(text) > max_highlights_depth) return std::nullopt;
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<std::string> string_member_fault(std::string_view row, std::size_t index, const Json& object,
                                               const char* member, bool non_empty) {
  const auto a_type = [](const Json& value) -> std::string {
    switch (value.type()) {
      case Json::value_t::null: return "null";
      case Json::value_t::array: return "an array";
      case Json::value_t::object: return "an object";
      default: return std::string("a ") + value.type_name();
    }
  };
  const std::string name = std::string(row) + " " + std::to_string(index);
  if (!object.is_object()) return name + " is " + a_type(object) + ", not an object";
  const auto found = object.find(member);
  if (found == object.end()) return name + " has no " + member;
  if (!found->is_string()) return name + "'s " + member + " is " + a_type(*found);
  if (non_empty && found->get_ref<const std::string&>().empty()) return name + "'s " + member + " is empty";
  return std::nullopt;
}

Result<Json> parse_json_text(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const Json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace zest::store::tables
