/*
 * Exercises HotkeyService end to end against a real store, a fake shortcut registrar and a main
 * thread. The fixture loads the state, builds the service, registers at startup and then takes a
 * snapshot, which is queued behind the registration and so confirms it has finished. Every command
 * (snapshot, apply, suspend, resume) answers through a callback, and answer_of turns that into a
 * returned value. The tests cover registration at startup, actions from key presses, validation
 * and rollback of apply when registering, querying, unregistering or storing fails, chords held by
 * other programs, script binding checks, and suspend and resume. The thread tests check that the
 * registrar is used on the main thread and that shutdown releases waiting callers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "hotkeys/hotkey_service.hpp"
#include "hotkeys/keybindings.hpp"
#include "hotkeys_support.hpp"
#include "platform/fake/fake_host.hpp"

namespace zest::hotkeys {
namespace {

using Json = nlohmann::json;
using Strings = std::set<std::string>;
using namespace zest::hotkeys::test;

// The service against a real store, the fake registrar and a main thread that runs at once.
class HotkeyServiceTest : public store::test::StoreTest {
 protected:
  // A stored map, if given, is written before loading, so it goes through the same repair as a
  // real start.
  void start(const std::optional<Json>& stored = std::nullopt) {
    if (stored) set_ok("hotkeys", stored);
    auto loaded = load_hotkey_state(*store_);
    ASSERT_TRUE(loaded) << loaded.error();
    state = std::move(*loaded);
    service = std::make_unique<HotkeyService>(*state, *store_, registrar, main,
                                              [this](HotkeyAction a) { actions.push_back(a); });
    // Queues the registration of the global slots and of quit on the main thread.
    service->register_at_startup();
    (void)ordered_snapshot();  // queued behind the registration: it has finished
  }

  // Keeps member order so that tests can check the order of keys. snapshot() drops the order for
  // plain equality checks.
  OrderedJson ordered_snapshot() {
    return answer_of<OrderedJson>([&](auto done) { service->snapshot(std::move(done)); });
  }
  Json snapshot() { return Json(ordered_snapshot()); }
  // An error here means the argument itself was refused. A map that is well formed but rejected
  // still arrives as a value with "ok": false.
  std::expected<OrderedJson, std::string> try_apply(const Json& map, bool check_scripts = true) {
    return answer_of<std::expected<OrderedJson, std::string>>(
        [&](auto done) { service->apply(map, check_scripts, std::move(done)); });
  }
  Json apply(const Json& map, bool check_scripts = true) {
    auto answer = try_apply(map, check_scripts);
    EXPECT_TRUE(answer) << answer.error();
    return answer ? Json(*answer) : Json();
  }
  Json suspend() {
    return Json(answer_of<OrderedJson>([&](auto done) { service->suspend(std::move(done)); }));
  }
  Json resume() {
    return Json(answer_of<OrderedJson>([&](auto done) { service->resume(std::move(done)); }));
  }
  // The raw JSON in the hotkeys row, so tests check what was actually written rather than what the
  // service reports.
  Json stored() { return Json::parse(scalar("SELECT value_json FROM app_state WHERE key = 'hotkeys'")); }
  Json record(const Json& snap, const char* slot) { return snap.at("registrations").at(slot); }
  // Builds a full map in UI form from the manifest defaults (for example, toggle
  // "CmdOrCtrl+Shift+KeyK") with the changes laid over it. apply must convert it to native form.
  static Json ui_map(const Json& changes = Json::object()) {
    Json map = Json::object();
    for (const auto& [slot, chord] : manifest().defaults) map[slot] = chord;
    for (const auto& [slot, value] : changes.items()) map[slot] = value;
    return map;
  }
  // "active" is derived from whether a chord is registered, and triggerDescription is always
  // expected to be null here.
  static Json reg(const Json& requested, const Json& persisted, const Json& registered, bool suspended,
                  const Json& error) {
    return {{"requested", requested},
            {"persisted", persisted},
            {"registered", registered},
            {"active", !registered.is_null()},
            {"triggerDescription", nullptr},
            {"suspended", suspended},
            {"error", error}};
  }

  InlineMainThread main;
  platform::fake::FakeShortcutRegistrar registrar;
  // Gathers the action each routed key press produces, in order.
  std::vector<HotkeyAction> actions;
  std::unique_ptr<HotkeyState> state;
  std::unique_ptr<HotkeyService> service;
};

// Only toggle, transparent and pinned get registration records and go to the registrar, along with
// quit. Other slots, such as palette, are stored but not registered globally.
TEST_F(HotkeyServiceTest, AFirstStartRegistersTheGlobalSlotsAndQuit) {
  start();
  EXPECT_EQ(registrar.registered, (Strings{kToggle, kTransparent, kPinned, kQuit}));
  const OrderedJson snap = ordered_snapshot();
  std::vector<std::string> members;
  for (const auto& [key, value] : snap.items()) members.push_back(key);
  EXPECT_EQ(members, (std::vector<std::string>{"hotkeys", "defaults", "registrations", "issues"}));
  std::vector<std::string> slots;
  for (const auto& [key, value] : snap.at("hotkeys").items()) slots.push_back(key);
  EXPECT_EQ(slots, manifest().slots());
  EXPECT_EQ(Json(snap.at("hotkeys")), stored_map());
  EXPECT_EQ(snap.at("defaults").at("toggle"), "CmdOrCtrl+Shift+KeyK");
  EXPECT_EQ(Json(snap.at("registrations")),
            (Json{{"toggle", reg(kToggle, kToggle, kToggle, false, nullptr)},
                  {"transparent", reg(kTransparent, kTransparent, kTransparent, false, nullptr)},
                  {"pinned", reg(kPinned, kPinned, kPinned, false, nullptr)}}));
  std::vector<std::string> record_members;
  for (const auto& [key, value] : snap.at("registrations").at("toggle").items()) record_members.push_back(key);
  EXPECT_EQ(record_members, (std::vector<std::string>{"requested", "persisted", "registered", "active",
                                                      "triggerDescription", "suspended", "error"}));
  EXPECT_EQ(snap.at("issues"), OrderedJson::array());
}

TEST_F(HotkeyServiceTest, PressesRunTheSlotActionsAndQuit) {
  start();
  // control+KeyZ is bound to nothing, so four presses yield four actions.
  for (const auto& chord : {kToggle, kTransparent, kPinned, kQuit, std::string("control+KeyZ")}) registrar.press(chord);
  EXPECT_EQ(actions, (std::vector<HotkeyAction>{HotkeyAction::toggle, HotkeyAction::transparent, HotkeyAction::pinned,
                                                HotkeyAction::quit}));
}

// Issues from repair at load come before registration issues. The slot another program holds keeps
// its chord as requested and persisted, but has no registered chord. The null pinned slot has no
// record values and no error.
TEST_F(HotkeyServiceTest, StartUpProblemsBecomeStandingIssuesAndRecordErrors) {
  registrar.taken_by_others = {kTransparent};
  start(stored_map({{"toggle", ""}, {"pinned", nullptr}}));
  const Json snap = snapshot();
  EXPECT_EQ(snap.at("issues"), Json::parse(R"([
    {"kind":"invalid","slot":"toggle","message":"Empty stored shortcut; restored its default"},
    {"kind":"registration","slot":"transparent","message":"shift+control+KeyP is taken"}])"));
  EXPECT_EQ(record(snap, "toggle"),
            reg(kToggle, kToggle, kToggle, false, "Empty stored shortcut; restored its default"));
  EXPECT_EQ(record(snap, "transparent"),
            reg(kTransparent, kTransparent, nullptr, false, "shift+control+KeyP is taken"));
  EXPECT_EQ(record(snap, "pinned"), reg(nullptr, nullptr, nullptr, false, nullptr));
  EXPECT_EQ(registrar.registered, (Strings{kToggle, kQuit}));
}

TEST_F(HotkeyServiceTest, AnUnanswerableQueryAtStartUpLeavesTheSlotUnconfirmed) {
  registrar.fail_queries = true;
  start();
  const Json snap = snapshot();
  EXPECT_EQ(record(snap, "pinned"),
            reg(kPinned, kPinned, nullptr, false, "Registration state uncertain: query failed"));
  // One uncertain-registration issue for each of the three global slots. The quit chord adds none.
  EXPECT_EQ(snap.at("issues").size(), 3u);
  EXPECT_EQ(
      snap.at("issues").at(0),
      Json::parse(R"({"kind":"registration","slot":"toggle","message":"Registration state uncertain: query failed"})"));
}

// Failing to get the quit chord produces only the line on standard error and no standing issue.
TEST_F(HotkeyServiceTest, AQuitChordThatCannotBeRegisteredIsOnlyReportedOnStandardError) {
  registrar.taken_by_others = {kQuit};
  testing::internal::CaptureStderr();
  start();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "zest: quit hotkey unavailable: shift+control+KeyQ is taken\n");
  EXPECT_EQ(snapshot().at("issues"), Json::array());
  EXPECT_EQ(registrar.registered, (Strings{kToggle, kTransparent, kPinned}));
}

TEST_F(HotkeyServiceTest, ApplyingAMapMovesTheRegistrationsAndStoresIt) {
  start();
  // A blank palette in apply is stored as null, unlike the stored-map repair, which would restore
  // the default.
  const Json answer = apply(ui_map({{"toggle", "CmdOrCtrl+Alt+KeyK"}, {"pinned", nullptr}, {"palette", "  "}}));
  EXPECT_EQ(answer.at("ok"), true);
  EXPECT_EQ(answer.at("issues"), Json::array());
  const std::string moved = "control+alt+KeyK";
  EXPECT_EQ(registrar.registered, (Strings{moved, kTransparent, kQuit}));
  EXPECT_EQ(stored(), stored_map({{"toggle", moved}, {"pinned", nullptr}, {"palette", nullptr}}));
  EXPECT_EQ(answer.at("hotkeys"), stored());
  EXPECT_EQ(record(answer, "toggle"), reg(moved, moved, moved, false, nullptr));
  EXPECT_EQ(record(answer, "pinned"), reg(nullptr, nullptr, nullptr, false, nullptr));
  // After the move, only the new toggle chord acts. The old one is released, so its press adds
  // nothing.
  registrar.press(moved);
  registrar.press(kToggle);
  EXPECT_EQ(actions, std::vector<HotkeyAction>{HotkeyAction::toggle});
  // A later snapshot shows the same and has no `ok`.
  const Json later = snapshot();
  EXPECT_FALSE(later.contains("ok"));
  EXPECT_EQ(later.at("hotkeys"), stored());
}

// Each rejected map is answered before anything is touched: the stored row and the set of
// registered chords stay as they were at start.
TEST_F(HotkeyServiceTest, BadMapsAreAnsweredWithIssuesAndChangeNothing) {
  struct Case {
    const char* name;
    Json map;
    const char* issues;
  };
  const std::vector<Case> cases = {
      {"a missing slot",
       [] {
         Json m = ui_map();
         m.erase("liveSend");
         return m;
       }(),
       R"([{"kind":"missing","slot":"liveSend","message":"Full hotkey map is required"}])"},
      {"an unknown slot", ui_map({{"bogus", nullptr}}),
       R"([{"kind":"invalid","slot":"bogus","message":"Unknown hotkey slot"}])"},
      {"an unparsable chord", ui_map({{"palette", "Ctrl+F25"}}),
       R"([{"kind":"invalid","slot":"palette","hotkey":"Ctrl+F25","message":"Invalid hotkey: Unsupported key: F25"}])"},
      {"the quit chord", ui_map({{"toggle", "CmdOrCtrl+Shift+KeyQ"}}),
       R"([{"kind":"conflict","slot":"toggle","hotkey":"shift+control+KeyQ","conflictingFixedId":"quit","message":"Shortcut conflicts with Quit"}])"},
      {"two slots on one chord", ui_map({{"newTab", "CmdOrCtrl+KeyK"}}),
       R"([{"kind":"conflict","slot":"newTab","hotkey":"control+KeyK","conflictingSlot":"palette"}])"},
  };
  start();
  const Json before = stored();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json answer = apply(c.map);
    EXPECT_EQ(answer.at("ok"), false);
    EXPECT_EQ(answer.at("issues"), Json::parse(c.issues));
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(answer.at("hotkeys"), before);
    EXPECT_EQ(registrar.registered, (Strings{kToggle, kTransparent, kPinned, kQuit}));
  }
}

// These are not maps of strings or nulls, so apply refuses them with an error instead of an "ok":
// false answer.
TEST_F(HotkeyServiceTest, MalformedArgumentsAreRefused) {
  start();
  for (const Json& bad :
       {Json("map"), Json::array(), Json(nullptr), Json{{"toggle", 5}}, Json{{"toggle", {{"code", "KeyK"}}}}}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_FALSE(try_apply(bad, true));
  }
}

// Toggle moves successfully, but transparent's new chord is held by another program, so both roll
// back. The records keep the requested new chords, while persisted and registered show the old
// ones.
TEST_F(HotkeyServiceTest, AChordHeldByAnotherProgramRollsBack) {
  start();
  registrar.taken_by_others = {"control+alt+KeyP"};
  const Json answer = apply(ui_map({{"toggle", "CmdOrCtrl+Alt+KeyK"}, {"transparent", "CmdOrCtrl+Alt+KeyP"}}));
  EXPECT_EQ(answer.at("ok"), false);
  EXPECT_EQ(answer.at("issues"),
            Json::parse(R"([{"kind":"registration","slot":"transparent","message":"control+alt+KeyP is taken"}])"));
  EXPECT_EQ(registrar.registered, (Strings{kToggle, kTransparent, kPinned, kQuit}));
  EXPECT_EQ(stored(), stored_map());
  EXPECT_EQ(answer.at("hotkeys"), stored_map());
  EXPECT_EQ(record(answer, "toggle"), reg("control+alt+KeyK", kToggle, kToggle, false, nullptr));
  EXPECT_EQ(record(answer, "transparent"),
            reg("control+alt+KeyP", kTransparent, kTransparent, false, "control+alt+KeyP is taken"));
  // The old chords still act.
  registrar.press(kToggle);
  EXPECT_EQ(actions, std::vector<HotkeyAction>{HotkeyAction::toggle});
}

// A global chord another program holds must not lock the user out of the rest of the map.
struct HeldChordCase {
  const char* name;
  // Chords another program holds before startup.
  Strings refused_at_start;
  bool suspend_and_resume_first;  // the settings page's recording round trip
  // Chords another program takes after startup, just before the apply.
  Strings refused_later;
  Json changes;
  bool ok;
  // Changes expected in the stored map. An empty object means nothing was written.
  Json stored_changes;
  Strings registered;
  Json toggle;
  Json transparent;
  const char* issues;
};

// Lets gtest print a failing parameter by its name.
std::ostream& operator<<(std::ostream& out, const HeldChordCase& c) {
  return out << c.name;
}

class HeldChordApply : public HotkeyServiceTest, public testing::WithParamInterface<HeldChordCase> {
 public:
  using HotkeyServiceTest::reg;
};

// The native forms of "CmdOrCtrl+Alt+KeyY", "CmdOrCtrl+Alt+KeyK" and "CmdOrCtrl+Alt+KeyP" as used
// in the cases.
const std::string kPalette = "control+alt+KeyY";
const std::string kMovedToggle = "control+alt+KeyK";
const std::string kMovedTransparent = "control+alt+KeyP";
const char* const kToggleTaken = "shift+control+KeyK is taken";

TEST_P(HeldChordApply, AppliesWhatItCanAndKeepsTheHeldSlotFailing) {
  const HeldChordCase& c = GetParam();
  registrar.taken_by_others = c.refused_at_start;
  start();
  if (c.suspend_and_resume_first) {
    (void)suspend();
    (void)resume();
  }
  // Added to, not replacing, the chords held since startup.
  registrar.taken_by_others.insert(c.refused_later.begin(), c.refused_later.end());
  const Json answer = apply(ui_map(c.changes));
  EXPECT_EQ(answer.at("ok"), c.ok);
  EXPECT_EQ(stored(), stored_map(c.stored_changes));
  EXPECT_EQ(answer.at("hotkeys"), stored());
  EXPECT_EQ(registrar.registered, c.registered);
  EXPECT_EQ(record(answer, "toggle"), c.toggle);
  EXPECT_EQ(record(answer, "transparent"), c.transparent);
  EXPECT_EQ(answer.at("issues"), Json::parse(c.issues));
  // A later snapshot must show the same registration records as the apply answer.
  EXPECT_EQ(snapshot().at("registrations"), answer.at("registrations"));
}

// A chord held since startup does not block an apply, and its issue stays standing. Two things
// make an apply fail: a chord being moved to a held one, or a registered chord being taken since.
// A failed resume only adds the "Registration failed:" prefix to the toggle record's error.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeldChordApply,
    testing::Values(
        HeldChordCase{"held_toggle_palette_changes",
                      {kToggle},
                      false,
                      {},
                      {{"palette", "CmdOrCtrl+Alt+KeyY"}},
                      true,
                      {{"palette", kPalette}},
                      {kTransparent, kPinned, kQuit},
                      HeldChordApply::reg(kToggle, kToggle, nullptr, false, kToggleTaken),
                      HeldChordApply::reg(kTransparent, kTransparent, kTransparent, false, nullptr),
                      R"([{"kind":"registration","slot":"toggle","message":"shift+control+KeyK is taken"}])"},
        HeldChordCase{
            "held_toggle_after_a_failed_resume_palette_changes",
            {kToggle},
            true,
            {},
            {{"palette", "CmdOrCtrl+Alt+KeyY"}},
            true,
            {{"palette", kPalette}},
            {kTransparent, kPinned, kQuit},
            HeldChordApply::reg(kToggle, kToggle, nullptr, false, "Registration failed: shift+control+KeyK is taken"),
            HeldChordApply::reg(kTransparent, kTransparent, kTransparent, false, nullptr),
            R"([{"kind":"registration","slot":"toggle","message":"shift+control+KeyK is taken"}])"},
        HeldChordCase{"held_toggle_moves_to_a_free_chord",
                      {kToggle},
                      false,
                      {},
                      {{"toggle", "CmdOrCtrl+Alt+KeyK"}},
                      true,
                      {{"toggle", kMovedToggle}},
                      {kMovedToggle, kTransparent, kPinned, kQuit},
                      HeldChordApply::reg(kMovedToggle, kMovedToggle, kMovedToggle, false, nullptr),
                      HeldChordApply::reg(kTransparent, kTransparent, kTransparent, false, nullptr),
                      R"([{"kind":"registration","slot":"toggle","message":"shift+control+KeyK is taken"}])"},
        HeldChordCase{
            "held_toggle_transparent_moves_to_a_held_chord",
            {kToggle},
            false,
            {kMovedTransparent},
            {{"transparent", "CmdOrCtrl+Alt+KeyP"}},
            false,
            Json::object(),
            {kTransparent, kPinned, kQuit},
            HeldChordApply::reg(kToggle, kToggle, nullptr, false, kToggleTaken),
            HeldChordApply::reg(kMovedTransparent, kTransparent, kTransparent, false, "control+alt+KeyP is taken"),
            R"([{"kind":"registration","slot":"toggle","message":"shift+control+KeyK is taken"},
                          {"kind":"registration","slot":"transparent","message":"control+alt+KeyP is taken"}])"},
        HeldChordCase{"nothing_held_palette_changes",
                      {},
                      false,
                      {},
                      {{"palette", "CmdOrCtrl+Alt+KeyY"}},
                      true,
                      {{"palette", kPalette}},
                      {kToggle, kTransparent, kPinned, kQuit},
                      HeldChordApply::reg(kToggle, kToggle, kToggle, false, nullptr),
                      HeldChordApply::reg(kTransparent, kTransparent, kTransparent, false, nullptr),
                      "[]"},
        // A chord that was registered and is now taken is a new failure: the apply fails.
        HeldChordCase{"registered_toggle_taken_since_palette_changes",
                      {},
                      false,
                      {kToggle},
                      {{"palette", "CmdOrCtrl+Alt+KeyY"}},
                      false,
                      Json::object(),
                      {kTransparent, kPinned, kQuit},
                      HeldChordApply::reg(kToggle, kToggle, nullptr, false,
                                          "shift+control+KeyK is taken; Rollback registration failed: "
                                          "shift+control+KeyK is taken"),
                      HeldChordApply::reg(kTransparent, kTransparent, kTransparent, false, nullptr),
                      R"([{"kind":"registration","slot":"toggle","message":"shift+control+KeyK is taken"},
                          {"kind":"rollback-registration","slot":"toggle",
                           "message":"Rollback registration failed: shift+control+KeyK is taken"}])"}),
    [](const testing::TestParamInfo<HeldChordCase>& param) { return std::string(param.param.name); });

// The write comes after the registrations, so a failed write undoes them. Every global record gets
// "Store write failed", including pinned, which was not changed.
TEST_F(HotkeyServiceTest, AFailedStoreWriteRollsBack) {
  start();
  fail_writes_of(dir_.db(), "hotkeys");
  const Json answer = apply(ui_map({{"toggle", "CmdOrCtrl+Alt+KeyK"}}));
  EXPECT_EQ(answer.at("ok"), false);
  EXPECT_EQ(answer.at("issues"), Json::parse(R"([{"kind":"store","message":"disk is full"}])"));
  EXPECT_EQ(registrar.registered, (Strings{kToggle, kTransparent, kPinned, kQuit}));
  EXPECT_EQ(answer.at("hotkeys"), stored_map());
  EXPECT_EQ(record(answer, "toggle"), reg("control+alt+KeyK", kToggle, kToggle, false, "Store write failed"));
  EXPECT_EQ(record(answer, "pinned"), reg(kPinned, kPinned, kPinned, false, "Store write failed"));
}

// Script bindings are read from the scriptSettings row. With check_scripts false, the same map is
// accepted.
TEST_F(HotkeyServiceTest, ScriptBindingsAreCheckedWhenAsked) {
  start();
  set_ok("scriptSettings",
         Json::parse(R"({"disabledIds":[],"bindings":[{"id":"custom-1","hotkey":"CmdOrCtrl+Alt+KeyJ"}]})"));
  const Json map = ui_map({{"highlight", "CmdOrCtrl+Alt+KeyJ"}});
  const Json refused = apply(map);
  EXPECT_EQ(refused.at("ok"), false);
  EXPECT_EQ(refused.at("issues"), Json::parse(R"([{"kind":"conflict","slot":"highlight","hotkey":"CmdOrCtrl+Alt+KeyJ",
      "message":"custom-1 conflicts with highlight","conflictingScriptId":"custom-1"}])"));
  EXPECT_EQ(apply(map, /*check_scripts=*/false).at("ok"), true);
}

