#pragma once

#include <expected>
#include <string>

namespace zest::store {

// Errors inside the core are plain message strings that callers pass on unchanged.
template <class T>
using Result = std::expected<T, std::string>;

}  // namespace zest::store
