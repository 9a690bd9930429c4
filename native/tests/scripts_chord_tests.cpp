#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "hotkeys/chord.hpp"
#include "scripts/script_settings.hpp"

namespace zest::scripts {
namespace {

using Json = nlohmann::json;

// Script shortcuts are stored in the page's canonical form, so the core must write every chord
// text exactly as the page's canonicalizeChord does: the shared vectors give the page's answer
// for each text, Super included (the page has no Super apart from its command key).
TEST(ScriptShortcutChords, EveryChordTextIsWrittenAsThePageWritesIt) {
  std::ifstream in(ZEST_CHORD_VECTORS_PATH);
  const Json vectors = Json::parse(in, nullptr, /*allow_exceptions=*/false);
  ASSERT_TRUE(vectors.is_object()) << "unreadable " << ZEST_CHORD_VECTORS_PATH;
  const Json& cases = vectors.at("chords");
  ASSERT_GT(cases.size(), 50u);
  for (const Json& c : cases) {
    const std::string input = c.at("input").get<std::string>();
    SCOPED_TRACE(input);
    const Json page = c.contains("error") ? Json(nullptr) : c.at("chord");
    const auto written = ui_hotkey(input);
    EXPECT_EQ(written ? Json(*written) : Json(nullptr), page);
    if (const auto parsed = hotkeys::parse_native_chord(input); parsed && page.is_string()) {
      EXPECT_EQ(hotkeys::to_ui_string(*parsed), page.get<std::string>());
    }
  }
}

}  // namespace
}  // namespace zest::scripts
