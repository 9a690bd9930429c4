#pragma once
// Where the pad keeps its data, decided in this one place for everyone who needs to know: the
// single instance (its lock and socket) before the toolkit starts, and the core's store.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace zest::app {

inline constexpr const char* kAppId = ZEST_APP_ID;

struct DataFolders {
  // ZEST_DATA_DIR when set (tests, portable installs), made absolute; otherwise
  // <user data root>/<app id>.
  std::filesystem::path data;
  // The single instance's lock and socket. A data folder of ZEST_DATA_DIR is an instance of
  // its own, and so keeps them; the usual one keeps them in $XDG_RUNTIME_DIR/<app id>, or in
  // the data folder when there is no runtime folder.
  std::filesystem::path instance;
};

// Reads one environment variable: nullptr when it is not set.
using Environment = std::function<const char*(const char* name)>;

// The process's own environment (std::getenv).
const char* process_environment(const char* name);

// user_data_root is the host's per-user data root (~/.local/share on Linux, after
// $XDG_DATA_HOME); it is needed only when ZEST_DATA_DIR is not set.
std::expected<DataFolders, std::string> resolve_data_folders(
    const std::expected<std::filesystem::path, std::string>& user_data_root, const Environment& environment);

// resolve_data_folders(...).data, from the process's environment.
std::expected<std::filesystem::path, std::string> resolve_data_folder(
    const std::expected<std::filesystem::path, std::string>& user_data_root);

std::expected<void, std::string> create_data_folder(const std::filesystem::path& folder);

}  // namespace zest::app
