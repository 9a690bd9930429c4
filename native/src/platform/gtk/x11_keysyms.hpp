#pragma once
// The X11 keysym of each key a chord may use. Apart from the registrar so that it needs no
// display: XStringToKeysym reads a built-in table.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zest::platform::gtk {

// The keysym of a key named by its DOM key code ("KeyK", "F5", "BracketRight"), or nullopt for
// a code that has none here.
std::optional<unsigned long> keysym_for_code(std::string_view code);

// Every code keysym_for_code answers for.
std::vector<std::string> keysym_table_codes();

}  // namespace zest::platform::gtk
