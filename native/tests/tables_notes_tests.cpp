/*
 * Covers the notes key, stored as rows of library_notes. Each note is read back normalised to
 * seven members, array order is kept, and writing the key replaces the whole set. Invalid input
 * and duplicate ids are refused and the old notes stay in place. An unreadable highlights cell
 * does not block reading.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/store.hpp"
#include "test_support_store.hpp"

namespace zest::store::test {
namespace {

using ::testing::HasSubstr;

// A complete, valid note with empty highlights, so any note can be compared whole after a round
// trip.
Json note(const char* id, const char* title = "Title") {
  return Json{{"id", id},
              {"title", title},
              {"document", "body"},
              {"highlights", Json::array()},
              {"updatedAt", "2024-03-01T10:00:00Z"},
              {"deletedAt", nullptr},
              {"purgeAt", nullptr}};
}

using NotesTable = StoreTest;

TEST_F(NotesTable, NotesReadBackInArrayOrderWithAllSevenMembers) {
  // Each written note next to what it must read back as.
  const std::pair<Json, Json> cases[] = {
      {Json{{"id", "minimal"}, {"title", ""}, {"document", ""}}, Json{{"id", "minimal"},
                                                                      {"title", ""},
                                                                      {"document", ""},
                                                                      {"highlights", Json::array()},
                                                                      {"updatedAt", ""},
                                                                      {"deletedAt", nullptr},
                                                                      {"purgeAt", nullptr}}},
      {Json{{"id", "deleted-null"}, {"title", "t"}, {"document", "d"}, {"deletedAt", nullptr}},
       Json{{"id", "deleted-null"},
            {"title", "t"},
            {"document", "d"},
            {"highlights", Json::array()},
            {"updatedAt", ""},
            {"deletedAt", nullptr},
            {"purgeAt", nullptr}}},
      {Json{{"id", "numeric-updated"}, {"title", "t"}, {"document", "d"}, {"updatedAt", 5}},
       Json{{"id", "numeric-updated"},
            {"title", "t"},
            {"document", "d"},
            {"highlights", Json::array()},
            {"updatedAt", ""},
            {"deletedAt", nullptr},
            {"purgeAt", nullptr}}},
      {Json{{"id", "binned"},
            {"title", "t"},
            {"document", "d"},
            {"updatedAt", "u"},
            {"deletedAt", "2024-03-02"},
            {"purgeAt", "2024-04-01"}},
       Json{{"id", "binned"},
            {"title", "t"},
            {"document", "d"},
            {"highlights", Json::array()},
            {"updatedAt", "u"},
            {"deletedAt", "2024-03-02"},
            {"purgeAt", "2024-04-01"}}},
      {Json{{"id", "odd-timestamps"}, {"title", "t"}, {"document", "d"}, {"deletedAt", 17}, {"purgeAt", false}},
       Json{{"id", "odd-timestamps"},
            {"title", "t"},
            {"document", "d"},
            {"highlights", Json::array()},
            {"updatedAt", ""},
            {"deletedAt", nullptr},
            {"purgeAt", nullptr}}},
      {Json{{"id", "any-highlights"}, {"title", "t"}, {"document", "d"}, {"highlights", nullptr}, {"pinned", true}},
       Json{{"id", "any-highlights"},
            {"title", "t"},
            {"document", "d"},
            {"highlights", nullptr},
            {"updatedAt", ""},
            {"deletedAt", nullptr},
            {"purgeAt", nullptr}}},
  };
  // All cases go into one array, so the read also checks that order survives normalisation.
  Json written = Json::array();
  Json expected = Json::array();
  for (const auto& [in, out] : cases) {
    written.push_back(in);
    expected.push_back(out);
  }
  set_ok("notes", written);
  // Reading fills in defaults. Missing highlights become an empty array and a missing or
  // non-string updatedAt becomes "". A non-string deletedAt or purgeAt becomes null, highlights of
  // any JSON type are kept, and unknown members such as pinned are dropped.
  const Json read = get_ok("notes").value();
  ASSERT_EQ(read.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].at("id").get<std::string>());
    EXPECT_EQ(read[i], expected[i]);
  }
  // A null deletedAt or purgeAt is stored as SQL NULL, not as the text null.
  EXPECT_EQ(query("SELECT deleted_at IS NULL, purge_at IS NULL FROM library_notes "
                  "WHERE id = 'deleted-null'"),
            (std::vector<Row>{{"1", "1"}}));
}

TEST_F(NotesTable, RewritingReordersAndEmptyOrNoneLeavesAnEmptyArray) {
  set_ok("notes", Json::array({note("a"), note("b"), note("c")}));
  // The second write drops b and reorders the rest, so the stored set is replaced, not merged.
  set_ok("notes", Json::array({note("c"), note("a")}));
  EXPECT_EQ(get_ok("notes"), (Json::array({note("c"), note("a")})));

  set_ok("notes", Json::array());
  EXPECT_EQ(get_ok("notes"), Json::array());
  set_ok("notes", Json::array({note("a")}));
  set_ok("notes", std::nullopt);
  // Both an empty array and no value leave the key reading as an empty array, never as no value.
  EXPECT_EQ(get_ok("notes"), Json::array());
}

TEST_F(NotesTable, InvalidNotesAreRefusedAndTheOldNotesSurvive) {
  const Json old = Json::array({note("keep"), note("these")});
  set_ok("notes", old);
  // Values that are not arrays get one generic message. Per-note messages count from 1, so "note
  // 2" is the second element, and id is checked before title and title before document.
  const std::pair<Json, std::string> cases[] = {
      {Json(nullptr), "Invalid notes"},
      {Json(3), "Invalid notes"},
      {Json{{"id", "n"}}, "Invalid notes"},
      {Json::array({note("ok"), Json("note")}), "Invalid note id: note 2 is a string, not an object"},
      {Json::array({note("ok"), Json{{"title", "t"}, {"document", "d"}}}), "Invalid note id: note 2 has no id"},
      {Json::array({note("ok"), note("")}), "Invalid note id: note 2's id is empty"},
      {Json::array({note("ok"), Json{{"id", 1}, {"title", "t"}, {"document", "d"}}}),
       "Invalid note id: note 2's id is a number"},
      {Json::array({note("ok"), Json{{"id", "x"}, {"title", 12}, {"document", "d"}}}),
       "Invalid note title: note 2's title is a number"},
      {Json::array({note("ok"), Json{{"id", "x"}, {"document", "d"}}}), "Invalid note title: note 2 has no title"},
      {Json::array({note("ok"), Json{{"id", "x"}, {"title", "t"}, {"document", Json::array()}}}),
       "Invalid note document: note 2's document is an array"},
  };
  for (const auto& [value, message] : cases) {
    SCOPED_TRACE(value.dump());
    auto result = store_->set("notes", value);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), message);
    // Each refusal leaves the notes written before the loop untouched.
    EXPECT_EQ(get_ok("notes"), old);
  }
}

TEST_F(NotesTable, DuplicateIdsFailWithTheConstraintErrorAndRollBack) {
  const Json old = Json::array({note("keep")});
  set_ok("notes", old);
  auto result = store_->set("notes", Json::array({note("x"), note("x")}));
  ASSERT_FALSE(result.has_value());
  // The message comes from SQLite's unique constraint on the id column, so only a substring is
  // matched.
  EXPECT_THAT(result.error(), HasSubstr("UNIQUE constraint failed: library_notes.id"));
  // The first copy of x is rolled back along with the failed second one, and keep survives.
  EXPECT_EQ(get_ok("notes"), old);
}

TEST_F(NotesTable, CorruptHighlightsReadAsNone) {
  const Json value = Json::array({note("fine"), note("broken")});
  set_ok("notes", value);
  // Corrupts one note's highlights directly in the table.
  query("UPDATE library_notes SET highlights_json = 'nope' WHERE id = 'broken'");
  // The corrupt cell reads as an empty array, which is what note() wrote. The read therefore
  // equals the original value instead of failing the way a corrupt app_state row does.
  EXPECT_EQ(get_ok("notes"), value);
  auto all = store_->read_all();
  ASSERT_TRUE(all.has_value()) << all.error();
  // read_all tolerates the corrupt cell in the same way.
  EXPECT_EQ(all->at("notes"), value);
}

}  // namespace
}  // namespace zest::store::test