// Settings stored as text nobody can parse read as no settings (the page shows them empty), so
// they do not stand in the way of a new map; a store that cannot be read at all does.
TEST_F(HotkeyServiceTest, ScriptSettingsThatCannotBeParsedDoNotBlockAMap) {
  // raw_exec writes text that is not JSON straight into the row, bypassing set_ok.
  start();
  store::test::raw_exec(dir_.db(), "INSERT INTO app_state (key, value_json) VALUES ('scriptSettings', 'not json')");
  const Json answer = apply(ui_map({{"toggle", "CmdOrCtrl+Alt+KeyK"}}));
  EXPECT_EQ(answer.at("ok"), true);
  EXPECT_EQ(answer.at("issues"), Json::array());
}

// Renaming the table makes the script settings unreadable. apply then answers a single store issue
// and leaves the registrations as they were.
TEST_F(HotkeyServiceTest, ScriptSettingsThatCannotBeReadAnswerAStoreIssue) {
  start();
  store::test::raw_exec(dir_.db(), "ALTER TABLE app_state RENAME TO app_state_gone");
  const Json answer = apply(ui_map({{"toggle", "CmdOrCtrl+Alt+KeyK"}}));
  EXPECT_EQ(answer.at("ok"), false);
  ASSERT_EQ(answer.at("issues").size(), 1U);
  EXPECT_EQ(answer.at("issues").at(0).at("kind"), "store");
  EXPECT_THAT(answer.at("issues").at(0).at("message").get<std::string>(), testing::HasSubstr("no such table"));
  EXPECT_EQ(registrar.registered, (Strings{kToggle, kTransparent, kPinned, kQuit}));
}

