#include "platform/gtk/x11_keysyms.hpp"

#include <X11/Xlib.h>

#include "hotkeys/key_codes.hpp"

namespace zest::platform::gtk {

// The names come from the shared key list, so X11 grabs exactly the keys the chord parser reads.
std::optional<unsigned long> keysym_for_code(std::string_view code) {
  const hotkeys::ChordKey* key = hotkeys::find_key_code(code);
  if (!key) return std::nullopt;
  const KeySym sym = XStringToKeysym(key->x11.c_str());
  if (sym == NoSymbol) return std::nullopt;
  return sym;
}

std::vector<std::string> keysym_table_codes() {
  std::vector<std::string> codes;
  for (const hotkeys::ChordKey& key : hotkeys::key_codes()) codes.push_back(key.code);
  return codes;
}

}  // namespace zest::platform::gtk
