/*
 * Checks the guards on the page bridge: which Origin header values may reach it, the random key
 * each page load receives, the script that hands that key to the page, and the set of keys
 * PageKeys accepts as loads start, commit and the web process dies. Each test walks a table of
 * cases and compares whole results.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bridge/bridge_access.hpp"

namespace zest::bridge {
namespace {

TEST(BridgeOrigin, RefusesEveryOriginButThePadsOwn) {
  const std::vector<std::pair<std::optional<std::string_view>, bool>> cases = {
      {"zest://app", true},
      {std::nullopt, true},  // WebKit's same-origin POST; the key decides
      {"null", false},       // the sandbox frame, or any other opaque origin
      {"", false},
      {"zest://app/", false},
      {"ZEST://APP", false},
      {"zest://app.evil", false},
      {"zest://apps", false},
      {"zest://other", false},
      {"http://localhost", false},
      {"zest://app\n", false},
  };
  for (const auto& [origin, allowed] : cases) {
    SCOPED_TRACE(origin ? "\"" + std::string(*origin) + "\"" : "no Origin header");
    EXPECT_EQ(bridge_origin_allowed(origin), allowed);
  }
}

TEST(PageKey, IsFreshHexEveryTimeAndTheScriptCarriesNothingElse) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    // Each key must be 32 lowercase hex characters, and all 100 draws must differ.
    const std::string key = new_page_key();
    ASSERT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
    EXPECT_TRUE(seen.insert(key).second) << "repeated key " << key;
  }
  const std::string key = *seen.begin();
  // The script carries the key inside double quotes next to the global name __zestBridgeKey.
  EXPECT_NE(page_key_script(key).find("\"" + key + "\""), std::string::npos);
  EXPECT_NE(page_key_script(key).find("__zestBridgeKey"), std::string::npos);
  // Whatever a key holds, nothing but hex digits reaches the script text.
  EXPECT_EQ(page_key_script("ab\"+alert(1)+\"cd"), page_key_script("abae1cd"));
}

TEST(PageKeys, AcceptOnlyTheKeysOfThePageShownAndThePageLoading) {
  enum class Step { start, commit, revoke };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    // For each key handed out, in order: whether it is accepted at the end.
    std::vector<bool> accepted;
  };
  using enum Step;
  // At most two keys stay live, the shown page's and the loading one: a new start drops a load
  // that never committed, a commit retires the previous page's key, and revoke drops every key
  // handed out so far.
  const std::vector<Case> cases = {
      {"nothing loaded", {}, {}},
      {"first load, before its commit", {start}, {true}},
      {"first page shown", {start, commit}, {true}},
      {"reload started: the old page may still save", {start, commit, start}, {true, true}},
      {"reload committed: the old page's key is dead", {start, commit, start, commit}, {false, true}},
      {"a load replaced before it committed never had a page", {start, commit, start, start}, {true, false, true}},
      {"the web process died", {start, commit, revoke}, {false}},
      {"the reload after a crash", {start, commit, revoke, start, commit}, {false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageKeys keys;
    std::vector<std::string> handed;
    for (Step step : c.steps) {
      if (step == start) handed.push_back(keys.load_started());
      if (step == commit) keys.load_committed();
      if (step == revoke) keys.revoke();
    }
    std::vector<bool> got;
    for (const auto& key : handed) got.push_back(keys.accepts(key));
    EXPECT_EQ(got, c.accepted);
    // Neither an empty key nor a well-formed key that was never handed out is accepted.
    EXPECT_FALSE(keys.accepts(""));
    EXPECT_FALSE(keys.accepts("0123456789abcdef0123456789abcdef"));
    // A live key missing its first character is refused, so acceptance needs the whole key.
    if (!handed.empty() && got.back()) {
      EXPECT_FALSE(keys.accepts(handed.back().substr(1)));
    }
  }
}

}  // namespace
}  // namespace zest::bridge
