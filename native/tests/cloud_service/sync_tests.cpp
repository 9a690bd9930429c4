// Snippet sync and the preference record against the reference service, over a real SQLite file:
// what is cached, under which account, when the service is asked at all, and how each refusal
// reaches the page.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "cloud/preferences.hpp"
#include "cloud/snippet_sync.hpp"
#include "reference_service.hpp"
#include "test_support_store.hpp"

namespace zest::cloud {
namespace {

using test::ReferenceService;
using namespace std::chrono_literals;

// Builds one feed entry. Only the two flags and the content vary, so a fixture can mix entries the
// sync must keep with entries it must drop.
Json snippet(const std::string& id, bool executable, bool bookmarked, const std::string& content = "return input;") {
  return {{"id", id},
          {"name", "Snippet " + id},
          {"snippet_content", content},
          {"is_executable", executable},
          {"is_bookmarked", bookmarked}};
}

// Collects the ids of an answer's "snippets" array in order. at() throws when a key is missing,
// which fails the test instead of giving an empty list.
std::vector<std::string> ids_of(const OrderedJson& answer) {
  std::vector<std::string> ids;
  for (const auto& s : answer.at("snippets")) ids.push_back(s.at("id").get<std::string>());
  return ids;
}

// Uses one reference service for the whole suite, with accounts seeded once. Each test gets its
// own store from StoreTest, its own clock and its own key.
class SyncAgainstTheService : public store::test::StoreTest {
 protected:
  static void SetUpTestSuite() {
    service = std::make_unique<ReferenceService>();
    alice = service->create_account("alice");
    bob = service->create_account("bob");
    // Of these four entries, only "kept" is executable, bookmarked and non-empty. "plain" is not
    // executable, "unmarked" is not bookmarked and "empty" has empty content, so a correct filter
    // keeps exactly one.
    service->set_snippets(alice.zest_id,
                          Json::array({snippet("kept", true, true), snippet("plain", false, true),
                                       snippet("unmarked", true, false), snippet("empty", true, true, "")}));
    service->set_snippets(bob.zest_id, Json::array({snippet("bobs", true, true)}));
  }
  static void TearDownTestSuite() { service.reset(); }
  // Knobs stay on the shared service after a test ends, so they are cleared here; the seeded
  // accounts and snippets remain.
  void TearDown() override { service->reset_knobs(); }

  // Builds a new sync for an account. The key getter and the clock are lambdas that read `key_`
  // and `now_`, so a later reset of the key or a move of the clock reaches the same sync on its
  // next call.
  SnippetSync& sync_as(const ReferenceService::Account& account) {
    key_ = account.api_key;
    sync_.emplace(
        *store_, http_, service->origin(),
        [this] { return std::expected<std::optional<std::string>, std::string>(key_); }, [this] { return now_; });
    return *sync_;
  }

