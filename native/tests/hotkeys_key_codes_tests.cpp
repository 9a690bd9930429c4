// The keys a chord may use, as the parser reads them and as the X11 registrar grabs them: a
// chord the core accepts must be one it can grab, and a key it could grab but the parser
// refuses is a key the settings can never offer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hotkeys/chord.hpp"
#include "hotkeys/key_codes.hpp"
#include "platform/gtk/x11_keysyms.hpp"

namespace zest::hotkeys {
namespace {

// Every physical key a browser names in KeyboardEvent.code, whatever the layout: what a page
// can record, so the candidates for both tables.
std::vector<std::string> dom_key_codes() {
  // Modifier keys and other codes are listed beside the usual ones, so the test checks that both
  // tables agree in refusing keys as well as in accepting them.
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

// A code counts as accepted only if it parses after a control modifier and comes back unchanged; a
// parse that turns it into another name counts as a refusal.
bool parser_accepts(const std::string& code) {
  const auto chord = parse_native_chord("control+" + code);
  return chord && chord->code == code;
}

// The first loop checks agreement over every browser code; the second makes sure each code in the
// X11 table, including any missing from that list, is also accepted.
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

TEST(KeyCodes, TheEmbeddedListReadsAndBrokenListsAreRefusedAndSayWhy) {
  // The embedded list must parse before the hand-built ones are checked.
  ASSERT_TRUE(parse_key_codes(embedded_key_codes_text()));
  const std::string range =
      R"("letters":{"codePrefix":"Key","labelPrefix":"","x11Prefix":"","x11LowerCase":true,"typedAlone":true,)"
      R"("suffixes":["A"]})";
  const std::string named = R"({"code":"Equal","label":"=","x11":"equal","typed":["=","+"]})";
  // Wraps range members and named keys into a whole document, so each case below changes only one
  // part.
  const auto list = [](const std::string& ranges, const std::string& named_keys) {
    return R"({"ranges":{)" + ranges + R"(},"named":[)" + named_keys + "]}";
  };
  // One range with one suffix and one named key give two keys: KeyA, grabbed as lowercase a and
  // typed alone as A, then Equal with its two typed names.
  const auto keys = parse_key_codes(list(range, named));
  ASSERT_TRUE(keys) << keys.error();
  ASSERT_EQ(keys->size(), 2u);
  EXPECT_EQ((*keys)[0].code, "KeyA");
  EXPECT_EQ((*keys)[0].x11, "a");
  EXPECT_EQ((*keys)[0].alone, "A");
  EXPECT_EQ((*keys)[1].typed, (std::vector<std::string>{"=", "+"}));

  struct Case {
    std::string text;
    const char* refusal;
  };
  // Names collide regardless of case and across codes and typed names: keya clashes with KeyA, and
  // the typed name A clashes with the A that KeyA is typed alone as.
  const std::vector<Case> cases = {
      {"not json", "the key code list is not a JSON object"},
      {R"({"named":[]})", "ranges must be an object"},
      {R"({"ranges":{}})", "named must be an array"},
      {list(R"("letters":{"codePrefix":"Key","suffixes":["A"]})", named),
       "the range letters lacks a member or holds one of the wrong type"},
      {list(R"("letters":{"codePrefix":"Key","labelPrefix":"","x11Prefix":"","x11LowerCase":true,"typedAlone":true,)"
            R"("suffixes":[""]})",
            named),
       "the range letters has a suffix that is not a non-empty string"},
      {list(range, R"({"code":"Equal","label":"="})"), "a named key lacks code, label, x11 or typed"},
      {list(range, R"({"code":"Equal","label":"=","x11":"equal","typed":[1]})"),
       "a typed name of Equal is not a non-empty string"},
      {list(range, R"({"code":"","label":"","x11":"x","typed":[]})"), "a key has an empty code or x11 name"},
      {list(range, named + "," + named), "the name Equal stands for two keys"},
      {list(range, R"({"code":"keya","label":"a","x11":"a","typed":[]})"), "the name keya stands for two keys"},
      {list(range, R"({"code":"Letter","label":"a","x11":"a","typed":["A"]})"), "the name A stands for two keys"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A list that parses yields "accepted", which fails the comparison with the expected refusal.
    const auto parsed = parse_key_codes(c.text);
    EXPECT_EQ(parsed ? "accepted" : parsed.error(), c.refusal);
  }
}

}  // namespace
}  // namespace zest::hotkeys
