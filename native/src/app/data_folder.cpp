#include "app/data_folder.hpp"

#include <cstdlib>
#include <system_error>

namespace zest::app {

std::expected<std::filesystem::path, std::string> resolve_data_folder(
    const std::expected<std::filesystem::path, std::string>& user_data_root) {
  if (const char* dir = std::getenv("ZEST_DATA_DIR"); dir && *dir) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(dir, ec);
    if (ec) return std::unexpected("Could not resolve local data directory: " + ec.message());
    return absolute;
  }
  if (!user_data_root) return std::unexpected("Could not resolve local data directory: " + user_data_root.error());
  return *user_data_root / kAppId;
}

std::expected<void, std::string> create_data_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected("Could not create local data directory " + folder.string() + ": " + ec.message());
  return {};
}

}  // namespace zest::app
