#pragma once

// The three app-state keys that live in tables of their own rather than as JSON text in
// `app_state`. The writers expect to run inside the caller's transaction: each first deletes
// the key's old rows and then validates while inserting, so only a rollback on failure keeps
// the previous rows. A null `value` means "no value" and just clears the key.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/json.hpp"
#include "store/result.hpp"
#include "store/sqlite.hpp"

namespace zest::store::tables {

inline constexpr std::string_view workspace_key = "workspace";
inline constexpr std::string_view notes_key = "notes";
inline constexpr std::string_view snippet_cache_key = "snippetCache";

// A row whose `highlights_json` cannot be read (not JSON, or nested past any list of marks)
// is answered with an empty list of highlights: the text is never held back by its colouring.
// The ids of such rows are added to `repaired` when it is given; the next write of the rows
// stores valid highlights again.

// nullopt when the workspace has no value (no `workspace_meta` row).
Result<std::optional<Json>> read_workspace(Connection& connection, std::vector<std::string>* repaired = nullptr);
Result<void> write_workspace(Connection& connection, const Json* value);

// Always an array, empty when there are no notes.
Result<Json> read_notes(Connection& connection, std::vector<std::string>* repaired = nullptr);
Result<void> write_notes(Connection& connection, const Json* value);

// nullopt when the cache has no value (no `snippet_cache_meta` row).
Result<std::optional<Json>> read_snippet_cache(Connection& connection);
Result<void> write_snippet_cache(Connection& connection, const Json* value);

// How the store reaches one of these keys. Every place that treats them apart from app_state
// rows (reading one, writing one, reading or replacing everything) goes through this.
struct TableKey {
  std::string_view key;
  // Empties the key's tables, for a restore that replaces every key.
  std::string_view clear_sql;
  // nullopt when the key has no value; `repaired` as above.
  Result<std::optional<Json>> (*read)(Connection& connection, std::vector<std::string>* repaired);
  Result<void> (*write)(Connection& connection, const Json* value);
};

// In the order a read of everything reads them.
std::span<const TableKey> table_keys();
// nullptr for a key that is an app_state row.
const TableKey* find_table_key(std::string_view key);

// Compact JSON text of a value; fails with the serializer's message (for example a string
// built in code that is not valid UTF-8).
Result<std::string> to_json_text(const Json& value);
// Parses JSON text; fails with the reader's message.
Result<Json> parse_json_text(std::string_view text);
// What is wrong with the string member `member` of the `index`th row object (counted from 1),
// for a refusal that may stand for several faults: "note 2 has no id", "tab 3's title is a
// number", "note 1 is an array, not an object", "tab 2's id is empty" (when `non_empty`).
// nullopt when the member is a string as required.
std::optional<std::string> string_member_fault(std::string_view row, std::size_t index, const Json& object,
                                               const char* member, bool non_empty);

// The highlights of a row, or nullopt when its cell cannot be read (see above).
std::optional<Json> read_highlights(std::string_view text);

}  // namespace zest::store::tables
