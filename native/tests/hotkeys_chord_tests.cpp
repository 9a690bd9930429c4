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

TEST(ChordVectors, NativeCanonicalization) {
  ASSERT_TRUE(vectors().is_object()) << "unreadable " << ZEST_CHORD_VECTORS_PATH;
  const Json& cases = vectors().at("native").at("canonicalize");
  ASSERT_GT(cases.size(), 20u);
  for (const Json& c : cases) {
    const std::string input = c.at("input").get<std::string>();
    SCOPED_TRACE(input);
    const auto result = canonicalize_native_chord(input);
    if (c.contains("error")) {
      ASSERT_FALSE(result) << *result;
      EXPECT_EQ(result.error(), c.at("error").get<std::string>());
    } else {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(*result, c.at("output").get<std::string>());
      // The canonical form reads back as itself, so a stored map never needs rewriting twice.
      EXPECT_EQ(canonicalize_native_chord(*result).value_or("<error>"), *result);
    }
  }
}

// The page's tests read the same file; a malformed case there would pass silently on that side.
TEST(ChordVectors, EveryUiCaseHasTheDocumentedMembers) {
  const Json& ui = vectors().at("ui");
  const auto check = [&](const char* section, const Strings& required, const Strings& one_of) {
    SCOPED_TRACE(section);
    ASSERT_TRUE(ui.at(section).is_array());
    EXPECT_FALSE(ui.at(section).empty());
    for (const Json& c : ui.at(section)) {
      SCOPED_TRACE(c.dump());
      for (const auto& name : required) EXPECT_TRUE(c.contains(name)) << name;
      if (one_of.empty()) continue;
      int present = 0;
      for (const auto& name : one_of) present += c.contains(name) ? 1 : 0;
      EXPECT_EQ(present, 1);
    }
  };
  check("parse", {"input"}, {"chord", "error"});
  check("serialize", {"chord", "output"}, {});
  check("canonicalize", {"input"}, {"output", "error"});
  check("formatLabel", {"input", "ctrlLabel", "output"}, {});
  check("validateMap", {"name", "ok", "errors"}, {"input", "base"});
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
  EXPECT_EQ(fixed, (Strings{"quit|Quit|CmdOrCtrl+Shift+KeyQ", "moveTabLeft|Move tab left|Alt+ArrowLeft",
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
      doc({good_defaults, good_globals, R"("fixed":[{"id":"quit","label":"Quit","hotkey":"Ctrl+"}])"}),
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
