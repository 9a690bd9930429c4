/*
 * Checks the hotkey core against shared data and its embedded manifest. A vectors file gives each
 * chord text an expected canonical form or error, and the core must match it unless a case carries
 * its own native answer with a reason. The manifest decides the first stored map, the order of the
 * snapshot, which slots are registered globally and which fixed chords no slot may take.
 * parse_manifest is fed small hand-built documents to pin each refusal message, and a death test
 * pins that asking for an unknown fixed id stops the process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <nlohmann/json.hpp>

#include "hotkeys/chord.hpp"
#include "hotkeys/hotkey_state.hpp"
#include "hotkeys/keybindings.hpp"
#include "test_support_store.hpp"

namespace zest::hotkeys {
namespace {

using Json = nlohmann::json;
using Strings = std::vector<std::string>;

// Parsed once per process. With exceptions off, a missing or malformed file gives a discarded
// value rather than a throw during static set-up, and the first test then reports it as
// unreadable.
const Json& vectors() {
  static const Json loaded = [] {
    std::ifstream in(ZEST_CHORD_VECTORS_PATH);
    return Json::parse(in, nullptr, /*allow_exceptions=*/false);
  }();
  return loaded;
}

// A chord in the page's canonical form ("CmdOrCtrl+Shift+Alt+Code") in the native form.
std::string native_form(const std::string& page_form) {
  // Splits on '+' and rebuilds the chord as shift, control, alt, then the code, whatever order the
  // pieces came in. Any piece that is not one of the three modifiers becomes the code, so with
  // several the last wins. Example: "CmdOrCtrl+Shift+KeyK" gives "shift+control+KeyK".
  std::string shift, control, alt, code;
  for (std::size_t start = 0;;) {
    const std::size_t plus = page_form.find('+', start);
    // On the last piece plus is npos and substr takes the rest; otherwise the length is the
    // distance from start to the plus.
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
    // A case's native member, when present, replaces the shared expectation for the core;
    // otherwise the case itself holds the chord or the error.
    const Json expected = c.value("native", c);
    if (c.contains("native")) {
      EXPECT_FALSE(c.value("why", "").empty()) << "a case that differs must say why";
    }
    const auto result = canonicalize_native_chord(input);
    if (expected.contains("error")) {
      const std::string error = expected.at("error").get<std::string>();
      // Shared errors hold the page's text, which the core prefixes with "Invalid hotkey: "; a
      // native override holds the whole message. An accepted chord shows as "accepted as ..." so a
      // mismatch names what came back.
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
    // Shared chords are in the page's form and go through native_form first; a native override is
    // already in the core's form.
    EXPECT_EQ(*result, c.contains("native") ? chord.get<std::string>() : native_form(chord.get<std::string>()));
    // The canonical form reads back as itself, so a stored map never needs rewriting twice.
    EXPECT_EQ(canonicalize_native_chord(*result).value_or("<error>"), *result);
  }
}

// Refusals name only a short prefix of what they refuse: a chord of megabytes is not echoed.
TEST(ChordVectors, ALongKeyIsQuotedByItsPrefix) {
  // 1 << 20 is 1,048,576 characters; the 200-byte limit below shows the refusal quotes only a few
  // of them.
  const std::string key(1 << 20, 'x');
  const auto refused = canonicalize_native_chord("Ctrl+" + key);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Invalid hotkey: Unsupported key: xxxx")) << refused.error().substr(0, 80);
  EXPECT_LT(refused.error().size(), 200u);
}

// What the manifest makes the core do: a first start holds every slot at its default, in the
// manifest's order; the page is told those defaults in that order; only the global slots have
// registrations; and no slot may take a fixed chord.
TEST(Manifest, DecidesTheFirstMapTheSnapshotAndTheChordsNoSlotMayTake) {
  const KeybindingManifest& m = manifest();
  store::test::TempDir dir;
  auto store = store::test::open_store(dir.db());
  ASSERT_NE(store, nullptr);
  const auto state = load_hotkey_state(*store);
  ASSERT_TRUE(state) << state.error();

  Strings held, expected;
  // persisted() walks the map in name order, so the expected list is sorted before comparing; a
  // slot held without a chord would read as "null".
  for (const auto& [slot, chord] : (*state)->persisted()) held.push_back(slot + "=" + chord.value_or("null"));
  for (const auto& [slot, chord] : m.defaults) {
    const auto native = canonicalize_native_chord(chord);
    ASSERT_TRUE(native) << slot;
    expected.push_back(slot + "=" + *native);
  }
  std::ranges::sort(expected);  // the map is kept by name
  EXPECT_EQ(held, expected);

  // OrderedJson keeps members in the order they were added, so the slot lists below check the
  // order the snapshot builds, not just the set.
  const OrderedJson snapshot = (*state)->snapshot({}, std::nullopt);
  Strings default_slots, registered_slots;
  for (const auto& [slot, chord] : snapshot.at("defaults").items()) default_slots.push_back(slot);
  for (const auto& [slot, record] : snapshot.at("registrations").items()) registered_slots.push_back(slot);
  EXPECT_EQ(default_slots, m.slots());
  EXPECT_EQ(registered_slots, m.global_slots);

  for (const FixedHotkey& fixed : m.fixed) {
    SCOPED_TRACE(fixed.id);
    // For each fixed chord the test starts from the defaults and clears any default equal to that
    // chord, so that default raises no issue of its own. It then gives the chord to the first
    // slot, and exactly one conflict issue naming that slot and the fixed id must follow.
    HotkeyMap map = default_map();
    const std::string first = m.slots().front();
    for (auto& [slot, chord] : map)
      if (chord == to_native_string(fixed.chord)) chord = std::nullopt;  // the default that is the fixed chord
    map[first] = to_native_string(fixed.chord);
    const auto issues = conflict_issues(map);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].slot, first);
    EXPECT_EQ(issues[0].conflicting_fixed_id, fixed.id);
    EXPECT_EQ(issues[0].message, "Shortcut conflicts with " + fixed.label);
  }
}

