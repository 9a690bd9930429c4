/*
 * Exercises the repair of a stored shortcut map, the conflict check over a map, the check of
 * script bindings, and the loading of hotkey state from the store. The table test passes each kind
 * of stored value through repair_stored_map and compares three things: the repaired map, written
 * as changes from the native defaults of stored_map; the issues, in order; and whether the result
 * must be written back. Every repaired map must also pass conflict_issues with nothing reported.
 * The load tests use a real store to check the write-back, the report on standard error when that
 * write fails, and the error when the store lock is poisoned.
 */
#include <gtest/gtest.h>

#include "hotkeys/hotkey_service.hpp"
#include "hotkeys_support.hpp"

namespace zest::hotkeys {
namespace {

using Json = nlohmann::json;
using namespace zest::hotkeys::test;

// Keeps the issues in their original order, so the tests compare issue order as well as content.
Json issues_json(const std::vector<HotkeyIssue>& issues) {
  Json out = Json::array();
  for (const auto& each : issues) out.push_back(Json(each.to_json()));
  return out;
}

// Wraps the native serialisation of a map so it can be compared directly with stored_map's JSON.
Json map_json(const HotkeyMap& map) {
  return Json(to_json(map));
}

TEST(RepairStoredMap, EveryKindOfStoredMap) {
  struct Case {
    const char* name;
    std::optional<Json> stored;
    Json expected_changes;  // slots that differ from the native defaults
    // JSON text that is parsed only when compared, so "[]" means no issues are expected.
    const char* expected_issues;
    // This is true whenever the stored text differs from the native form, even if the repaired map
    // equals the defaults. The UI-form case is an example: it changes no slot but still must be
    // written.
    bool must_write;
  };
  // In the two clash cases, "palette" is shown to default to control+KeyK. When both toggle and
  // palette are set to control+KeyK, palette's default clashes too, so palette is left null rather
  // than restored.
  const std::vector<Case> cases = {
      {"nothing stored", std::nullopt, Json::object(), "[]", true},
      {"the defaults in canonical form", stored_map(), Json::object(), "[]", false},
      {"an array", Json::parse("[1,2]"), Json::object(),
       R"([{"kind":"invalid","message":"Stored shortcut map is invalid; restored defaults"}])", true},
      {"a string", Json("shift+control+KeyK"), Json::object(),
       R"([{"kind":"invalid","message":"Stored shortcut map is invalid; restored defaults"}])", true},
      {"the UI form is rewritten in native form", stored_map({{"toggle", "CmdOrCtrl+Shift+KeyK"}}), Json::object(),
       "[]", true},
      {"hand-typed spellings are accepted",
       stored_map({{"palette", " ctrl + alt + j "}}),
       {{"palette", "control+alt+KeyJ"}},
       "[]",
       true},
      {"an unknown slot", stored_map({{"bogus", "control+KeyB"}}), Json::object(),
       R"([{"kind":"invalid","slot":"bogus","message":"Unknown stored shortcut slot"}])", true},
      {"a missing slot",
       [] {
         // Builds the full default map and drops a single slot, which the repair restores and
         // reports.
         Json m = stored_map();
         m.erase("liveSend");
         return m;
       }(),
       Json::object(),
       R"([{"kind":"invalid","slot":"liveSend","message":"Stored shortcut map is missing a slot; restored its default"}])",
       true},
      {"null keeps a slot unassigned",
       stored_map({{"palette", nullptr}, {"toggle", nullptr}}),
       {{"palette", nullptr}, {"toggle", nullptr}},
       "[]",
       false},
      {"a number", stored_map({{"newTab", 7}}), Json::object(),
       R"([{"kind":"invalid","slot":"newTab","message":"Stored shortcut must be a string or null; restored its default"}])",
       true},
      {"a blank string", stored_map({{"pinned", "   "}}), Json::object(),
       R"([{"kind":"invalid","slot":"pinned","message":"Empty stored shortcut; restored its default"}])", true},
      {"an unparsable chord", stored_map({{"saveTab", "Ctrl+F25"}}), Json::object(),
       R"([{"kind":"invalid","slot":"saveTab","message":"Invalid stored shortcut: Invalid hotkey: Unsupported key: F25; restored its default"}])",
       true},
      {"two slots share a chord: the later one takes its default", stored_map({{"palette", "shift+control+KeyK"}}),
       Json::object(),
       R"([{"kind":"conflict","slot":"palette","hotkey":"shift+control+KeyK","conflictingSlot":"toggle"}])", true},
      {"the default clashes as well: the slot is cleared",
       stored_map({{"toggle", "control+KeyK"}, {"palette", "control+KeyK"}}),
       {{"toggle", "control+KeyK"}, {"palette", nullptr}},
       R"([{"kind":"conflict","slot":"palette","hotkey":"control+KeyK","conflictingSlot":"toggle"}])",
       true},
      {"three slots on one chord: one issue per clashing pair",
       stored_map({{"toggle", "alt+KeyA"}, {"transparent", "alt+KeyA"}, {"pinned", "alt+KeyA"}}),
       {{"toggle", "alt+KeyA"}},
       R"([{"kind":"conflict","slot":"transparent","hotkey":"alt+KeyA","conflictingSlot":"toggle"},
           {"kind":"conflict","slot":"pinned","hotkey":"alt+KeyA","conflictingSlot":"toggle"},
           {"kind":"conflict","slot":"pinned","hotkey":"alt+KeyA","conflictingSlot":"transparent"}])",
       true},
      {"a fixed hotkey collision", stored_map({{"toggle", "CmdOrCtrl+Shift+KeyQ"}}), Json::object(),
       R"([{"kind":"conflict","slot":"toggle","hotkey":"shift+control+KeyQ","conflictingFixedId":"quit","message":"Shortcut conflicts with Quit"}])",
       true},
      {"the fontIncrease slot without Shift hits the fixed fontIncrease",
       stored_map({{"fontIncrease", "control+Equal"}}), Json::object(),
       R"([{"kind":"conflict","slot":"fontIncrease","hotkey":"control+Equal","conflictingFixedId":"fontIncrease","message":"Shortcut conflicts with Increase font size"}])",
       true},
      {"several problems at once keep their order",
       [] {
         // The expected issue order is the unknown key "zzz" first, then the missing "toggle",
         // then the blank "palette".
         Json m = stored_map({{"zzz", 1}, {"palette", ""}});
         m.erase("toggle");
         return m;
       }(),
       Json::object(),
       R"([{"kind":"invalid","slot":"zzz","message":"Unknown stored shortcut slot"},
           {"kind":"invalid","slot":"toggle","message":"Stored shortcut map is missing a slot; restored its default"},
           {"kind":"invalid","slot":"palette","message":"Empty stored shortcut; restored its default"}])",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RepairedMap repaired = repair_stored_map(c.stored);
    // The expectation overlays the changes on the defaults. For the clash case this gives toggle
    // control+KeyK and palette null, with every other slot at its default.
    Json expected_map = stored_map(c.expected_changes);
    EXPECT_EQ(map_json(repaired.map), expected_map);
    EXPECT_EQ(issues_json(repaired.issues), Json::parse(c.expected_issues));
    EXPECT_EQ(repaired.must_write, c.must_write);
    // Whatever was stored, the repaired map must be free of conflicts.
    EXPECT_TRUE(conflict_issues(repaired.map).empty());
  }
}

