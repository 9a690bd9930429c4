#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "hotkeys/chord.hpp"
#include "hotkeys/keybindings.hpp"

namespace zest::hotkeys {
namespace {

using Json = nlohmann::json;
using Strings = std::vector<std::string>;

const Json& vectors() {
  static const Json loaded = [] {
    std::ifstream in(ZEST_CHORD_VECTORS_PATH);
    return Json::parse(in, nullptr, /*allow_exceptions=*/false);
  }();
  return loaded;
}

// A chord in the page's canonical form ("CmdOrCtrl+Shift+Alt+Code") in the native form.
std::string native_form(const std::string& page_form) {
  std::string shift, control, alt, code;
  for (std::size_t start = 0;;) {
    const std::size_t plus = page_form.find('+', start);
    const std::string piece = page_form.substr(start, plus == std::string::npos ? plus : plus - start);
    if (piece == "CmdOrCtrl")
      control = "control+";
    else if (piece == "Shift")
      shift = "shift+";
    else if (piece == "Alt")
      alt = "alt+";
    else
      code = piece;
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  return shift + control + alt + code;
}

// The page's tests run the same list: one answer per chord text for both halves, unless the
// case says why the core's must differ.
TEST(ChordVectors, EveryChordTextMeansTheSameInTheCore) {
  ASSERT_TRUE(vectors().is_object()) << "unreadable " << ZEST_CHORD_VECTORS_PATH;
  const Json& cases = vectors().at("chords");
  ASSERT_GT(cases.size(), 50u);
  for (const Json& c : cases) {
    const std::string input = c.at("input").get<std::string>();
    SCOPED_TRACE(input);
    const Json expected = c.value("native", c);
    if (c.contains("native")) {
      EXPECT_FALSE(c.value("why", "").empty()) << "a case that differs must say why";
    }
    const auto result = canonicalize_native_chord(input);
    if (expected.contains("error")) {
      const std::string error = expected.at("error").get<std::string>();
      EXPECT_EQ(result ? "accepted as " + *result : result.error(),
                c.contains("native") ? error : "Invalid hotkey: " + error);
      continue;
    }
    const Json& chord = expected.at("chord");
    if (!chord.is_string()) {
      ADD_FAILURE() << "a chord the core reads needs its native form";
      continue;
    }
    if (!result) {
      ADD_FAILURE() << result.error();
      continue;
    }
    EXPECT_EQ(*result, c.contains("native") ? chord.get<std::string>() : native_form(chord.get<std::string>()));
    // The canonical form reads back as itself, so a stored map never needs rewriting twice.
    EXPECT_EQ(canonicalize_native_chord(*result).value_or("<error>"), *result);
  }
}

// Refusals name only a short prefix of what they refuse: a chord of megabytes is not echoed.
TEST(ChordVectors, ALongKeyIsQuotedByItsPrefix) {
  const std::string key(1 << 20, 'x');
  const auto refused = canonicalize_native_chord("Ctrl+" + key);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Invalid hotkey: Unsupported key: xxxx")) << refused.error().substr(0, 80);
  EXPECT_LT(refused.error().size(), 200u);
}

TEST(Manifest, HoldsTheSlotsGlobalSlotsAndFixedHotkeysInOrder) {
  const KeybindingManifest& m = manifest();
  EXPECT_EQ(m.slots(), (Strings{"toggle", "transparent", "pinned", "highlight", "palette", "liveSend", "fontIncrease",
                                "fontDecrease", "opacityIncrease", "opacityDecrease", "saveTab", "newTab", "closeTab",
                                "nextTab", "previousTab"}));
  EXPECT_EQ(m.defaults.front().second, "CmdOrCtrl+Shift+KeyK");
  EXPECT_EQ(m.defaults.back().second, "CmdOrCtrl+Shift+Tab");
  EXPECT_EQ(m.global_slots, (Strings{"toggle", "transparent", "pinned"}));
  Strings fixed;
  for (const auto& f : m.fixed) fixed.push_back(f.id + "|" + f.label + "|" + f.hotkey);
  EXPECT_EQ(fixed,
            (Strings{"quit|Quit|CmdOrCtrl+Shift+KeyQ", "moveTabLeft|Move tab left|Alt+ArrowLeft",
                     "moveTabRight|Move tab right|Alt+ArrowRight", "fontIncrease|Increase font size|CmdOrCtrl+Equal",
                     "fontDecrease|Decrease font size|CmdOrCtrl+Minus", "fontReset|Reset font size|CmdOrCtrl+Digit0"}));
  EXPECT_EQ(m.native_default("toggle"), "shift+control+KeyK");
  EXPECT_EQ(m.native_default("nextTab"), "control+Tab");
  EXPECT_EQ(to_native_string(m.fixed_hotkey("quit").chord), "shift+control+KeyQ");
}

TEST(Manifest, LabelsAndDetailsCoverEverySlot) {
  const Json parsed = Json::parse(embedded_manifest_text());
  for (const auto& slot : manifest().slots()) {
    EXPECT_TRUE(parsed.at("labels").contains(slot)) << slot;
    EXPECT_TRUE(parsed.at("details").contains(slot)) << slot;
  }
  EXPECT_EQ(parsed.at("labels").at("toggle"), "Show or hide Zest");
  EXPECT_EQ(parsed.at("details").at("fontIncrease"), "Inside Zest · Appearance");
}

TEST(Manifest, BrokenManifestsAreRefused) {
  const std::string good_defaults = R"("defaults":{"toggle":"CmdOrCtrl+Shift+KeyK"})";
  const std::string good_globals = R"("globalSlots":["toggle"])";
  const std::string good_fixed = R"("fixed":[{"id":"quit","label":"Quit","hotkey":"CmdOrCtrl+Shift+KeyQ"}])";
  const auto doc = [](std::initializer_list<std::string> members) {
    std::string out = "{";
    for (const auto& m : members) out += (out.size() > 1 ? "," : "") + m;
    return out + "}";
  };
  ASSERT_TRUE(parse_manifest(doc({good_defaults, good_globals, good_fixed})));
  ASSERT_TRUE(parse_manifest(embedded_manifest_text()));
  const std::vector<std::string> broken = {
      "not json",
      "[]",
      doc({good_globals, good_fixed}),
      doc({good_defaults, good_fixed}),
      doc({good_defaults, good_globals}),
      doc({good_defaults, good_globals, good_fixed, good_fixed}),
      doc({R"("defaults":{"toggle":"CmdOrCtrl+KeyK","toggle":"CmdOrCtrl+KeyJ"})", good_globals, good_fixed}),
      doc({R"("defaults":{})", R"("globalSlots":[])", good_fixed}),
      doc({R"("defaults":{"toggle":5})", good_globals, good_fixed}),
      doc({R"("defaults":{"toggle":"CmdOrCtrl+F99"})", good_globals, good_fixed}),
      doc({good_defaults, R"("globalSlots":["nope"])", good_fixed}),
      doc({good_defaults, R"("globalSlots":"toggle")", good_fixed}),
      doc({good_defaults, good_globals, R"("fixed":[{"id":"quit","hotkey":"CmdOrCtrl+Shift+KeyQ"}])"}),
      doc({good_defaults, good_globals, R"("fixed":[{"id":"quit","label":"Quit","hotkey":"Ctrl+K+J"}])"}),
  };
  for (const auto& text : broken) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_manifest(text));
  }
}

TEST(ManifestDeathTest, AnEmbeddedDefectStopsTheProcessWithTheMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // fixed_hotkey is the one lookup that cannot answer "nothing"; an unknown id is a defect.
  EXPECT_DEATH((void)manifest().fixed_hotkey("nope"), "valid keybinding manifest");
}

}  // namespace
}  // namespace zest::hotkeys
