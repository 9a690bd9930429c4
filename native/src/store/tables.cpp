/*
 * Maps each table-backed key to its clear statement, reader and writer in one fixed array, which
 * the store walks for whole-state reads and restores, and searches by key for single reads and
 * writes.
 */
#include "store/tables.hpp"

#include <array>

namespace zest::store::tables {

namespace {

Result<std::optional<Json>> read_notes_value(Connection& connection, std::vector<std::string>* repaired) {
  auto notes = read_notes(connection, repaired);
  if (!notes) return std::unexpected(std::move(notes.error()));
  return std::optional<Json>(std::move(*notes));
}

// The snippet cache's rows have no highlights to repair.
Result<std::optional<Json>> read_snippet_cache_value(Connection& connection, std::vector<std::string>*) {
  return read_snippet_cache(connection);
}

// The array order is the order in which read_all overlays these keys and replace_all appends their
// clear statements.
constexpr std::array<TableKey, 3> kTableKeys{{
    {snippet_cache_key, "DELETE FROM snippet_cache; DELETE FROM snippet_cache_meta;", &read_snippet_cache_value,
     &write_snippet_cache},
    {workspace_key, "DELETE FROM workspace_meta; DELETE FROM workspace_tabs;", &read_workspace, &write_workspace},
    {notes_key, "DELETE FROM library_notes;", &read_notes_value, &write_notes},
}};

}  // namespace

std::span<const TableKey> table_keys() {
  return kTableKeys;
}

// A linear scan of three entries; an unknown key answers nullptr, which the store takes to mean an
// app_state row.
const TableKey* find_table_key(std::string_view key) {
  for (const TableKey& table : kTableKeys)
    if (table.key == key) return &table;
  return nullptr;
}

}  // namespace zest::store::tables