// With every query failing, the issues come in three groups (register, rollback register, rollback
// candidate). The record's error joins all of its messages with "; ".
TEST_F(HotkeyServiceTest, QueriesThatFailDuringApplyAreReportedAndTheOldChordsComeBack) {
  start();
  registrar.fail_queries = true;
  const Json answer = apply(ui_map({{"toggle", "CmdOrCtrl+Alt+KeyK"}}));
  EXPECT_EQ(answer.at("ok"), false);
  std::vector<std::string> kinds;
  for (const Json& each : answer.at("issues")) kinds.push_back(each.at("kind"));
  EXPECT_EQ(kinds, (std::vector<std::string>{
                       "registration-query", "registration-query", "registration-query", "registration-query",
                       "rollback-registration-query", "rollback-registration-query", "rollback-registration-query",
                       "rollback-candidate-query", "rollback-candidate-query", "rollback-candidate-query"}));
  EXPECT_EQ(answer.at("issues").at(0).at("message"), "Registration state uncertain: query failed");
  EXPECT_EQ(registrar.registered, (Strings{kToggle, kTransparent, kPinned, kQuit}));
  EXPECT_EQ(stored(), stored_map());
  EXPECT_EQ(record(answer, "toggle"),
            reg("control+alt+KeyK", kToggle, kToggle, false,
                "Registration state uncertain: query failed; query failed; Rollback registration query failed: query "
                "failed; Rollback candidate query failed: query failed"));
}

