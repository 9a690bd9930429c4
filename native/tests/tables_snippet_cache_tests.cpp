/*
 * Checks the snippetCache key, kept as snippet_cache rows with position and boolean columns. The
 * cache reads back in feed order, repeated ids included. Each invalid shape is refused with a
 * message naming the failing member, and the old cache remains.
 */
#include <gtest/gtest.h>

#include "store/store.hpp"
#include "test_support_store.hpp"

namespace zest::store::test {
namespace {

// A complete, valid snippet whose two booleans can be set per case.
Json snippet(const char* id, bool executable = true, bool bookmarked = false) {
  return Json{{"id", id},
              {"name", std::string("Name of ") + id},
              {"comment", "a comment"},
              {"snippet_content", "return input.toUpperCase();"},
              {"is_executable", executable},
              {"is_bookmarked", bookmarked},
              {"mode", "transform"}};
}

Json cache(std::vector<Json> snippets, const char* updated_at = "2024-05-01T00:00:00Z") {
  return Json{{"updatedAt", updated_at}, {"snippets", std::move(snippets)}};
}

// Both helpers take the object by value and return the changed copy, so the shared good snippet
// stays intact across cases.
Json without(Json object, const char* member) {
  object.erase(member);
  return object;
}

Json with(Json object, const char* member, Json value) {
  object[member] = std::move(value);
  return object;
}

using SnippetCacheTable = StoreTest;

TEST_F(SnippetCacheTable, CacheReadsBackInFeedOrderWithBooleans) {
  EXPECT_EQ(get_ok("snippetCache"), std::nullopt);
  // z appears twice, so rows must be told apart by position, not by id.
  const Json value = cache({snippet("z", true, true), snippet("a", false, false), snippet("z", false, true)});
  set_ok("snippetCache", value);
  EXPECT_EQ(get_ok("snippetCache"), value) << "ids repeat in a feed and must both survive";
  // Booleans are stored as 1 and 0, and positions run 0, 1, 2 in feed order.
  EXPECT_EQ(query("SELECT position, id, is_executable, is_bookmarked FROM snippet_cache "
                  "ORDER BY position"),
            (std::vector<Row>{{"0", "z", "1", "1"}, {"1", "a", "0", "0"}, {"2", "z", "0", "1"}}));

  // An empty cache with an empty updatedAt is still a value, distinct from no value.
  set_ok("snippetCache", cache({}, ""));
  EXPECT_EQ(get_ok("snippetCache"), cache({}, ""));
  set_ok("snippetCache", std::nullopt);
  EXPECT_EQ(get_ok("snippetCache"), std::nullopt);
}

TEST_F(SnippetCacheTable, InvalidCachesAreRefusedAndTheOldCacheSurvives) {
  const Json old = cache({snippet("keep")});
  set_ok("snippetCache", old);
  const Json good = snippet("good");
  // updatedAt is checked first, so a non-object or a missing or numeric updatedAt all get the same
  // message. A missing snippets member has its own message. A snippets of the wrong type and each
  // bad snippet get a path-style message with a zero-based index.
  const std::pair<Json, std::string> cases[] = {
      {Json(nullptr), "Snippet cache updatedAt must be a string"},
      {Json::array(), "Snippet cache updatedAt must be a string"},
      {without(cache({good}), "updatedAt"), "Snippet cache updatedAt must be a string"},
      {with(cache({good}), "updatedAt", 1714521600000), "Snippet cache updatedAt must be a string"},
      {Json{{"updatedAt", "t"}}, "Snippet cache snippets must be an array"},
      {with(cache({}), "snippets", nullptr), "snippets: expected an array, got null"},
      {with(cache({}), "snippets", Json::object()), "snippets: expected an array, got an object"},
      {cache({good, Json("s")}), "snippets[1]: expected an object, got \"s\""},
      {cache({good, without(good, "mode")}), "snippets[1]: missing member mode"},
      {cache({without(good, "comment")}), "snippets[0]: missing member comment"},
      {cache({with(good, "is_executable", 1)}), "snippets[0].is_executable: expected a boolean, got 1"},
      {cache({with(good, "is_bookmarked", "false")}), "snippets[0].is_bookmarked: expected a boolean, got \"false\""},
      {cache({with(good, "name", nullptr)}), "snippets[0].name: expected a string, got null"},
  };
  for (const auto& [value, message] : cases) {
    SCOPED_TRACE(value.dump());
    auto result = store_->set("snippetCache", value);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), message);
    // Every refusal leaves the cache stored before the loop in place.
    EXPECT_EQ(get_ok("snippetCache"), old);
  }
}

}  // namespace
}  // namespace zest::store::test