// Here the issue message is the bare parser text, whereas the stored-map repair wraps the same
// parser text in "Invalid stored shortcut: Invalid hotkey: ...".
TEST(ConflictIssues, AnUnparsableChordIsReportedWithTheParserText) {
  HotkeyMap map = default_map();
  map["palette"] = "control+F13";
  EXPECT_EQ(
      issues_json(conflict_issues(map)),
      Json::parse(R"([{"kind":"invalid","slot":"palette","hotkey":"control+F13","message":"Unsupported key: F13"}])"));
}

// Binding "a" has no chord and gives no issue. Binding "e" ("alt+j") clashes with the earlier "d"
// ("Alt+KeyJ"), so spellings are normalised before comparing. Only the later binding is reported,
// and each issue keeps the binding's hotkey as it was written.
TEST(ScriptBindingIssues, OwnersAreSlotsThenFixedHotkeysThenEarlierBindings) {
  const std::vector<ScriptBinding> bindings = {
      {"a", std::nullopt}, {"b", "CmdOrCtrl+KeyK"}, {"c", "CmdOrCtrl+Digit0"},
      {"d", "Alt+KeyJ"},   {"e", "alt+j"},          {"f", "Ctrl+K+J"},
  };
  EXPECT_EQ(issues_json(script_binding_issues(default_map(), bindings)), Json::parse(R"([
    {"kind":"conflict","scriptId":"b","hotkey":"CmdOrCtrl+KeyK","message":"b conflicts with palette","conflictingSlot":"palette"},
    {"kind":"conflict","scriptId":"c","hotkey":"CmdOrCtrl+Digit0","message":"c conflicts with Reset font size","conflictingFixedId":"fontReset"},
    {"kind":"conflict","scriptId":"e","hotkey":"alt+j","message":"e conflicts with d","conflictingScriptId":"d"},
    {"kind":"invalid","scriptId":"f","hotkey":"Ctrl+K+J","message":"Invalid shortcut for f: A shortcut must contain exactly one non-modifier key"}])"));
}