// The unchanged slots count as newly registered too (registering a held chord succeeds), so the
// rollback tries to release them as well.
TEST_F(HotkeyServiceTest, AnUnregisterFailureDuringApplyRollsBack) {
  // Every unregister fails, so each of the three global slots gets one unregister issue and then
  // one rollback-unregister issue.
  start();
  registrar.fail_unregister = true;
  const Json answer = apply(ui_map({{"toggle", "CmdOrCtrl+Alt+KeyK"}}));
  EXPECT_EQ(answer.at("ok"), false);
  EXPECT_EQ(answer.at("issues"), Json::parse(R"([
    {"kind":"unregister","slot":"toggle","message":"unregister failed"},
    {"kind":"unregister","slot":"transparent","message":"unregister failed"},
    {"kind":"unregister","slot":"pinned","message":"unregister failed"},
    {"kind":"rollback-unregister","slot":"toggle","message":"Rollback unregister failed: unregister failed"},
    {"kind":"rollback-unregister","slot":"transparent","message":"Rollback unregister failed: unregister failed"},
    {"kind":"rollback-unregister","slot":"pinned","message":"Rollback unregister failed: unregister failed"}])"));
  EXPECT_EQ(stored(), stored_map());
  EXPECT_EQ(record(answer, "toggle"), reg("control+alt+KeyK", kToggle, kToggle, false,
                                          "unregister failed; Rollback unregister failed: unregister failed"));
}

