#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace zest::app {

inline constexpr const char* kAppId = ZEST_APP_ID;

// ZEST_DATA_DIR wins (tests, portable installs); otherwise <user data root>/<app id>.
std::expected<std::filesystem::path, std::string> resolve_data_folder(
    const std::expected<std::filesystem::path, std::string>& user_data_root);

std::expected<void, std::string> create_data_folder(const std::filesystem::path& folder);

}  // namespace zest::app
