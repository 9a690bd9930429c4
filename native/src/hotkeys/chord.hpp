#pragma once
// Chords as the native core stores and registers them. The native canonical form is
//
//   [shift+][control+][alt+][super+]<Code>
//
// lower-case modifier words in that fixed order, then one key named by its DOM
// `KeyboardEvent.code` ("KeyK", "Digit0", "BracketRight"), for example "shift+control+KeyK".
// The parser reads chord text exactly as the page's parseChord does (the same pieces, key names,
// refusals and messages; the shared chord vectors hold both halves to that), so a map written by
// either half, by hand or by an older release means the same everywhere. One difference is
// deliberate: the page has no Super of its own ("Cmd", "Command", "Super" and "Meta" are its
// command-or-control key), while here they name the Super modifier, which X11 grabs apart from
// Control.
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

// The text without the white space around it, as chord texts and the ids beside them are read.
std::string_view trim_space(std::string_view text);

// Split on "+" (a trailing "+" or "++" names the plus key), trim every piece, drop empty ones;
// modifier words case-insensitively, in any order; exactly one key, and at least one modifier.
// The error is the page's message for the same text.
std::expected<NativeChord, std::string> parse_native_chord(std::string_view text);

std::string to_native_string(const NativeChord& chord);

// The page's canonical form, "CmdOrCtrl", "Shift", "Alt" (those present, in that order) and the
// code joined by "+", for example "CmdOrCtrl+Alt+KeyU": the form of script shortcuts, which the
// page matches itself. The page has one command-or-control key, so Control and Super both print
// as "CmdOrCtrl".
std::string to_ui_string(const NativeChord& chord);

// "Hotkey cannot be empty", or "Invalid hotkey: " and the parser's error.
std::expected<std::string, std::string> canonicalize_native_chord(std::string_view text);

// The canonical code of a key token (a code, a bare letter or digit, "Plus" or a punctuation
// character), or "" when it is not one of the keys a chord may use.
std::string native_key_code(std::string_view token);

}  // namespace zest::hotkeys