// Suspend unregisters everything, so no press produces an action. Resume brings back all slots and
// quit.
TEST_F(HotkeyServiceTest, SuspendThenResumeLeavesEverySlotActive) {
  start();
  const Json suspended = suspend();
  EXPECT_FALSE(suspended.contains("ok"));
  EXPECT_EQ(suspended.at("issues"), Json::array());
  // Quit goes too: the user is recording a shortcut, and Ctrl+Shift+Q is a chord to refuse as
  // Quit's, not a reason to end the pad.
  EXPECT_EQ(registrar.registered, Strings{});
  EXPECT_EQ(record(suspended, "toggle"), reg(kToggle, kToggle, nullptr, true, nullptr));
  registrar.press(kToggle);
  registrar.press(kQuit);
  EXPECT_TRUE(actions.empty());

  const Json resumed = resume();
  EXPECT_FALSE(resumed.contains("ok"));
  EXPECT_EQ(resumed.at("issues"), Json::array());
  EXPECT_EQ(registrar.registered, (Strings{kToggle, kTransparent, kPinned, kQuit}));
  for (const char* slot : {"toggle", "transparent", "pinned"}) {
    EXPECT_EQ(record(resumed, slot).at("active"), true) << slot;
    EXPECT_EQ(record(resumed, slot).at("suspended"), false) << slot;
  }
  registrar.press(kToggle);
  registrar.press(kQuit);
  EXPECT_EQ(actions, (std::vector<HotkeyAction>{HotkeyAction::toggle, HotkeyAction::quit}));
  // Resuming what is already registered registers it afresh.
  EXPECT_EQ(resume().at("issues"), Json::array());
  // A resume with nothing suspended still answers with no issues and leaves toggle registered.
  EXPECT_EQ(registrar.registered.count(kToggle), 1u);
}

