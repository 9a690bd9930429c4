// A chord as the keybinding manifest writes it ("CmdOrCtrl+Shift+KeyK"), read into the X
// modifier mask and key symbol that a key grab and a synthetic key press need. Only what the
// benchmarks use: the modifiers, letters, digits and function keys.
#pragma once

#include <X11/X.h>
#include <X11/keysym.h>

#include <optional>
#include <sstream>
#include <string>

namespace bench {

struct Chord {
  unsigned modifiers = 0;
  KeySym key = NoSymbol;
};

// 1 to 12 for "F1" to "F12", otherwise 0.
inline int function_key(const std::string& part) {
  if (part.size() < 2 || part.size() > 3 || part[0] != 'F') return 0;
  int number = 0;
  for (char c : part.substr(1)) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  return number >= 1 && number <= 12 ? number : 0;
}

inline std::optional<Chord> parse_chord(const std::string& text) {
  Chord chord;
  std::istringstream parts(text);
  for (std::string part; std::getline(parts, part, '+');) {
    if (part == "CmdOrCtrl" || part == "Ctrl" || part == "Control")
      chord.modifiers |= ControlMask;
    else if (part == "Shift")
      chord.modifiers |= ShiftMask;
    else if (part == "Alt")
      chord.modifiers |= Mod1Mask;
    else if (part == "Super" || part == "Meta")
      chord.modifiers |= Mod4Mask;
    else if (chord.key != NoSymbol)
      return std::nullopt;
    else if (part.size() == 4 && part.starts_with("Key") && part[3] >= 'A' && part[3] <= 'Z')
      chord.key = XK_a + static_cast<KeySym>(part[3] - 'A');
    else if (part.size() == 6 && part.starts_with("Digit") && part[5] >= '0' && part[5] <= '9')
      chord.key = XK_0 + static_cast<KeySym>(part[5] - '0');
    else if (const int f = function_key(part); f > 0)
      chord.key = XK_F1 + static_cast<KeySym>(f - 1);
    else
      return std::nullopt;
  }
  if (chord.key == NoSymbol) return std::nullopt;
  return chord;
}

}  // namespace bench
