/*
 * Works out where the app keeps its data and its single-instance files, reading the environment
 * through an injected function so tests can drive resolve_data_folders with a fake. ZEST_DATA_DIR
 * wins outright; otherwise the user data root is required. Creating the folder is a separate step.
 */
#include "app/data_folder.hpp"

#include <cstdlib>
#include <system_error>
#include <utility>

namespace zest::app {

namespace {

// An empty value counts as unset, so ZEST_DATA_DIR set to nothing behaves as if it were absent.
const char* set_value(const Environment& environment, const char* name) {
  const char* value = environment(name);
  return value && *value ? value : nullptr;
}

}  // namespace

const char* process_environment(const char* name) {
  return std::getenv(name);
}

std::expected<DataFolders, std::string> resolve_data_folders(
    const std::expected<std::filesystem::path, std::string>& user_data_root, const Environment& environment) {
  if (const char* dir = set_value(environment, "ZEST_DATA_DIR")) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(dir, ec);
    if (ec) return std::unexpected("Could not resolve local data directory: " + ec.message());
    return DataFolders{.data = absolute, .instance = absolute};
  }
  // The root's error only matters here, once ZEST_DATA_DIR was found unset.
  if (!user_data_root) return std::unexpected("Could not resolve local data directory: " + user_data_root.error());
  DataFolders folders{.data = *user_data_root / kAppId, .instance = {}};
  const char* runtime = set_value(environment, "XDG_RUNTIME_DIR");
  // With XDG_RUNTIME_DIR=/run/u the instance folder is /run/u/<app id>; without it, the data
  // folder.
  folders.instance = runtime ? std::filesystem::path(runtime) / kAppId : folders.data;
  return folders;
}

std::expected<std::filesystem::path, std::string> resolve_data_folder(
    const std::expected<std::filesystem::path, std::string>& user_data_root) {
  auto folders = resolve_data_folders(user_data_root, process_environment);
  if (!folders) return std::unexpected(std::move(folders.error()));
  return std::move(folders->data);
}

std::expected<void, std::string> create_data_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  // A folder that already exists is not an error for create_directories.
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected("Could not create local data directory " + folder.string() + ": " + ec.message());
  return {};
}

}  // namespace zest::app