// A quit chord the service never got is not taken on resume, even once it is free. Its failure is
// reported only once, from startup.
TEST_F(HotkeyServiceTest, AQuitChordAnotherProgramHoldsIsNeitherWithheldNorTakenOnResume) {
  registrar.taken_by_others = {kQuit};
  testing::internal::CaptureStderr();
  start();
  (void)suspend();
  registrar.taken_by_others.clear();  // the other program lets go; the chord is still not ours
  (void)resume();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "zest: quit hotkey unavailable: shift+control+KeyQ is taken\n");
  EXPECT_EQ(registrar.registered, (Strings{kToggle, kTransparent, kPinned}));
}

// A quit chord lost on resume is reported, and then tried again, and gained, on the next resume.
TEST_F(HotkeyServiceTest, AQuitChordThatCannotComeBackIsReportedAndTriedAgainOnTheNextResume) {
  start();
  (void)suspend();
  registrar.taken_by_others = {kQuit};
  testing::internal::CaptureStderr();
  (void)resume();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "zest: quit hotkey unavailable: shift+control+KeyQ is taken\n");
  registrar.taken_by_others.clear();
  (void)resume();
  EXPECT_TRUE(registrar.registered.contains(kQuit));
  registrar.press(kQuit);
  EXPECT_EQ(actions, std::vector<HotkeyAction>{HotkeyAction::quit});
}

