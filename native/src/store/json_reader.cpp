/*
 * Checks values in parsed JSON and reports what was found and where. Each check returns a Result
 * whose error comes from mismatch and fail: the path built with member_path and element_path, then
 * "expected X, got Y", with Y from describe. Callers pass a longer path as they go deeper, so an
 * error reads like "bindings[1].id: expected a string, got 5".
 */
#include "store/json_reader.hpp"

#include <cmath>
#include <limits>

#include "store/quote.hpp"

namespace zest::store::json_reader {
namespace {

std::unexpected<std::string> fail(std::string_view path, std::string_view message) {
  // An empty path leaves the bare message, so a top-level error has no leading ": ".
  if (path.empty()) return std::unexpected(std::string(message));
  std::string text(path);
  text += ": ";
  text += message;
  return std::unexpected(std::move(text));
}

std::unexpected<std::string> mismatch(const Json& value, std::string_view path, std::string_view expected) {
  std::string message = "expected ";
  message += expected;
  message += ", got ";
  message += describe(value);
  return fail(path, message);
}

}  // namespace

std::string member_path(std::string_view parent, std::string_view member) {
  std::string path(parent);
  // An empty parent gives just the member name: member_path("", "id") is "id",
  // member_path("bindings[1]", "id") is "bindings[1].id".
  if (!path.empty()) path += '.';
  path += member;
  return path;
}

std::string element_path(std::string_view parent, std::size_t index) {
  // There is no empty-parent case here: element_path("", 3) is "[3]".
  std::string path(parent);
  path += '[';
  path += std::to_string(index);
  path += ']';
  return path;
}

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    case Json::value_t::binary: return "binary data";
    case Json::value_t::discarded: return "nothing";
    case Json::value_t::string: {
      // Replace, never throw: a string with broken UTF-8 must still be describable.
      const auto& text = value.get_ref<const std::string&>();
      const std::string_view prefix = short_prefix(text);
      // The replace handler substitutes broken UTF-8 instead of throwing, and dumping adds the
      // quotes and escapes.
      std::string quoted = Json(std::string(prefix)).dump(-1, ' ', false, Json::error_handler_t::replace);
      if (prefix.size() == text.size()) return quoted;
      // When short_prefix shortened the text, "..." goes just inside the closing quote and
      // cut_note(text) follows it.
      quoted.insert(quoted.size() - 1, "...");
      return quoted + cut_note(text);
    }
    // Numbers, booleans and null print as their JSON text, such as 5 or null.
    default: return value.dump();
  }
}

Result<void> expect_object(const Json& value, std::string_view path) {
  if (!value.is_object()) return mismatch(value, path, "an object");
  return {};
}

Result<void> expect_array(const Json& value, std::string_view path) {
  if (!value.is_array()) return mismatch(value, path, "an array");
  return {};
}

const Json* find_member(const Json& object, std::string_view name) {
  // A non-object has no members rather than being an error; require_member is the checking form.
  if (!object.is_object()) return nullptr;
  const auto& members = object.get_ref<const Json::object_t&>();
  const auto found = members.find(name);
  return found == members.end() ? nullptr : &found->second;
}

Result<const Json*> require_member(const Json& object, std::string_view name, std::string_view object_path) {
  if (auto is_object = expect_object(object, object_path); !is_object) {
    return std::unexpected(std::move(is_object.error()));
  }
  if (const Json* member = find_member(object, name)) return member;
  std::string message = "missing member ";
  message += name;
  return fail(object_path, message);
}

Result<std::string> read_string(const Json& value, std::string_view path) {
  if (!value.is_string()) return mismatch(value, path, "a string");
  return value.get_ref<const std::string&>();
}

Result<bool> read_bool(const Json& value, std::string_view path) {
  if (!value.is_boolean()) return mismatch(value, path, "a boolean");
  return value.get<bool>();
}

Result<std::uint32_t> read_u32(const Json& value, std::string_view path) {
  constexpr auto max = std::numeric_limits<std::uint32_t>::max();
  constexpr std::string_view expected = "an integer from 0 to 4294967295";
  switch (value.type()) {
    // Each integer kind is range-checked in its own width before narrowing, so 4294967296 and -1
    // both fall through to the mismatch.
    case Json::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      if (number <= max) return static_cast<std::uint32_t>(number);
      break;
    }
    case Json::value_t::number_integer: {
      const auto number = value.get<std::int64_t>();
      if (number >= 0 && number <= static_cast<std::int64_t>(max)) {
        return static_cast<std::uint32_t>(number);
      }
      break;
    }
    case Json::value_t::number_float: {
      // The page speaks JavaScript, whose numbers have no integer type: 2 and 2.0 are the same
      // value, and nothing stops a producer from spelling an offset "2.0" or "2e0", which the
      // reader keeps as a float. What must be refused is an offset that names no position,
      // a fractional or out-of-range one, not a particular spelling of a valid one.
      const double number = value.get<double>();
      // 2.0 and 2e0 give 2, while 2.5, NaN, infinity and -1.0 are refused; -0.0 passes every check
      // and gives 0.
      if (std::isfinite(number) && number >= 0.0 && number <= static_cast<double>(max) &&
          std::trunc(number) == number) {
        return static_cast<std::uint32_t>(number);
      }
      break;
    }
    default: break;
  }
  // Strings such as "2" and booleans end here too: no text is converted to a number.
  return mismatch(value, path, expected);
}

}  // namespace zest::store::json_reader
