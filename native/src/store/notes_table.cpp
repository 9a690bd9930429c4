// `notes` <-> library_notes. Every write empties the table first, so rowid order is the array
// order of the last write. Only id, title and document are checked; the timestamps are lenient
// (anything but a string means "none", or "" for updatedAt) so that one mistyped timestamp
// cannot make the whole library unwritable.

#include <string>

#include "store/tables.hpp"

namespace zest::store::tables {
namespace {

// The highlights text stored for a note with no highlights member, so the NOT NULL highlights_json
// column always holds text that read_highlights can parse.
constexpr std::string_view no_highlights_json = "[]";

// Null both for a missing member and for a member that is not a string.
const Json* string_member(const Json& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? &*found : nullptr;
}

std::optional<std::string> optional_string_member(const Json& object, const char* name) {
  const Json* member = string_member(object, name);
  if (member == nullptr) return std::nullopt;
  return member->get<std::string>();
}

// `number` counts from 1, for the refusal.
Result<void> insert_note(Connection& connection, const Json& note, std::size_t number) {
  // Checks id, title and document in that order, so the first faulty one is reported, and only id
  // must also be non-empty. For example, a numeric title on the second note gives "Invalid note
  // title: note 2's title is a number".
  for (const auto& [member, refusal] : {std::pair{"id", "Invalid note id: "},
                                        {"title", "Invalid note title: "},
                                        {"document", "Invalid note document: "}}) {
    if (auto fault = string_member_fault("note", number, note, member, member == std::string_view("id"))) {
      return std::unexpected(refusal + *fault);
    }
  }
  const Json* id = string_member(note, "id");
  const Json* title = string_member(note, "title");
  const Json* document = string_member(note, "document");

  std::string highlights_json(no_highlights_json);
  // A highlights member of any JSON type is stored as its dumped text; only a failure to dump it,
  // caught by to_json_text, refuses the note.
  if (const auto highlights = note.find("highlights"); highlights != note.end()) {
    auto text = to_json_text(*highlights);
    if (!text) return std::unexpected(std::move(text.error()));
    highlights_json = std::move(*text);
  }
  // updated_at is NOT NULL in the schema, so a missing value becomes "", whereas deleted_at and
  // purge_at may hold NULL.
  const std::string updated_at = optional_string_member(note, "updatedAt").value_or("");
  return connection.run(
      "INSERT INTO library_notes "
      "(id, title, document, highlights_json, updated_at, deleted_at, purge_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      id->get_ref<const std::string&>(), title->get_ref<const std::string&>(), document->get_ref<const std::string&>(),
      highlights_json, updated_at, optional_string_member(note, "deletedAt"), optional_string_member(note, "purgeAt"));
}

Json optional_text(std::optional<std::string> text) {
  return text ? Json(std::move(*text)) : Json(nullptr);
}

}  // namespace

// The table is emptied before the null and type checks, so a null value leaves no notes, and a
// refusal part-way leaves the notes inserted before the faulty one; nothing here rolls those back.
Result<void> write_notes(Connection& connection, const Json* value) {
  if (auto cleared = connection.exec("DELETE FROM library_notes"); !cleared) return cleared;
  if (value == nullptr) return {};
  if (!value->is_array()) return std::unexpected(std::string("Invalid notes"));
  for (std::size_t i = 0; i < value->size(); ++i) {
    if (auto inserted = insert_note(connection, (*value)[i], i + 1); !inserted) return inserted;
  }
  return {};
}

// Rows whose highlights text is too deeply nested or not valid JSON come back with an empty
// highlights array, and their ids are appended to `repaired` when it is given; the stored row is
// not changed.
Result<Json> read_notes(Connection& connection, std::vector<std::string>* repaired) {
  auto rows = connection.prepare(
      "SELECT id, title, document, highlights_json, updated_at, deleted_at, purge_at "
      "FROM library_notes ORDER BY rowid");
  if (!rows) return std::unexpected(std::move(rows.error()));
  Json notes = Json::array();
  for (;;) {
    auto row = rows->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    std::string id = rows->column_text(0);
    auto highlights = read_highlights(rows->column_text(3));
    if (!highlights) {
      highlights = Json::array();
      if (repaired != nullptr) repaired->push_back(id);
    }
    notes.push_back({{"id", std::move(id)},
                     {"title", rows->column_text(1)},
                     {"document", rows->column_text(2)},
                     {"highlights", std::move(*highlights)},
                     {"updatedAt", rows->column_text(4)},
                     {"deletedAt", optional_text(rows->column_optional_text(5))},
                     {"purgeAt", optional_text(rows->column_optional_text(6))}});
  }
  return notes;
}

}  // namespace zest::store::tables
