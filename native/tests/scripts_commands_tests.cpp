/*
 * Drives the script settings and custom script commands through the dispatcher, exactly as page
 * messages arrive, against a real database and the fake shortcut registrar. SetUp loads hotkey
 * state from the store and builds a HotkeyService on it. Both the hotkey and script commands go
 * into one table, so script shortcuts are checked against the map the service currently holds.
 * Each call sends a JSON message with a numbered id, and the reply callback files the envelope
 * under that id in answers. The page main loop is then drained until the ids appear. Tests seed
 * odd stored forms, failing writes and a missing table with raw SQL, and one test races two
 * threads for a single chord.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/worker_pool.hpp"
#include "bridge/commands.hpp"
#include "hotkeys/hotkey_service.hpp"
#include "hotkeys/keybindings.hpp"
#include "hotkeys_support.hpp"
#include "platform/fake/fake_host.hpp"

namespace zest::scripts {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using Names = std::vector<std::string>;
using namespace zest::hotkeys::test;

// The four script commands as the page reaches them: through the dispatcher, beside the hotkey
// commands, against a real database and the fake registrar.
class ScriptCommandsTest : public store::test::StoreTest {
 protected:
  // Order matters: the base SetUp opens the store that load_hotkey_state reads, the service needs
  // that state, and the script commands need the service.
  void SetUp() override {
    StoreTest::SetUp();
    state = hotkeys::load_hotkey_state(*store_).value();
    // The action callback ignores every action, so hotkeys fired by the fake registrar have no
    // effect here.
    service =
        std::make_unique<hotkeys::HotkeyService>(*state, *store_, registrar, hotkey_main, [](hotkeys::HotkeyAction) {});
    bridge::add_hotkey_commands(table, *service);
    // Script commands get the service as well as the store; that is what lets a saved shortcut be
    // refused for a chord moved there by apply_hotkey_map.
    bridge::add_script_commands(table, *store_, *service);
  }

  // Sends one command and waits for its envelope (the page's main loop runs meanwhile).
  Json call(const std::string& command, const Json& args = Json::object()) {
    return Json::parse(call_text(command, args));
  }
  std::string call_text(const std::string& command, const Json& args = Json::object()) {
    // Ids are plain counters, so they never clash with the "save N" and "apply N" ids of the race
    // test.
    const std::string id = std::to_string(next_id++);
    send(id, Json{{"cmd", command}, {"args", args}}.dump());
    // On timeout a made-up rejection envelope is returned, so the caller still parses JSON and
    // fails on its contents rather than throwing.
    if (!answered({id})) return R"({"ok":false,"error":"no answer"})";
    return answers[id];
  }
  void send(const std::string& id, const std::string& message) {
    dispatcher.dispatch(message, platform::MessageForm::text,
                        [this, id](std::string envelope) { answers[id] = std::move(envelope); });
  }
  // Returns false if any id is still missing when the ten-second limit passes.
  bool answered(const Names& ids) { return drain_until_answered(page_main, answers, ids, std::chrono::seconds(10)); }

  // The value a command answered; a rejection shows as {"rejected": message}.
  static Json value_of(const Json& envelope) {
    // A command that failed as a whole becomes {"rejected": error}. Otherwise the inner value is
    // returned, and it carries its own ok, so a refused save reads {"ok":false,"error":"s1
    // conflicts with palette"} while a bad argument reads {"rejected": ...}.
    if (envelope.at("ok") != true) return Json{{"rejected", envelope.at("error")}};
    return envelope.at("value");
  }
  Json settings_read() { return value_of(call("get_script_settings")); }
  Json save_settings(const Json& settings) { return value_of(call("set_script_settings", {{"settings", settings}})); }
  // A full map in the page's form: the defaults with some slots changed.
  static Json ui_map(const Json& changes) {
    Json map = Json::object();
    // Defaults go in first, then changes overwrite slot by slot. ui_map(Json::object()) is
    // therefore exactly the default map, which the race test uses to reset.
    for (const auto& [slot, chord] : hotkeys::manifest().defaults) map[slot] = chord;
    for (const auto& [slot, chord] : changes.items()) map[slot] = chord;
    return map;
  }
  Json apply(const Json& changes) { return value_of(call("apply_hotkey_map", {{"hotkeys", ui_map(changes)}})); }
  void store_text(const std::string& key, const std::string& text) {
    // Writes straight into the table, bypassing the commands, so tests can plant stored forms the
    // commands would never write; the upsert replaces any earlier value for the key.
    store::test::raw_exec(dir_.db(), "INSERT INTO app_state (key, value_json) VALUES ('" + key + "', '" + text +
                                         "') ON CONFLICT (key) DO UPDATE SET value_json = excluded.value_json");
  }

  InlineMainThread hotkey_main;
  platform::fake::FakeShortcutRegistrar registrar;
  // Declared before service, so the service, which holds *state, is destroyed first.
  std::unique_ptr<hotkeys::HotkeyState> state;
  std::unique_ptr<hotkeys::HotkeyService> service;
  bridge::CommandTable table;
  platform::fake::FakeMainThread page_main;
  std::map<std::string, std::string> answers;
  int next_id = 0;
  // Two workers let two commands run at once, which the race test needs.
  app::WorkerPool workers{2};
  // Built from table, workers and page_main, so it must stay declared after them; being last, it
  // is also destroyed first.
  app::Dispatcher dispatcher{table, workers, page_main};
};

// Builds settings in the page's shape; with no second argument nothing is disabled.
Json settings_with(const Json& bindings, const Json& disabled = Json::array()) {
  return Json{{"disabledIds", disabled}, {"bindings", bindings}};
}

Json binding(const std::string& id, const Json& hotkey) {
  return Json{{"id", id}, {"hotkey", hotkey}};
}

// A shortcut that some slot, fixed hotkey or earlier script owns is refused with the first
// issue's message and nothing is stored; a set without issues is stored normalized.
TEST_F(ScriptCommandsTest, SavedShortcutsAreCheckedAgainstEveryOwnerOfAChord) {
  // Saved before every case, so a refused case must leave exactly this readable.
  const Json before = settings_with(Json::array({binding("kept", "Alt+KeyZ")}), Json::array({"old"}));
  struct Case {
    std::string name;
    Json settings;
    Json answer;
    Json stored;  // what get_script_settings reads afterwards; null: the settings from before
  };
  // In "two scripts on one chord", "alt+j" reads as Alt+KeyJ, so it clashes with first, and the
  // blank binding in between owns nothing. In "a valid set", " s1 " is trimmed and the later
  // duplicate s1 is dropped, so its palette chord is never checked. The blank id is dropped, while
  // blank or missing hotkeys become null and Command becomes CmdOrCtrl. The disabled ids [" a
  // ","a","","b"] become ["a","b"].
  const std::vector<Case> cases = {
      {"a slot's chord",
       settings_with(Json::array({binding("s1", "CmdOrCtrl+KeyK")})),
       {{"ok", false}, {"error", "s1 conflicts with palette"}},
       nullptr},
      {"a slot's chord spelled with Meta, the page's command key",
       settings_with(Json::array({binding("s1", "Meta+K")})),
       {{"ok", false}, {"error", "s1 conflicts with palette"}},
       nullptr},
      {"a fixed hotkey's chord",
       settings_with(Json::array({binding("s1", "CmdOrCtrl+Shift+KeyQ")})),
       {{"ok", false}, {"error", "s1 conflicts with Quit"}},
       nullptr},
      {"two scripts on one chord",
       settings_with(Json::array({binding("first", "Alt+KeyJ"), binding("free", nullptr), binding("second", "alt+j")})),
       {{"ok", false}, {"error", "second conflicts with first"}},
       nullptr},
      {"a chord that does not parse",
       settings_with(Json::array({binding("s1", "Ctrl+K+J")})),
       {{"ok", false}, {"error", "Invalid shortcut for s1: A shortcut must contain exactly one non-modifier key"}},
       nullptr},
      {"an unsupported key",
       settings_with(Json::array({binding("s1", "Alt+F25")})),
       {{"ok", false}, {"error", "Invalid shortcut for s1: Unsupported key: F25"}},
       nullptr},
      {"a valid set",
       settings_with(Json::array({binding(" s1 ", "ctrl+alt+u"), binding("s2", nullptr), binding("s3", "  "),
                                  binding("  ", "Alt+KeyX"), binding("s1", "CmdOrCtrl+KeyK"), Json{{"id", "s4"}},
                                  binding("s5", "Command+Shift+Digit1")}),
                     Json::array({" a ", "a", "", "b"})),
       {{"ok", true}},
       Json::parse(R"({"disabledIds":["a","b"],"bindings":[{"id":"s1","hotkey":"CmdOrCtrl+Alt+KeyU"},
         {"id":"s2","hotkey":null},{"id":"s3","hotkey":null},{"id":"s4","hotkey":null},
         {"id":"s5","hotkey":"CmdOrCtrl+Shift+Digit1"}]})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting each round keeps the cases independent of whichever case ran before.
    ASSERT_EQ(save_settings(before), (Json{{"ok", true}}));
    EXPECT_EQ(save_settings(c.settings), c.answer);
    const Json expected = c.stored.is_null()
                              ? Json::parse(R"({"disabledIds":["old"],"bindings":[{"id":"kept","hotkey":"Alt+KeyZ"}]})")
                              : c.stored;
    EXPECT_EQ(settings_read(), (Json{{"ok", true}, {"settings", expected}}));
  }
}

// The chords are those of the map the hotkey service holds now, not the defaults.
TEST_F(ScriptCommandsTest, ShortcutsAreCheckedAgainstTheMapInForce) {
  // Moves palette off its default CmdOrCtrl+KeyK. The script then clashes on Alt+KeyP, and the old
  // default chord is free.
  ASSERT_EQ(apply({{"palette", "Alt+KeyP"}}).at("ok"), true);
  EXPECT_EQ(save_settings(settings_with(Json::array({binding("s1", "Alt+KeyP")}))),
            (Json{{"ok", false}, {"error", "s1 conflicts with palette"}}));
  EXPECT_EQ(save_settings(settings_with(Json::array({binding("s1", "CmdOrCtrl+KeyK")}))), (Json{{"ok", true}}));
  EXPECT_EQ(settings_read().at("settings").at("bindings"), Json::parse(R"([{"id":"s1","hotkey":"CmdOrCtrl+KeyK"}])"));
}

// A malformed shape fails the whole command with an "invalid argument" envelope, unlike conflicts,
// which come back as a successful command whose value has ok false.
TEST_F(ScriptCommandsTest, SettingsOfTheWrongShapeAreRefusedBeforeTheyRun) {
  struct Case {
    Json args;
    std::string problem;
  };
  const std::vector<Case> cases = {
      {Json::object(), "missing"},
      {{{"settings", nullptr}}, "expected an object, got null"},
      {{{"settings", Json::array()}}, "expected an object, got an array"},
      {{{"settings", {{"bindings", Json::array()}}}}, "missing member disabledIds"},
      {{{"settings", {{"disabledIds", Json::array()}}}}, "missing member bindings"},
      {{{"settings", settings_with(Json::array(), Json::array({"a", 5}))}}, "disabledIds[1]: expected a string, got 5"},
      {{{"settings", settings_with(Json::object())}}, "bindings: expected an array, got an object"},
      {{{"settings", settings_with(Json::array({Json{{"hotkey", "Alt+KeyA"}}}))}}, "bindings[0]: missing member id"},
      {{{"settings", settings_with(Json::array({binding("a", 5)}))}}, "bindings[0].hotkey: expected a string, got 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    // The whole envelope is compared, not value_of, because the argument check rejects the command
    // itself.
    const Json answer = call("set_script_settings", c.args);
    EXPECT_EQ(answer,
              (Json{{"ok", false},
                    {"error", R"(invalid argument "settings" for command "set_script_settings": )" + c.problem}}));
  }
  // None of the malformed calls reached the store, so no row exists.
  EXPECT_EQ(store::test::raw_scalar(dir_.db(), "SELECT count(*) FROM app_state WHERE key = 'scriptSettings'"), "0");
}

TEST_F(ScriptCommandsTest, AFailedWriteOfSettingsIsAnOutcome) {
  // The failing write's message comes back as the save's error, inside a successful envelope.
  fail_writes_of(dir_.db(), "scriptSettings");
  EXPECT_EQ(save_settings(settings_with(Json::array({binding("s1", "Alt+KeyU")}))),
            (Json{{"ok", false}, {"error", "disk is full"}}));
}

// Whatever is stored reads as settings the page can use; what cannot be read is dropped entry
// by entry, and a value that cannot be read at all is empty settings.
TEST_F(ScriptCommandsTest, StoredSettingsReadNormalized) {
  const Json empty = Json::parse(R"({"disabledIds":[],"bindings":[]})");
  struct Case {
    std::string name;
    std::optional<std::string> text;  // nullopt: nothing stored
    Json settings;
  };
  // A bindings map keeps its written order, and any unreadable chord becomes null while the entry
  // stays. Members that look like array indexes ("2", "10") come first in numeric order, but "02"
  // is not an index and keeps its place after "b". Each key's case is traced in the comment before
  // the loop below.
  const std::vector<Case> cases = {
      {"nothing stored", std::nullopt, empty},
      {"text that is not JSON", "{broken", empty},
      {"a list", "[1,2]", empty},
      {"a string", R"("settings")", empty},
      {"members of the wrong kind", R"({"disabledIds":"a","bindings":5})", empty},
      {"a map, in the order it was written",
       R"({"disabledIds":[],"bindings":{"zeta":"ctrl+alt+z","alpha":null,"beta":"  ","gamma":"bogus","delta":5}})",
       Json::parse(R"({"disabledIds":[],"bindings":[{"id":"zeta","hotkey":"CmdOrCtrl+Alt+KeyZ"},
         {"id":"alpha","hotkey":null},{"id":"beta","hotkey":null},{"id":"gamma","hotkey":null},
         {"id":"delta","hotkey":null}]})")},
      {"a map with members named like indexes, which the page lists first",
       R"({"disabledIds":[],"bindings":{"b":"Alt+KeyB","10":"Alt+KeyT","2":"Alt+KeyW","02":"Alt+KeyZ"}})",
       Json::parse(R"({"disabledIds":[],"bindings":[{"id":"2","hotkey":"Alt+KeyW"},{"id":"10","hotkey":"Alt+KeyT"},
         {"id":"b","hotkey":"Alt+KeyB"},{"id":"02","hotkey":"Alt+KeyZ"}]})")},
      {"older member names and chords written field by field",
       R"({"disabledIds":[" x ",5,"x","","y"],"bindings":[
          {"scriptId":"a","chord":"Shift+Alt+KeyA"},
          {"id":"b","scriptId":"ignored","hotkey":null,"chord":"Alt+KeyB"},
          {"id":null,"scriptId":"c","hotkey":"Alt+KeyC"},
          "junk",
          {"id":"d","hotkey":{"cmdOrCtrl":true,"shift":false,"alt":true,"code":"KeyD"}},
          {"id":"e","hotkey":{"cmdOrCtrl":false,"shift":false,"alt":false,"code":"KeyE"}},
          {"id":"f","hotkey":{"cmdOrCtrl":true,"shift":"no","alt":false,"code":"KeyF"}},
          {"id":"g","hotkey":7},
          {"id":"h","hotkey":"Meta+Shift+KeyM"},
          {"id":" a ","hotkey":"Alt+KeyG"},
          {"id":"","hotkey":"Alt+KeyH"}]})",
       Json::parse(R"({"disabledIds":["x","y"],"bindings":[{"id":"a","hotkey":"Shift+Alt+KeyA"},
         {"id":"b","hotkey":null},{"id":"d","hotkey":"CmdOrCtrl+Alt+KeyD"},{"id":"e","hotkey":null},
         {"id":"f","hotkey":null},{"id":"g","hotkey":null},{"id":"h","hotkey":"CmdOrCtrl+Shift+KeyM"}]})")},
  };
  // In the older form, scriptId stands in only when id is absent; an id of null drops the entry. A
  // hotkey member, even null, beats chord. A field chord with no modifier or a non-boolean flag
  // reads null, as do "junk" and 7. " a " trims to a duplicate of a and is dropped, along with the
  // empty id. Disabled ids are trimmed, with non-strings, empties and duplicates dropped.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Deleting first makes "nothing stored" really empty and stops a case seeing the previous
    // one's text.
    store::test::raw_exec(dir_.db(), "DELETE FROM app_state WHERE key = 'scriptSettings'");
    if (c.text) store_text("scriptSettings", *c.text);
    EXPECT_EQ(settings_read(), (Json{{"ok", true}, {"settings", c.settings}}));
  }
}

TEST_F(ScriptCommandsTest, SettingsAnswerTheirMembersInTheOrderThePageDocuments) {
  ASSERT_EQ(save_settings(settings_with(Json::array({binding("s1", "Alt+KeyU")}), Json::array({"a"}))),
            (Json{{"ok", true}}));
  // Parsed as ordered_json because the default Json keeps members sorted by name and would hide
  // the order the core wrote.
  const OrderedJson answer = OrderedJson::parse(call_text("get_script_settings")).at("value");
  const auto members = [](const OrderedJson& object) {
    Names names;
    for (const auto& [name, value] : object.items()) names.push_back(name);
    return names;
  };
  EXPECT_EQ(members(answer), (Names{"ok", "settings"}));
  EXPECT_EQ(members(answer.at("settings")), (Names{"disabledIds", "bindings"}));
  EXPECT_EQ(members(answer.at("settings").at("bindings").at(0)), (Names{"id", "hotkey"}));
}

// A new hotkey map may not take a chord a stored script shortcut holds, whatever form the
// shortcut was stored in.
TEST_F(ScriptCommandsTest, AHotkeyMapMayNotTakeTheChordOfAStoredShortcutInAnyForm) {
  // All four spell the same chord, CmdOrCtrl+Alt+KeyU: as a list, as a map, in the older member
  // names with lowercase keys, and field by field.
  const std::vector<std::string> stored = {
      R"({"disabledIds":[],"bindings":[{"id":"s1","hotkey":"CmdOrCtrl+Alt+KeyU"}]})",
      R"({"disabledIds":[],"bindings":{"s1":"CmdOrCtrl+Alt+KeyU"}})",
      R"({"disabledIds":[],"bindings":[{"scriptId":"s1","chord":"ctrl+alt+u"}]})",
      R"({"disabledIds":[],"bindings":[{"id":"s1","hotkey":{"cmdOrCtrl":true,"shift":false,"alt":true,"code":"KeyU"}}]})",
  };
  for (const std::string& text : stored) {
    SCOPED_TRACE(text);
    store_text("scriptSettings", text);
    const Json answer = apply({{"palette", "CmdOrCtrl+Alt+KeyU"}});
    EXPECT_EQ(answer.at("ok"), false);
    EXPECT_EQ(answer.at("issues"), Json::parse(R"([{"kind":"conflict","slot":"palette","hotkey":"CmdOrCtrl+Alt+KeyU",
        "message":"s1 conflicts with palette","conflictingScriptId":"s1"}])"));
  }
}

// A save that binds chord X and an apply that moves a slot to X, sent at the same moment from
// two threads: exactly one of them gets X, and what is stored agrees with what was answered.
TEST_F(ScriptCommandsTest, ASaveAndAnApplyRacingForOneChordNeverBothGetIt) {
  // Many rounds give both arrival orders a chance to occur.
  constexpr int kRounds = 60;
  const std::string chord = "CmdOrCtrl+Alt+KeyX";
  int saves_won = 0;
  int applies_won = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Each round starts with palette on its default and no bindings, so the chord is free to both
    // sides.
    ASSERT_EQ(apply(Json::object()).at("ok"), true);
    ASSERT_EQ(save_settings(settings_with(Json::array())), (Json{{"ok", true}}));

    const std::string save_id = "save " + std::to_string(round);
    const std::string apply_id = "apply " + std::to_string(round);
    const std::string save_message = Json{{"cmd", "set_script_settings"},
                                          {"args", {{"settings", settings_with(Json::array({binding("s1", chord)}))}}}}
                                         .dump();
    const std::string apply_message =
        Json{{"cmd", "apply_hotkey_map"}, {"args", {{"hotkeys", ui_map({{"palette", chord}})}}}}.dump();
    // The latch releases both threads together, so the two dispatches overlap as closely as
    // possible.
    std::latch start(2);
    std::thread saver([&] {
      start.arrive_and_wait();
      send(save_id, save_message);
    });
    std::thread applier([&] {
      start.arrive_and_wait();
      send(apply_id, apply_message);
    });
    // Both messages are handed to the dispatcher before this thread drains the page loop for their
    // answers.
    saver.join();
    applier.join();
    ASSERT_TRUE(answered({save_id, apply_id}));

    const Json save_answer = value_of(Json::parse(answers[save_id]));
    const Json apply_answer = value_of(Json::parse(answers[apply_id]));
    const bool saved = save_answer.at("ok") == true;
    const bool applied = apply_answer.at("ok") == true;
    // Exactly one side succeeds; on failure the losing answer and its issues are printed.
    EXPECT_NE(saved, applied) << save_answer << "\n" << apply_answer.value("issues", Json());
    const Json bindings = settings_read().at("settings").at("bindings");
    const bool bound = bindings == Json::parse(R"([{"id":"s1","hotkey":"CmdOrCtrl+Alt+KeyX"}])");
    // The persisted map spells the chord in its own form, control+alt+KeyX, not the page's
    // CmdOrCtrl spelling.
    const bool taken = hotkeys::chord_of(state->persisted(), "palette") == "control+alt+KeyX";
    EXPECT_EQ(bound, saved);
    EXPECT_EQ(taken, applied);
    saves_won += saved ? 1 : 0;
    applies_won += applied ? 1 : 0;
  }
  // Every round has exactly one winner, so the counts add up to the number of rounds.
  EXPECT_EQ(saves_won + applies_won, kRounds);
}

// ---- custom scripts ----------------------------------------------------------------------

TEST_F(ScriptCommandsTest, CustomScriptsAreStoredAsGivenAndOnlyAsAList) {
  // With nothing stored, the list reads as empty rather than failing.
  EXPECT_EQ(value_of(call("get_custom_scripts")), (Json{{"ok", true}, {"scripts", Json::array()}}));

  // Stored as given: the page drops what it cannot run when it reads the list back.
  const Json scripts = Json::parse(R"json([
    {"id":"custom-1","name":"Upper","comment":"Custom script","snippetContent":"return input.toUpperCase()",
     "isExecutable":true,"isBookmarked":false,"mode":"native"},
    {"id":"custom-2","name":"Old","snippetContent":"x","mode":"zest"}])json");
  EXPECT_EQ(value_of(call("set_custom_scripts", {{"scripts", scripts}})), (Json{{"ok", true}}));
  EXPECT_EQ(value_of(call("get_custom_scripts")), (Json{{"ok", true}, {"scripts", scripts}}));

  // Only an array is accepted: an object, null and even the string "[]" are refused inside a
  // successful envelope, and the stored list stays as it was.
  for (const Json& refused : {Json{{"id", "custom-3"}}, Json(nullptr), Json("[]")}) {
    SCOPED_TRACE(refused.dump());
    EXPECT_EQ(value_of(call("set_custom_scripts", {{"scripts", refused}})),
              (Json{{"ok", false}, {"error", "Invalid custom scripts"}}));
  }
  EXPECT_EQ(value_of(call("get_custom_scripts")), (Json{{"ok", true}, {"scripts", scripts}}));

  // With no argument at all the command itself is rejected, not just refused.
  EXPECT_EQ(value_of(call("set_custom_scripts")),
            (Json{{"rejected", R"(invalid argument "scripts" for command "set_custom_scripts": missing)"}}));

  // After the failed write, the earlier list is still what reads back.
  fail_writes_of(dir_.db(), "customScripts");
  EXPECT_EQ(value_of(call("set_custom_scripts", {{"scripts", Json::array()}})),
            (Json{{"ok", false}, {"error", "disk is full"}}));
  EXPECT_EQ(value_of(call("get_custom_scripts")), (Json{{"ok", true}, {"scripts", scripts}}));
}

// A read the store cannot do is a rejection with its message, never an empty answer the page
// would take for the truth.
TEST_F(ScriptCommandsTest, ReadsTheStoreCannotDoAreRejected) {
  // Renaming the table makes both reads fail inside SQLite, and its message surfaces as the
  // rejection.
  store::test::raw_exec(dir_.db(), "ALTER TABLE app_state RENAME TO app_state_gone");
  EXPECT_EQ(value_of(call("get_script_settings")), (Json{{"rejected", "no such table: app_state"}}));
  EXPECT_EQ(value_of(call("get_custom_scripts")), (Json{{"rejected", "no such table: app_state"}}));
}

}  // namespace
}  // namespace zest::scripts