TEST_F(HotkeyServiceTest, SuspendProblemsAreUnregisterIssues) {
  // Only toggle is a global chord here, so every issue belongs to toggle.
  start(stored_map({{"transparent", nullptr}, {"pinned", nullptr}}));
  registrar.fail_unregister = true;
  // A failed unregister gives two issues, and because the chord is still registered the slot is
  // not marked suspended.
  Json answer = suspend();
  EXPECT_EQ(answer.at("issues"), Json::parse(R"([
    {"kind":"unregister","slot":"toggle","message":"Unregister failed: unregister failed"},
    {"kind":"unregister","slot":"toggle","message":"Shortcut remained registered after suspend"}])"));
  EXPECT_EQ(record(answer, "toggle"),
            reg(kToggle, kToggle, kToggle, false,
                "Unregister failed: unregister failed; Shortcut remained registered after suspend"));

  registrar.fail_unregister = false;
  registrar.fail_queries = true;
  // A failed query leaves the state unknown, which counts as not suspended even though the fake
  // did release the chord.
  answer = suspend();
  EXPECT_EQ(answer.at("issues"), Json::parse(R"([
    {"kind":"unregister","slot":"toggle","message":"Registration query failed: query failed"},
    {"kind":"unregister","slot":"toggle","message":"Registration state uncertain: query failed"}])"));
  // Unknown counts as possibly registered: not suspended.
  EXPECT_EQ(record(answer, "toggle"),
            reg(kToggle, kToggle, kToggle, false,
                "Registration query failed: query failed; Registration state uncertain: query failed"));
  EXPECT_FALSE(registrar.registered.contains(kToggle));  // it was unregistered anyway
}

