#pragma once

#include <cstdint>
#include <string_view>

#include "store/result.hpp"
#include "store/sqlite.hpp"

namespace zest::store::schema {

inline constexpr std::uint32_t current_version = 1;

// The file's `user_version`, read as the unsigned number SQLite keeps in the header.
Result<std::uint32_t> read_version(Connection& connection);

// Brings a file at version 0 (new, or unversioned but possibly holding some tables) or at the
// current version up to date. Must not be called for a newer version.
Result<void> migrate(Connection& connection, std::uint32_t found_version);

}  // namespace zest::store::schema
