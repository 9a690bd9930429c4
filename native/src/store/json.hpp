#pragma once

#include <nlohmann/json.hpp>

namespace zest::store {

// Plain json keeps object members sorted by name. Nothing stored here depends on member order,
// and the sorted order is what makes replace_all write members in byte order of their names.
using Json = nlohmann::json;

}  // namespace zest::store