TEST(Manifest, LabelsAndDetailsCoverEverySlot) {
  const Json parsed = Json::parse(embedded_manifest_text());
  for (const auto& slot : manifest().slots()) {
    EXPECT_TRUE(parsed.at("labels").contains(slot)) << slot;
    EXPECT_TRUE(parsed.at("details").contains(slot)) << slot;
  }
}

TEST(Manifest, BrokenManifestsAreRefused) {
  const std::string good_defaults = R"("defaults":{"toggle":"CmdOrCtrl+Shift+KeyK"})";
  const std::string good_globals = R"("globalSlots":["toggle"])";
  const std::string good_fixed = R"("fixed":[{"id":"quit","label":"Quit","hotkey":"CmdOrCtrl+Shift+KeyQ"}])";
  // Joins member texts with commas inside braces; out.size() > 1 is true once a member is in, so
  // no comma leads. Example: doc({a, b}) gives "{a,b}".
  const auto doc = [](std::initializer_list<std::string> members) {
    std::string out = "{";
    for (const auto& m : members) out += (out.size() > 1 ? "," : "") + m;
    return out + "}";
  };
  // Both the small hand-built manifest and the embedded one must parse, so each refusal below
  // comes from the member its case drops, repeats or changes.
  ASSERT_TRUE(parse_manifest(doc({good_defaults, good_globals, good_fixed})));
  ASSERT_TRUE(parse_manifest(embedded_manifest_text()));
  struct Case {
    std::string text;
    const char* refusal;
  };
  const std::vector<Case> broken = {
      {"not json", "the manifest is not a JSON object"},
      {"[]", "the manifest is not a JSON object"},
      {doc({good_globals, good_fixed}), "defaults must be a non-empty object"},
      {doc({good_defaults, good_fixed}), "globalSlots must be an array"},
      {doc({good_defaults, good_globals}), "fixed must be an array"},
      {doc({good_defaults, good_globals, good_fixed, good_fixed}), "the manifest repeats a member"},
      {doc({R"("defaults":{"toggle":"CmdOrCtrl+KeyK","toggle":"CmdOrCtrl+KeyJ"})", good_globals, good_fixed}),
       "the manifest repeats a member"},
      {doc({R"("defaults":{})", R"("globalSlots":[])", good_fixed}), "defaults must be a non-empty object"},
      {doc({R"("defaults":{"toggle":5})", good_globals, good_fixed}), "the default of toggle is not a string"},
      {doc({R"("defaults":{"toggle":"CmdOrCtrl+F99"})", good_globals, good_fixed}),
       "the default of toggle does not parse"},
      {doc({good_defaults, R"("globalSlots":["nope"])", good_fixed}), "globalSlots names something that is not a slot"},
      {doc({good_defaults, R"("globalSlots":"toggle")", good_fixed}), "globalSlots must be an array"},
      {doc({good_defaults, good_globals, R"("fixed":[{"id":"quit","hotkey":"CmdOrCtrl+Shift+KeyQ"}])"}),
       "a fixed hotkey lacks id, label or hotkey"},
      {doc({good_defaults, good_globals, R"("fixed":[{"id":"quit","label":"Quit","hotkey":"Ctrl+K+J"}])"}),
       "the fixed hotkey quit does not parse"},
  };
  for (const auto& c : broken) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_manifest(c.text);
    // A document that parses yields "accepted", so a missing refusal fails the comparison and
    // shows which text got through.
    EXPECT_EQ(parsed ? "accepted" : parsed.error(), c.refusal);
  }
}

TEST(ManifestDeathTest, AnEmbeddedDefectStopsTheProcessWithTheMessage) {
  // The threadsafe style re-runs the test binary for the death check instead of forking a process
  // that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // fixed_hotkey is the one lookup that cannot answer "nothing"; an unknown id is a defect.
  EXPECT_DEATH((void)manifest().fixed_hotkey("nope"), "valid keybinding manifest");
}

}  // namespace
}  // namespace zest::hotkeys
