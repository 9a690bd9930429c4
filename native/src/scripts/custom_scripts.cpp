/*
 * Loads and saves the user's custom script list under one app-state key: a missing entry loads as
 * an empty array, and saving refuses anything not an array.
 */
#include "scripts/custom_scripts.hpp"

#include <utility>

namespace zest::scripts {

store::Result<store::Json> load_custom_scripts(store::Store& store) {
  auto stored = store.get(kCustomScriptsKey);
  if (!stored) return std::unexpected(std::move(stored.error()));
  return stored->value_or(store::Json::array());
}

store::Result<void> save_custom_scripts(store::Store& store, store::Json scripts) {
  if (!scripts.is_array()) return std::unexpected(std::string("Invalid custom scripts"));
  return store.set(kCustomScriptsKey, std::move(scripts));
}

}  // namespace zest::scripts