// Provides store_, scalar, set_ok and dir_ for a real store on disk.
class LoadHotkeyStateTest : public store::test::StoreTest {};

TEST_F(LoadHotkeyStateTest, AFirstStartWritesTheDefaultsInNativeForm) {
  auto state = load_hotkey_state(*store_);
  ASSERT_TRUE(state) << state.error();
  const Json written = Json::parse(scalar("SELECT value_json FROM app_state WHERE key = 'hotkeys'"));
  EXPECT_EQ(written, stored_map());
  EXPECT_EQ(written.at("toggle"), kToggle);
  EXPECT_TRUE((*state)->standing_issues().empty());
  const Registration toggle = (*state)->registration("toggle");
  // Right after loading, before any service has registered anything, the slot's record holds only
  // the stored chord.
  EXPECT_EQ(toggle, (Registration{kToggle, kToggle, std::nullopt, false, std::nullopt}));
}

TEST_F(LoadHotkeyStateTest, TheUiFormIsWrittenBackInNativeForm) {
  set_ok("hotkeys", stored_map({{"toggle", "CmdOrCtrl+Shift+KeyK"}}));
  ASSERT_TRUE(load_hotkey_state(*store_));
  EXPECT_EQ(Json::parse(scalar("SELECT value_json FROM app_state WHERE key = 'hotkeys'")).at("toggle"), kToggle);
}

// Writes to the key are made to fail. Empty standard error shows that no write was attempted,
// because a native-form map with a null slot needs no repair.
TEST_F(LoadHotkeyStateTest, AGoodMapIsNotRewritten) {
  set_ok("hotkeys", stored_map({{"palette", nullptr}}));
  fail_writes_of(dir_.db(), "hotkeys");
  testing::internal::CaptureStderr();
  auto state = load_hotkey_state(*store_);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(state);
  EXPECT_TRUE((*state)->standing_issues().empty());
}

// The repaired map is still used even though it cannot be saved. The store issue is appended after
// the repair issue, and the failure also goes to standard error.
TEST_F(LoadHotkeyStateTest, ARepairThatCannotBeWrittenIsReportedAndUsed) {
  set_ok("hotkeys", stored_map({{"toggle", "  "}}));
  fail_writes_of(dir_.db(), "hotkeys");
  testing::internal::CaptureStderr();
  auto state = load_hotkey_state(*store_);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "zest: could not persist shortcuts: disk is full\n");
  ASSERT_TRUE(state);
  EXPECT_EQ(issues_json((*state)->standing_issues()), Json::parse(R"([
    {"kind":"invalid","slot":"toggle","message":"Empty stored shortcut; restored its default"},
    {"kind":"store","message":"Could not persist repaired shortcuts: disk is full"}])"));
  // persisted() returns the repaired chord although the stored row still holds the blank one.
  EXPECT_EQ((*state)->persisted().at("toggle"), kToggle);
  // The slot's record explains why its chord is not the stored one.
  EXPECT_EQ((*state)->registration("toggle").error, "Empty stored shortcut; restored its default");
  EXPECT_EQ((*state)->registration("pinned").error, std::nullopt);
}

// The throwing callback poisons the store's lock. Loading then fails with the lock message instead
// of falling back to defaults.
TEST_F(LoadHotkeyStateTest, AReadFailureIsTheError) {
  try {
    (void)store_->with_connection([](store::Connection&) -> int { throw std::runtime_error("boom"); });
  } catch (const std::runtime_error&) {
  }
  const auto state = load_hotkey_state(*store_);
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), store::poisoned_lock_message);
}

}  // namespace
}  // namespace zest::hotkeys
