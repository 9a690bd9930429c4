/*
 * Tests resolve_data_folders, which picks the data folder and the per-instance folder from the
 * user data root and an environment lookup passed in as a function.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/data_folder.hpp"

namespace zest::app {
namespace {

namespace fs = std::filesystem;

// A non-empty ZEST_DATA_DIR serves as both folders, is made absolute against the working folder
// and needs no data root. Otherwise data is the root plus the app id, and instance is
// XDG_RUNTIME_DIR plus the app id, falling back to the data folder when that variable is unset or
// empty. A missing root fails with a wrapped message.
TEST(DataFolders, TheOverrideTheUserDataRootAndTheRuntimeFolderEachDecideTheirPart) {
  const std::string app = kAppId;
  const fs::path cwd = fs::current_path();
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    std::expected<fs::path, std::string> root;
    std::string data;  // or the error
    std::string instance;
  };
  const std::vector<Case> cases = {
      {"the usual folders",
       {{"XDG_RUNTIME_DIR", "/run/user/7"}},
       fs::path("/home/u/.local/share"),
       "/home/u/.local/share/" + app,
       "/run/user/7/" + app},
      {"no runtime folder",
       {},
       fs::path("/home/u/.local/share"),
       "/home/u/.local/share/" + app,
       "/home/u/.local/share/" + app},
      {"an empty runtime folder", {{"XDG_RUNTIME_DIR", ""}}, fs::path("/data"), "/data/" + app, "/data/" + app},
      {"the override is an instance of its own",
       {{"ZEST_DATA_DIR", "/tmp/pad"}, {"XDG_RUNTIME_DIR", "/run/user/7"}},
       fs::path("/home/u/.local/share"),
       "/tmp/pad",
       "/tmp/pad"},
      {"a relative override is made absolute",
       {{"ZEST_DATA_DIR", "pad"}},
       fs::path("/data"),
       (cwd / "pad").string(),
       (cwd / "pad").string()},
      {"the override needs no user data root",
       {{"ZEST_DATA_DIR", "/tmp/pad"}},
       std::unexpected("no user data folder"),
       "/tmp/pad",
       "/tmp/pad"},
      {"an empty override counts as none", {{"ZEST_DATA_DIR", ""}}, fs::path("/data"), "/data/" + app, "/data/" + app},
      {"no user data root",
       {{"XDG_RUNTIME_DIR", "/run/user/7"}},
       std::unexpected("no user data folder"),
       "error: Could not resolve local data directory: no user data folder",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Returns nullptr for unset names, as getenv does; the returned pointer stays valid because
    // the case's map outlives the call.
    const auto folders = resolve_data_folders(c.root, [&](const char* name) -> const char* {
      const auto found = c.env.find(name);
      return found == c.env.end() ? nullptr : found->second.c_str();
    });
    if (!folders) {
      // Error cases store the expected message, prefixed with "error: ", in the data field, and
      // their instance field goes unused.
      EXPECT_EQ("error: " + folders.error(), c.data);
      continue;
    }
    EXPECT_EQ(folders->data.string(), c.data);
    EXPECT_EQ(folders->instance.string(), c.instance);
  }
}

}  // namespace
}  // namespace zest::app
