#pragma once
// Chords as the native core stores and registers them. The native canonical form is
//
//   [shift+][control+][alt+][super+]<Code>
//
// lower-case modifier words in that fixed order, then one key named by its DOM
// `KeyboardEvent.code` ("KeyK", "Digit0", "BracketRight"), for example "shift+control+KeyK".
// The parser is deliberately more lenient than the canonical form: it reads the UI form
// ("CmdOrCtrl+Shift+KeyK") and hand-typed spellings ("ctrl+shift+k"), so a map written by either
// half, or by an older release, reads the same.
#include <compare>
#include <expected>
#include <string>
#include <string_view>

namespace zest::hotkeys {

struct NativeChord {
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool super = false;
  std::string code;

  friend bool operator==(const NativeChord&, const NativeChord&) = default;
};

// Split on "+", trim every piece, modifier words case-insensitively, the one key last. The
// error is a plain description of what is wrong with the text.
std::expected<NativeChord, std::string> parse_native_chord(std::string_view text);

std::string to_native_string(const NativeChord& chord);

// "Hotkey cannot be empty", or "Invalid hotkey: " and the parser's error.
std::expected<std::string, std::string> canonicalize_native_chord(std::string_view text);

// The canonical spelling of a key token, or "" when the native core cannot register that key.
std::string native_key_code(std::string_view token);

}  // namespace zest::hotkeys