  static inline std::unique_ptr<ReferenceService> service;
  static inline ReferenceService::Account alice;
  static inline ReferenceService::Account bob;
  HttpClient http_;
  std::optional<std::string> key_;
  // Starts at the real time. Tests only add to it, and the sync reads it through its clock lambda.
  std::chrono::system_clock::time_point now_ = std::chrono::system_clock::now();
  std::optional<SnippetSync> sync_;
};

// Only "kept" survives the filter. The dump comparison also fixes the field order and the
// "comment" and "mode" fields the sync adds.
TEST_F(SyncAgainstTheService, KeepsTheBookmarkedExecutableSnippetsUnderTheKeysAccount) {
  auto& sync = sync_as(alice);
  const auto answer = sync.fetch(true, alice.zest_id);
  EXPECT_EQ(answer.at("ok"), true);
  EXPECT_EQ(answer.at("source"), "bookmarked");
  EXPECT_EQ(ids_of(answer), std::vector<std::string>{"kept"});
  EXPECT_EQ(answer.at("snippets")[0].dump(),
            R"({"id":"kept","name":"Snippet kept","comment":"","snippet_content":"return input;",)"
            R"("is_executable":true,"is_bookmarked":true,"mode":"native"})");
  // The store records which account the cache belongs to, and cached() hands snippets only to that
  // account.
  EXPECT_EQ(get_ok("snippetCacheOwner"), Json(alice.zest_id));
  EXPECT_EQ(ids_of(sync.cached(alice.zest_id)), std::vector<std::string>{"kept"});
  // Another account, or none, sees nothing of it.
  EXPECT_EQ(sync.cached(bob.zest_id).at("source"), "offline");
  // With no account at all, cached() answers an empty array rather than anyone's snippets.
  EXPECT_EQ(sync.cached(std::nullopt).at("snippets"), OrderedJson::array());
}

// The cache is filed under the account that owns the key, not under the account the caller names.
// The caller, still asking for alice, therefore gets an empty list.
TEST_F(SyncAgainstTheService, ACallerWhoBelievesAnotherAccountIsCurrentCannotFileTheseSnippetsUnderIt) {
  // The key is bob's; the page still thinks alice is connected (a key switch racing the fetch).
  const auto answer = sync_as(bob).fetch(true, alice.zest_id);
  EXPECT_EQ(get_ok("snippetCacheOwner"), Json(bob.zest_id));
  EXPECT_EQ(answer.at("snippets"), OrderedJson::array());
  EXPECT_EQ(ids_of(sync_->cached(bob.zest_id)), std::vector<std::string>{"bobs"});
}

// Worked timing: after a forced sync, a non-forced fetch 299,999 ms later still does not ask the
// service, so no error shows. One more millisecond reaches five minutes, so the fetch asks and the
// 500 surfaces; a forced fetch always asks. Finally a last sync stamped an hour ahead makes the
// elapsed time negative, and that counts as fresh.
TEST_F(SyncAgainstTheService, AsksTheServiceAtMostEveryFiveMinutesUnlessForced) {
  auto& sync = sync_as(alice);
  ASSERT_EQ(sync.fetch(true, alice.zest_id).at("source"), "bookmarked");
  // The service now fails every feed: only a sync that asks it can notice.
  service->knob("GET /api/v1/zest/snippets", {{"status", 500}, {"body", Json::object()}});
  now_ += 299'999ms;
  EXPECT_EQ(sync.fetch(false, alice.zest_id).at("error"), nullptr);
  now_ += 1ms;
  EXPECT_EQ(sync.fetch(false, alice.zest_id).at("error"), "Sync server returned 500");
  EXPECT_EQ(sync.fetch(true, alice.zest_id).at("error"), "Sync server returned 500");
  // A clock set back counts as fresh.
  set_ok("lastSyncMs",
         Json(std::chrono::duration_cast<std::chrono::milliseconds>((now_ + 1h).time_since_epoch()).count()));
  EXPECT_EQ(sync.fetch(false, alice.zest_id).at("error"), nullptr);
}

// Describes one refused feed. `name` becomes the gtest parameter name, `knob` scripts the refusal,
// `error` is the expected message and `needs_key` says whether the page is told to ask for a new
// key.
struct FeedFailure {
  const char* name;
  Json knob;
  std::string error;
  bool needs_key;
};

class FeedFailures : public SyncAgainstTheService, public testing::WithParamInterface<FeedFailure> {};

// After a good sync, each refusal still answers ok and serves the old cache with source "cache".
// The reason appears both in the answer and in the status's lastError.
TEST_P(FeedFailures, KeepTheOldCacheAndSayWhy) {
  const auto& c = GetParam();
  auto& sync = sync_as(alice);
  ASSERT_EQ(sync.fetch(true, alice.zest_id).at("source"), "bookmarked");
  service->knob("GET /api/v1/zest/snippets", c.knob);
  const auto answer = sync.fetch(true, alice.zest_id);
  EXPECT_EQ(answer.at("ok"), true);
  EXPECT_EQ(answer.at("source"), "cache");
  EXPECT_EQ(ids_of(answer), std::vector<std::string>{"kept"});
  EXPECT_EQ(answer.at("error"), c.error);
  EXPECT_EQ(answer.at("needsKey"), c.needs_key);
  EXPECT_EQ(sync.status().at("lastError"), c.error);
}

// Wraps entries the way the service does. Passing null as meta leaves "meta" out entirely, which
// is what the NoMeta case relies on.
Json feed(Json data, Json meta = {{"syncedAt", "2026-12-17T10:00:00Z"}}) {
  Json feed = {{"data", std::move(data)}};
  if (!meta.is_null()) feed["meta"] = std::move(meta);
  return feed;
}

// Only 401 and 403 set needs_key. Malformed bodies, non-JSON, a 503 and an answer that echoes the
// key each keep the cache and give their own message.
INSTANTIATE_TEST_SUITE_P(
    Cases, FeedFailures,
    testing::Values(
        FeedFailure{"Unauthorized",
                    {{"status", 401}, {"body", Json::object()}},
                    "The API key is invalid, expired, or revoked",
                    true},
        FeedFailure{"Forbidden",
                    {{"status", 403}, {"body", Json::object()}},
                    "The API key is invalid, expired, or revoked",
                    true},
        FeedFailure{"Unavailable", {{"status", 503}, {"body", Json::object()}}, "Sync server returned 503", false},
        FeedFailure{
            "NoMeta", {{"body", feed(Json::array(), nullptr)}}, "Invalid sync response: meta must be an object", false},
        FeedFailure{"FlagAsNumber",
                    {{"body", feed(Json::array({{{"id", "a"},
                                                 {"name", "A"},
                                                 {"snippet_content", "x"},
                                                 {"is_executable", 1},
                                                 {"is_bookmarked", true}}}))}},
                    "Invalid sync response: data[0].is_executable must be true or false",
                    false},
        FeedFailure{"NotJson", {{"rawBody", "<html>"}}, "Invalid sync response: the answer is not JSON", false},
        FeedFailure{"EchoedKey", {{"echoKey", true}}, "The Zest response contained forbidden credential data", false}),
    [](const testing::TestParamInfo<FeedFailure>& param) { return std::string(param.param.name); });

// A 403 alone counts as a key refusal, as in the Forbidden case. A 403 whose body carries this
// code instead yields ok false with an install message.
TEST_F(SyncAgainstTheService, AnUpdateRequiredAnswerIsTheOnlyOneThatIsNotOk) {
  auto& sync = sync_as(alice);
  service->knob("GET /api/v1/zest/snippets", {{"status", 403}, {"body", {{"code", "app_update_required"}}}});
  const auto answer = sync.fetch(true, alice.zest_id);
  EXPECT_EQ(answer.at("ok"), false);
  EXPECT_EQ(answer.at("code"), "app_update_required");
  EXPECT_EQ(answer.at("error"), "Install the current Zest release to use online features.");
}

// With the key reset the getter returns an empty optional. The answer then asks for a key without
// an error, serves the cache, and the status keeps the earlier sync time.
TEST_F(SyncAgainstTheService, WithoutAKeyNothingIsAskedAndTheCacheAnswers) {
  auto& sync = sync_as(alice);
  ASSERT_EQ(sync.fetch(true, alice.zest_id).at("source"), "bookmarked");
  key_.reset();
  const auto answer = sync.fetch(true, alice.zest_id);
  EXPECT_EQ(answer.at("needsKey"), true);
  EXPECT_EQ(answer.at("error"), nullptr);
  EXPECT_EQ(ids_of(answer), std::vector<std::string>{"kept"});
  EXPECT_EQ(sync.status().at("configured"), false);
  EXPECT_EQ(sync.status().at("lastSyncedAt").is_string(), true);
}

// The feed is held for 1500 ms. The second fetch, 300 ms in, finds a download running and answers
// at once; it gets "offline" because nothing is cached yet. wait_for(0s) shows the first fetch is
// still running, so the second did not block on it.
TEST_F(SyncAgainstTheService, OneDownloadAtATimeTheOtherAnswersFromTheCacheAtOnce) {
  auto& sync = sync_as(alice);
  service->knob("GET /api/v1/zest/snippets", {{"delayMs", 1500}});
  auto first = std::async(std::launch::async, [&] { return sync.fetch(true, alice.zest_id); });
  std::this_thread::sleep_for(300ms);
  const auto second = sync.fetch(true, alice.zest_id);
  EXPECT_EQ(second.at("source"), "offline");
  EXPECT_EQ(second.at("error"), nullptr);
  EXPECT_EQ(first.wait_for(0s), std::future_status::timeout) << "the second did not wait for the first";
  EXPECT_EQ(first.get().at("source"), "bookmarked");
}

// Preference requests share `http_` and `registry_`, so a test can cancel a running request
// through the registry by its id.
class PreferencesAgainstTheService : public SyncAgainstTheService {
 protected:
  PreferenceRequests as(const ReferenceService::Account& account) {
    key_ = account.api_key;
    return PreferenceRequests(
        service->origin(), http_, [this] { return std::expected<std::optional<std::string>, std::string>(key_); },
        registry_);
  }
  // A complete preference record for the PUTs; the tests change only its fontSize.
  static Json write() {
    return {{"kind", "preferences"},
            {"schemaVersion", 2},
            {"appearance",
             {{"backgroundColor", "#101010"},
              {"transparent", false},
              {"opacity", 100},
              {"fontFamily", "Inter"},
              {"fontSize", 14},
              {"fontColor", "#f0f0f0"},
              {"googleFonts", Json::array()},
              {"syntaxTheme", "default"},
              {"autoCloseBrackets", true},
              {"alwaysOnTop", false},
              {"titlebarActionOrder", {"settings", "library", "live-send", "pin", "highlight", "recycle"}},
              {"titlebarCollapsedCount", 2}}},
            {"hotkeys", {{"toggle", "CmdOrCtrl+Shift+KeyK"}}}};
  }
  CancellationRegistry registry_;
};

// Worked flow: a new account starts with null preferences. A create gives a string revision, and a
// second create conflicts with 409 and the current revision. A match on that revision succeeds
// with a new revision, and a PUT with no precondition is refused.
TEST_F(PreferencesAgainstTheService, CreateThenMatchTheRevisionAndAConflictCarriesBothSides) {
  auto requests = as(service->create_account("carol"));
  EXPECT_EQ(requests.get("r1").value().at("preferences"), nullptr);

  const auto created = requests.put("r2", {{"resource", write()}, {"precondition", {{"kind", "create"}}}});
  ASSERT_TRUE(created) << created.error().message;
  const auto record = created->at("preferences");
  ASSERT_TRUE(record.at("revision").is_string());
  EXPECT_EQ(requests.get("r3").value().at("preferences"), record);

  const auto again = requests.put("r4", {{"resource", write()}, {"precondition", {{"kind", "create"}}}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().status, 409);
  ASSERT_TRUE(again.error().body);
  EXPECT_EQ(again.error().body->at("current").at("revision"), Json(record.at("revision").get<std::string>()));

  Json changed = write();
  changed["appearance"]["fontSize"] = 16;
  const auto matched = requests.put(
      "r5", {{"resource", changed}, {"precondition", {{"kind", "match"}, {"revision", record.at("revision")}}}});
  ASSERT_TRUE(matched) << matched.error().message;
  EXPECT_NE(matched->at("preferences").at("revision"), record.at("revision"));
  EXPECT_EQ(matched->at("preferences").at("appearance").at("fontSize"), 16);

  const auto missing = requests.put("r6", {{"resource", changed}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "precondition-required");
}

TEST_F(PreferencesAgainstTheService, ACancelledWriteFailsAsCancelledAndItsIdCanBeUsedAgain) {
  auto requests = as(service->create_account("dave"));
  // The delay applies to one request only, so the later get answers at once.
  service->knob("PUT /api/v1/zest/preferences", {{"delayMs", 3000}, {"times", 1}});
  auto running = std::async(std::launch::async, [&] {
    return requests.put("same", {{"resource", write()}, {"precondition", {{"kind", "create"}}}});
  });
  std::this_thread::sleep_for(300ms);
  // cancel() returns true because the PUT is still waiting on its delay.
  EXPECT_TRUE(registry_.cancel("same"));
  const auto cancelled = running.get();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), (PreferenceError{"retryable", "The Zest request was cancelled", {}, {}}));
  // After the cancelled request ends, its id is free again and a new request can use it.
  EXPECT_TRUE(requests.get("same"));
}

// Worked cases: the "data" wrapper is removed, the preference fields move to the top level, a
// numeric revision 7 becomes "7", updated_at becomes updatedAt and "kind" is added. A non-object
// "preferences" value and a top-level array are returned as they are.
TEST(PreferenceBodies, AreUnwrappedToTheRecord) {
  EXPECT_EQ(normalize_preference_body(
                {{"data", {{"preferences", {{"appearance", 1}}}, {"revision", 7}, {"updated_at", "2026-12-17"}}}}),
            Json({{"kind", "preferences"}, {"appearance", 1}, {"revision", "7"}, {"updatedAt", "2026-12-17"}}));
  EXPECT_EQ(normalize_preference_body({{"revision", 3}, {"updated_at", "t"}, {"kind", "preferences"}}),
            Json({{"kind", "preferences"}, {"revision", "3"}, {"updatedAt", "t"}}));
  EXPECT_EQ(normalize_preference_body({{"preferences", "odd"}, {"revision", "1"}}), Json("odd"));
  EXPECT_EQ(normalize_preference_body(Json::array({1})), Json::array({1}));
  // A revision of another type is left out rather than passed on.
  EXPECT_EQ(normalize_preference_body({{"preferences", {{"revision", "inner"}}}, {"revision", true}}),
            Json({{"kind", "preferences"}}));
}

}  // namespace
}  // namespace zest::cloud
