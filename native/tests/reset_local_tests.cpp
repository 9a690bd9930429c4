/*
 * Tests for `reset_local_app_data`. `SetUp` seeds a used device: store rows, two debug events, a
 * keyring secret and a custom toggle chord applied through the hotkey service. Each test then runs
 * the reset and compares whole `Everything` snapshots taken before and after. The fixture owns the
 * store, the fake registrar, the fake keyring and two gates that the reset shares. Faults are
 * planted before the reset, as SQL triggers written straight to the database or as failure fields
 * on the fakes, and each test checks the answer's `ok`, `error`, `rollback` or `issues` fields.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <set>

#include "hotkeys/hotkey_service.hpp"
#include "hotkeys_support.hpp"
#include "platform/fake/fake_host.hpp"
#include "reset/local_reset.hpp"

namespace zest::reset {
namespace {

using Json = nlohmann::json;
using testing::HasSubstr;
using namespace zest::hotkeys::test;

// Replaces the default toggle in `SetUp`, so a successful reset must swap it back for `kToggle`.
const std::string kCustomToggle = "shift+control+KeyJ";
// Secret placed in the fake keyring; a successful reset leaves `nullopt`, and a complete rollback
// puts this value back.
const std::string kKey = "zest_key_in_the_keyring";

// Everything the reset may touch, in a form two moments can be compared by.
struct Everything {
  // One row list per table, each read in a fixed order, so two snapshots compare equal only by
  // content.
  std::vector<store::test::Row> app_state, workspace_meta, workspace_tabs, library_notes, snippet_cache_meta,
      snippet_cache, debug_events;
  // `nullopt` once the reset has erased the key.
  std::optional<std::string> key;
  // Chords the fake registrar currently holds.
  std::set<std::string> registered;
  // The `hotkeys` part of the service's snapshot.
  Json map;
  // Defaulted so `EXPECT_EQ` can compare a whole snapshot in one check.
  friend bool operator==(const Everything&, const Everything&) = default;
};

// gtest printer that shows counts and the map rather than every row, which keeps failure messages
// short.
void PrintTo(const Everything& all, std::ostream* out) {
  *out << "app_state rows " << all.app_state.size() << ", tabs " << all.workspace_tabs.size() << ", notes "
       << all.library_notes.size() << ", cache " << all.snippet_cache.size() << ", events " << all.debug_events.size()
       << ", key " << (all.key ? "present" : "absent") << ", registered " << all.registered.size() << ", map "
       << all.map.dump();
}

class LocalReset : public store::test::StoreTest {
 public:
  void SetUp() override {
    // The base setup runs first; everything below writes through its `store_`.
    StoreTest::SetUp();
    // A device that has been used: a workspace, the library, cached snippets, scripts,
    // appearance-side keys, a custom global shortcut, a stored key and a debug log.
    ASSERT_TRUE(store_->set_many({
        {"workspace", Json::parse(R"({"tabs":[{"id":"t1","title":"One","document":"text","highlights":[]}],
                                      "activeTabId":"t1"})")},
        {"notes", Json::parse(R"([{"id":"n1","title":"Note","document":"body","highlights":[],
                                   "updatedAt":"2026-01-01","deletedAt":null,"purgeAt":null}])")},
        {"snippetCache", Json::parse(R"({"updatedAt":"2026-05-01T00:00:00Z","snippets":[{"id":"s1","name":"Upper",
            "comment":"","snippet_content":"x","is_executable":true,"is_bookmarked":true,"mode":"js"}]})")},
        {"customScripts", Json::parse(R"([{"id":"custom-1","name":"Mine","code":"return input"}])")},
        {"scriptSettings", Json::object()},
        {"windowSize", Json{{"width", 900}, {"height", 600}}},
        {"lastSyncMs", 1700000000000},
    }));
    // Two events, so the test can see that the reset empties the debug log.
    exec(
        "INSERT INTO debug_network_events (timestamp_ms, session_id, correlation_id, subsystem, "
        "transport, phase, operation, metadata_json) VALUES "
        "(1, 's', 'c1', 'cloud', 'http', 'start', 'snippets.fetch', '{}'),"
        "(2, 's', 'c1', 'cloud', 'http', 'finish', 'snippets.fetch', '{}');");
    keyring.secret = kKey;

    // Loaded after the rows are written, so the service starts from what the store holds.
    auto loaded = hotkeys::load_hotkey_state(*store_);
    ASSERT_TRUE(loaded) << loaded.error();
    state = std::move(*loaded);
    // The action callback ignores presses; these tests never trigger a hotkey.
    hotkeys = std::make_unique<hotkeys::HotkeyService>(*state, *store_, registrar, main, [](hotkeys::HotkeyAction) {});
    hotkeys->register_at_startup();
    // Applies the custom toggle and requires `ok`, so every test starts with `kCustomToggle`
    // registered and stored.
    const auto applied = answer_of<std::expected<OrderedJson, std::string>>(
        [&](auto done) { hotkeys->apply(stored_map({{"toggle", kCustomToggle}}), true, std::move(done)); });
    ASSERT_TRUE(applied && applied->at("ok") == true);
  }

  // Passes both gates, so the reset must take and release them; `answer_of` returns the value
  // handed to `done`.
  OrderedJson reset() {
    return answer_of<OrderedJson>([&](auto done) {
      reset_local_app_data(LocalData{.store = *store_,
                                     .hotkeys = *hotkeys,
                                     .keyring = keyring,
                                     .credential_gate = &credential_gate,
                                     .snippet_gate = &snippet_gate},
                           std::move(done));
    });
  }

  Everything everything() {
    // `ORDER BY` keeps the row order stable between two reads of the same table.
    const auto rows = [&](const char* table, const char* order) {
      return query(std::string("SELECT * FROM ") + table + " ORDER BY " + order);
    };
    // Read on the service's thread: the registrar and the map belong to it.
    Json map = Json(answer_of<OrderedJson>([&](auto done) { hotkeys->snapshot(std::move(done)); }).at("hotkeys"));
    return Everything{rows("app_state", "key"),
                      rows("workspace_meta", "singleton"),
                      rows("workspace_tabs", "id"),
                      rows("library_notes", "id"),
                      rows("snippet_cache_meta", "singleton"),
                      rows("snippet_cache", "position"),
                      rows("debug_network_events", "id"),
                      keyring.secret,
                      registrar.registered,
                      std::move(map)};
  }

  // Writes to the database file directly, for rows and triggers the store's own API would not
  // create.
  void exec(const std::string& sql) { store::test::raw_exec(dir_.db(), sql); }

  // Every later delete of debug events fails, as a full or read-only disk would refuse it.
  void fail_clearing_the_log() {
    // `RAISE(ABORT)` makes each delete fail with this message, which then shows up in the reset's
    // `error`.
    exec(
        "CREATE TRIGGER keep_events BEFORE DELETE ON debug_network_events "
        "BEGIN SELECT RAISE(ABORT, 'debug log is read-only'); END;");
  }

  InlineMainThread main;
  platform::fake::FakeShortcutRegistrar registrar;
  platform::fake::FakeCredentialStore keyring;
  // Both gates start free; tests take them afterwards to prove the reset gave them back.
  cloud::Gate credential_gate;
  cloud::Gate snippet_gate;
  std::unique_ptr<hotkeys::HotkeyState> state;
  std::unique_ptr<hotkeys::HotkeyService> hotkeys;
};

TEST_F(LocalReset, LeavesOnlyTheDefaultMapAndNoKeyNoLogAndTheDefaultChordsRegistered) {
  // Precondition: the custom chord is live, so the check on `registered` below proves it was
  // replaced.
  ASSERT_TRUE(registrar.registered.contains(kCustomToggle));

  EXPECT_EQ(Json(reset()), (Json{{"ok", true}}));

  const Json defaults = stored_map();
  // Only the `hotkeys` row with the default map survives; workspace, notes, scripts, window size
  // and sync time are all gone.
  EXPECT_EQ(query("SELECT key, value_json FROM app_state"),
            (std::vector<store::test::Row>{{"hotkeys", defaults.dump()}}));
  for (const char* table : {"workspace_meta", "workspace_tabs", "library_notes", "snippet_cache_meta", "snippet_cache",
                            "debug_network_events"})
    EXPECT_EQ(scalar(std::string("SELECT count(*) FROM ") + table), "0") << table;
  EXPECT_EQ(keyring.secret, std::nullopt);
  // Exactly the four default chords, with `kCustomToggle` no longer registered.
  EXPECT_EQ(registrar.registered, (std::set<std::string>{kToggle, kTransparent, kPinned, kQuit}));
  // The in-memory state agrees with the stored defaults.
  EXPECT_EQ(Json(hotkeys::to_json(state->persisted())), defaults);
  // The gates are free again.
  EXPECT_TRUE(credential_gate.take());
  EXPECT_TRUE(snippet_gate.take());
}

TEST_F(LocalReset, ABuildWithoutTheCloudHasNoGatesToTake) {
  const Json answer = Json(answer_of<OrderedJson>([&](auto done) {
    // The gate fields are left unset, and the reset still succeeds and erases the key.
    reset_local_app_data(LocalData{.store = *store_, .hotkeys = *hotkeys, .keyring = keyring}, std::move(done));
  }));
  EXPECT_EQ(answer, (Json{{"ok", true}}));
  EXPECT_EQ(keyring.secret, std::nullopt);
}

TEST_F(LocalReset, AHeldGateRefusesBeforeAnythingIsTouchedAndIsNotTakenOver) {
  struct Case {
    const char* name;
    // A pointer to member lets one loop choose which fixture gate to hold.
    cloud::Gate LocalReset::* held;
    std::string_view error;
  };
  for (const Case& c : {Case{"credential", &LocalReset::credential_gate, kCredentialBusy},
                        Case{"snippet sync", &LocalReset::snippet_gate, kSnippetSyncBusy}}) {
    SCOPED_TRACE(c.name);
    const Everything before = everything();
    {
      // `hold` lives until the block ends, so the gate is free again for the next case.
      const auto hold = (this->*c.held).take();
      ASSERT_TRUE(hold);
      EXPECT_EQ(Json(reset()), (Json{{"ok", false}, {"error", c.error}}));
      EXPECT_EQ(everything(), before);
      // The other gate was given back, or never taken.
      EXPECT_TRUE(credential_gate.take() || c.held == &LocalReset::credential_gate);
      EXPECT_TRUE(snippet_gate.take() || c.held == &LocalReset::snippet_gate);
    }
  }
}

// Each case fails one step (or a step and part of its rollback) and states the whole answer;
// when the rollback is complete, every table, the key, the registrations and the map are as
// they were.
struct FaultCase {
  const char* name;
  void (*fault)(LocalReset&);
  Json answer;  // `error` is matched as a part of the message
  // False where the rollback is incomplete, so the state after the reset is not compared with the
  // state before.
  bool as_before = true;
};

void PrintTo(const FaultCase& c, std::ostream* out) {
  *out << c.name;
}

// Builds the full answer with the three `rollback` flags under `store`, `runtime` and
// `finalStore`; for example, `rolled_back("x", false, true, true)` reports `store` as false.
Json rolled_back(const char* error, bool store, bool runtime, bool final_store) {
  return Json{{"ok", false},
              {"error", error},
              {"rollback", {{"store", store}, {"runtime", runtime}, {"finalStore", final_store}}}};
}

// The first two cases fail before any change and carry no `rollback`; the rest fail part way
// through and report one.
const FaultCase kFaults[] = {
    {"StoreUnreadable",
     [](LocalReset& t) { t.exec("INSERT INTO app_state VALUES ('broken', '{not json');"); },
     {{"ok", false}, {"error", "parse"}}},
    {"KeyringUnreadable",
     [](LocalReset& t) { t.keyring.read_failure = "keyring is locked"; },
     {{"ok", false}, {"error", "keyring is locked"}}},
    {"StoreRefusesTheReset",
     [](LocalReset& t) {
       // Only the insert into an emptied app_state fails: the apply's own write comes while the
       // scripts are still there, and the rollback writes them before "hotkeys".
       t.exec(
           "CREATE TRIGGER refuse_reset BEFORE INSERT ON app_state WHEN NEW.key = 'hotkeys' AND "
           "NOT EXISTS (SELECT 1 FROM app_state WHERE key = 'customScripts') "
           "BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
     },
     rolled_back("disk is full", true, true, true)},
    {"KeyringKeepsTheKey", [](LocalReset& t) { t.keyring.erase_failure = "keyring is locked"; },
     rolled_back("keyring is locked", true, true, true)},
    {"DebugLogCannotBeCleared", [](LocalReset& t) { t.fail_clearing_the_log(); },
     rolled_back("debug log is read-only", true, true, true)},
    {"KeyCannotBePutBack",
     [](LocalReset& t) {
       // The log cannot be cleared, and the keyring also refuses to write the key back, so the
       // state cannot match `before`.
       t.fail_clearing_the_log();
       t.keyring.write_failure = "keyring is locked";
     },
     rolled_back("debug log is read-only", false, true, true), false},
    {"PreviousChordTakenMeanwhile",
     [](LocalReset& t) {
       t.fail_clearing_the_log();
       // Runs on the service's thread, between the default apply and the rollback.
       t.keyring.before_erase = [&t] { t.registrar.taken_by_others.insert(kCustomToggle); };
     },
     rolled_back("debug log is read-only", true, false, true), false},
    {"FinalRestoreOfTheStoreFails",
     [](LocalReset& t) {
       // Fails the log clear so that a rollback runs; the triggers then let the first
       // `customScripts` insert through and refuse any later one.
       t.fail_clearing_the_log();
       // The first restore writes the scripts and counts; the second one is refused.
       t.exec(
           "CREATE TABLE restores (n INTEGER);"
           "CREATE TRIGGER count_restores AFTER INSERT ON app_state WHEN NEW.key = 'customScripts' "
           "BEGIN INSERT INTO restores VALUES (1); END;"
           "CREATE TRIGGER refuse_second BEFORE INSERT ON app_state WHEN NEW.key = 'customScripts' AND "
           "(SELECT count(*) FROM restores) > 0 BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
     },
     rolled_back("debug log is read-only", true, true, false), false},
};

class LocalResetFault : public LocalReset, public testing::WithParamInterface<FaultCase> {};

TEST_P(LocalResetFault, LeavesEverythingAsItWasWhenTheRollbackCompletes) {
  const FaultCase& c = GetParam();
  // The fault is planted first, so rows it adds, such as the broken row, are part of `before`.
  c.fault(*this);
  const Everything before = everything();

  Json answer = Json(reset());

  ASSERT_TRUE(answer.contains("error")) << answer.dump();
  // The error is matched as a substring and then overwritten, so the rest of the answer must match
  // exactly.
  EXPECT_THAT(answer.at("error").get<std::string>(), HasSubstr(c.answer.at("error").get<std::string>()));
  answer["error"] = c.answer.at("error");
  EXPECT_EQ(answer, c.answer);
  if (c.as_before) {
    EXPECT_EQ(everything(), before);
  }
  // Whatever happened, nothing is left holding a gate.
  EXPECT_TRUE(credential_gate.take());
  EXPECT_TRUE(snippet_gate.take());
}

// Each case's `name` becomes the test name's suffix.
INSTANTIATE_TEST_SUITE_P(Steps, LocalResetFault, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.name); });

TEST_F(LocalReset, AMapTheDesktopRefusesIsTheApplysOwnAnswerAndChangesNothing) {
  // Another program holds the default toggle, so applying the default map is refused.
  registrar.taken_by_others.insert(kToggle);
  const Everything before = everything();

  const Json answer = Json(reset());

  EXPECT_EQ(answer.at("ok"), false);
  // The answer is the apply's own, with `issues`; it has no `error` and no `rollback`, and nothing
  // changes.
  EXPECT_FALSE(answer.contains("error"));
  EXPECT_FALSE(answer.contains("rollback"));
  ASSERT_TRUE(answer.contains("issues"));
  EXPECT_THAT(answer.at("issues").dump(), HasSubstr("registration"));
  EXPECT_EQ(everything(), before);
}

TEST_F(LocalReset, WaitsForTheHotkeyOperationBeforeIt) {
  // An apply stuck in the desktop holds the hotkey lock; the reset must queue behind it and then
  // see the map that apply stored.
  registrar.hold_registrations();
  std::promise<std::expected<OrderedJson, std::string>> applied;
  hotkeys->apply(stored_map({{"pinned", "shift+control+KeyY"}}), true,
                 [&](std::expected<OrderedJson, std::string> answer) { applied.set_value(std::move(answer)); });
  // The reset is started only once the apply is known to be blocked inside the registrar.
  ASSERT_TRUE(registrar.wait_for_held_registration(std::chrono::seconds(5)));
  std::promise<OrderedJson> reset_answer;
  reset_local_app_data(LocalData{.store = *store_, .hotkeys = *hotkeys, .keyring = keyring},
                       [&](OrderedJson answer) { reset_answer.set_value(std::move(answer)); });
  auto reset_future = reset_answer.get_future();
  // The reset has not answered within 50 ms because it is queued behind the blocked apply.
  EXPECT_EQ(reset_future.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);

  registrar.release_registrations();
  EXPECT_EQ(applied.get_future().get()->at("ok"), true);
  EXPECT_EQ(Json(reset_future.get()), (Json{{"ok", true}}));
  // The `pinned` change that the apply stored is replaced by the defaults.
  EXPECT_EQ(Json(hotkeys::to_json(state->persisted())), stored_map());
}

}  // namespace
}  // namespace zest::reset
