// The keys a chord may use, as the parser reads them and as the X11 registrar grabs them: a
// chord the core accepts must be one it can grab, and a key it could grab but the parser
// refuses is a key the settings can never offer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hotkeys/chord.hpp"
#include "platform/gtk/x11_keysyms.hpp"

namespace zest::hotkeys {
namespace {

// Every physical key a browser names in KeyboardEvent.code, whatever the layout: what a page
// can record, so the candidates for both tables.
std::vector<std::string> dom_key_codes() {
  std::vector<std::string> codes{
      "Backquote",
      "Backslash",
      "BracketLeft",
      "BracketRight",
      "Comma",
      "Equal",
      "IntlBackslash",
      "IntlRo",
      "IntlYen",
      "Minus",
      "Period",
      "Quote",
      "Semicolon",
      "Slash",
      "AltLeft",
      "AltRight",
      "Backspace",
      "CapsLock",
      "ContextMenu",
      "ControlLeft",
      "ControlRight",
      "Enter",
      "MetaLeft",
      "MetaRight",
      "ShiftLeft",
      "ShiftRight",
      "Space",
      "Tab",
      "Delete",
      "End",
      "Help",
      "Home",
      "Insert",
      "PageDown",
      "PageUp",
      "ArrowDown",
      "ArrowLeft",
      "ArrowRight",
      "ArrowUp",
      "NumLock",
      "NumpadAdd",
      "NumpadComma",
      "NumpadDecimal",
      "NumpadDivide",
      "NumpadEnter",
      "NumpadEqual",
      "NumpadMultiply",
      "NumpadSubtract",
      "Escape",
      "Fn",
      "PrintScreen",
      "ScrollLock",
      "Pause",
      "AudioVolumeMute",
      "AudioVolumeDown",
      "AudioVolumeUp",
      "MediaPlayPause",
      "MediaTrackNext",
      "BrowserBack",
      "Power",
  };
  for (char c = 'A'; c <= 'Z'; ++c) codes.push_back(std::string("Key") + c);
  for (char c = '0'; c <= '9'; ++c) codes.push_back(std::string("Digit") + c);
  for (char c = '0'; c <= '9'; ++c) codes.push_back(std::string("Numpad") + c);
  for (int n = 1; n <= 24; ++n) codes.push_back("F" + std::to_string(n));
  return codes;
}

bool parser_accepts(const std::string& code) {
  const auto chord = parse_native_chord("control+" + code);
  return chord && chord->code == code;
}

TEST(KeyCodes, TheParserAcceptsExactlyTheKeysX11CanGrab) {
  for (const std::string& code : dom_key_codes()) {
    SCOPED_TRACE(code);
    EXPECT_EQ(parser_accepts(code), platform::gtk::keysym_for_code(code).has_value());
  }
  const std::vector<std::string> grabbable = platform::gtk::keysym_table_codes();
  ASSERT_FALSE(grabbable.empty());
  for (const std::string& code : grabbable) {
    SCOPED_TRACE(code);
    EXPECT_TRUE(parser_accepts(code)) << "X11 grabs a key the parser refuses";
    EXPECT_TRUE(platform::gtk::keysym_for_code(code).has_value());
  }
}

}  // namespace
}  // namespace zest::hotkeys