TEST_F(HotkeyServiceTest, ResumeProblemsAreOneRegistrationIssuePerSlot) {
  start(stored_map({{"transparent", nullptr}, {"pinned", nullptr}}));
  (void)suspend();
  registrar.taken_by_others = {kToggle};
  // The slot stays suspended with no registered chord, and gets a single registration issue.
  Json answer = resume();
  EXPECT_EQ(answer.at("issues"), Json::parse(R"([
    {"kind":"registration","slot":"toggle","message":"Registration failed: shift+control+KeyK is taken"}])"));
  EXPECT_EQ(record(answer, "toggle"),
            reg(kToggle, kToggle, nullptr, true, "Registration failed: shift+control+KeyK is taken"));

  registrar.taken_by_others.clear();
  registrar.fail_queries = true;
  answer = resume();
  // With queries failing, both messages for the slot are joined into one issue, so there is still
  // only one issue per slot.
  EXPECT_EQ(answer.at("issues"), Json::parse(R"([{"kind":"registration","slot":"toggle",
    "message":"Registration query failed: query failed; Registration state uncertain: query failed"}])"));
  EXPECT_EQ(record(answer, "toggle").at("suspended"), true);
  EXPECT_EQ(record(answer, "toggle").at("registered"), nullptr);
}

// Records on which thread the registrar is used.
class ThreadRecordingRegistrar final : public platform::GlobalShortcutRegistrar {
 public:
  platform::fake::FakeShortcutRegistrar inner;
  std::set<std::thread::id> threads;
  void set_handler(Handler h) override { inner.set_handler(std::move(h)); }
  std::expected<void, platform::ShortcutRegistrationError> register_chord(const std::string& c) override {
    threads.insert(std::this_thread::get_id());
    return inner.register_chord(c);
  }
  std::expected<void, std::string> unregister_chord(const std::string& c) override {
    threads.insert(std::this_thread::get_id());
    return inner.unregister_chord(c);
  }
  std::expected<bool, std::string> is_registered(const std::string& c) const override {
    // is_registered is const, so recording the thread requires casting constness away.
    const_cast<ThreadRecordingRegistrar*>(this)->threads.insert(std::this_thread::get_id());
    return inner.is_registered(c);
  }
};

// Unlike the inline main thread, FakeMainThread holds posted work until drain() is called on the
// test thread.
class HotkeyThreadTest : public store::test::StoreTest {
 protected:
  // Drains the fake main thread on this (the "main") thread until the future is ready.
  template <class T>
  T wait(std::future<T>& future) {
    // Polls in 1 ms steps, draining the posted work between polls, for at most 5000 steps (about 5
    // s). get() then blocks if the result is still not ready.
    for (int i = 0; i < 5000 && future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready; ++i)
      main.drain();
    return future.get();
  }

  platform::fake::FakeMainThread main;
  ThreadRecordingRegistrar registrar;
};

TEST_F(HotkeyThreadTest, RegistrationRunsOnTheMainThreadAndCommandsWaitForStartUpRegistration) {
  auto state = load_hotkey_state(*store_).value();
  HotkeyService service(*state, *store_, registrar, main, {});
  service.register_at_startup();
  std::promise<Json> snapshot;
  auto snap = snapshot.get_future();
  service.snapshot([&snapshot](const OrderedJson& value) { snapshot.set_value(Json(value)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Before any drain, nothing is registered and the snapshot is unanswered, because the snapshot
  // is queued behind the registration.
  EXPECT_TRUE(registrar.inner.registered.empty());  // nothing happens until the main thread runs it
  EXPECT_EQ(snap.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  const Json seen = wait(snap);
  // The snapshot waited for the registrations.
  EXPECT_EQ(seen.at("registrations").at("toggle").at("active"), true);
  // Every registrar call ran on the thread that drained, which is the test's own thread.
  EXPECT_EQ(registrar.threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST_F(HotkeyThreadTest, ShutdownReleasesOperationsWaitingForAMainLoopThatEnded) {
  auto state = load_hotkey_state(*store_).value();
  HotkeyService service(*state, *store_, registrar, main, {});
  testing::internal::CaptureStderr();
  service.register_at_startup();
  std::promise<Json> snapshot;
  auto snap = snapshot.get_future();
  service.snapshot([&snapshot](const OrderedJson& value) { snapshot.set_value(Json(value)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The shutdown comes before any drain, so the queued registration never runs ahead of the
  // snapshot's answer.
  service.shutdown();
  ASSERT_EQ(snap.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // The snapshot is still answered, showing toggle as not active.
  EXPECT_EQ(snap.get().at("registrations").at("toggle").at("active"), false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // leaving is not an unavailable quit chord
  // drain() reports the posted tasks it ran, yet after shutdown they register nothing.
  EXPECT_GT(main.drain(), 0u);                            // work posted before the end runs as a no-op
  EXPECT_TRUE(registrar.inner.registered.empty());
}

}  // namespace
}  // namespace zest::hotkeys
