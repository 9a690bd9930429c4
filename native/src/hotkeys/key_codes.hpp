#pragma once
// The keys a chord may use: common/key_codes.json, compiled in at build time as the keybinding
// manifest is, so the parser, the X11 grabs and the page's settings offer the same keys.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zest::hotkeys {

struct ChordKey {
  std::string code;   // the DOM KeyboardEvent.code, "KeyK"
  std::string label;  // as the page shows it
  std::string x11;    // the keysym name, as XStringToKeysym reads it
  // Characters that name the key in chord text, matched exactly ("+" for Equal).
  std::vector<std::string> typed;
  // Another name for the key, matched in either case ("K" for KeyK), or "".
  std::string alone;
};

// The named keys and the runs (letters, digits, F1 to F12, numpad digits), runs first, each in
// the order the file lists it. An error describes what is wrong with the text.
std::expected<std::vector<ChordKey>, std::string> parse_key_codes(std::string_view text);

// The embedded list, parsed on first use. A broken one is a build defect: the process stops
// with "valid key code list".
const std::vector<ChordKey>& key_codes();

// The key of a code, spelled exactly, or nullptr.
const ChordKey* find_key_code(std::string_view code);

// The text of common/key_codes.json as it was at build time.
std::string_view embedded_key_codes_text();

}  // namespace zest::hotkeys
