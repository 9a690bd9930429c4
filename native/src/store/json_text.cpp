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

Result<Json> parse_json_text(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const Json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace zest::store::tables
