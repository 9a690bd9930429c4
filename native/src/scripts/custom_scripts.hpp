#pragma once
/*
 * Custom scripts: the user's own scripts, added from files or pasted. Stored in the app state
 * under the key "customScripts" as a JSON list, exactly as the page sent it:
 *
 *   [{"id": "custom-<uuid>", "name": "...", "comment": "...", "snippetContent": "<JavaScript>",
 *     "isExecutable": true, "isBookmarked": false, "mode": "native"}, ...]
 *
 * The page normalizes the list before every write and after every read (it drops entries it
 * cannot run one by one), so the core keeps the entries as they are and only insists on a list:
 * an entry a later release understands better is not lost by passing through this one.
 */
#include <string_view>

#include "store/store.hpp"

namespace zest::scripts {

inline constexpr std::string_view kCustomScriptsKey = "customScripts";

// The stored list, or an empty one when none is stored. The error is the store's.
store::Result<store::Json> load_custom_scripts(store::Store& store);

// Stores the list as given. The error is "Invalid custom scripts" for a value that is not a
// list (nothing is stored), else the store's.
store::Result<void> save_custom_scripts(store::Store& store, store::Json scripts);

}  // namespace zest::scripts
