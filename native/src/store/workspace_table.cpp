// `workspace` <-> workspace_meta + workspace_tabs. The workspace has a value exactly when the
// single meta row exists; tabs keep their array order in `position`.

#include <string>
#include <unordered_set>
#include <vector>

#include "store/tables.hpp"

namespace zest::store::tables {
namespace {

// A missing `highlights` is stored as an empty list, so every row reads back as JSON.
constexpr std::string_view no_highlights_json = "[]";

// Answers the member only when it exists and is a string, and nullptr otherwise, with no message;
// callers check first with string_member_fault or report their own refusal.
const Json* string_member(const Json& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? &*found : nullptr;
}

// The three text fields refer into the caller's tab Json, so a TabRow must not outlive that array;
// only the highlights text is owned.
struct TabRow {
  const std::string& id;
  const std::string& title;
  const std::string& document;
  std::string highlights_json;
};

// `number` counts from 1, for the refusal.
Result<TabRow> tab_row(const Json& tab, std::size_t number) {
  // All three members are checked before any is dereferenced, and only id must be non-empty; a
  // refusal reads like "Invalid workspace tab id: tab 2's id is empty".
  for (const auto& [member, refusal] : {std::pair{"id", "Invalid workspace tab id: "},
                                        {"title", "Invalid workspace tab title: "},
                                        {"document", "Invalid workspace tab document: "}}) {
    if (auto fault = string_member_fault("tab", number, tab, member, member == std::string_view("id"))) {
      return std::unexpected(refusal + *fault);
    }
  }
  // None of these can be null, since every member passed the check above.
  const Json* id = string_member(tab, "id");
  const Json* title = string_member(tab, "title");
  const Json* document = string_member(tab, "document");

  std::string highlights_json(no_highlights_json);
  // Any highlights value is stored as its JSON text with no shape check; read_highlights copes
  // with an unreadable cell when it is read back.
  if (const auto highlights = tab.find("highlights"); highlights != tab.end()) {
    auto text = to_json_text(*highlights);
    if (!text) return std::unexpected(std::move(text.error()));
    highlights_json = std::move(*text);
  }
  return TabRow{id->get_ref<const std::string&>(), title->get_ref<const std::string&>(),
                document->get_ref<const std::string&>(), std::move(highlights_json)};
}

// The pad saves every tab after any edit, so rows that already hold their tab exactly are left
// alone: typing in one tab of a large workspace rewrites that tab, not every megabyte of it.
// The outcome is that of emptying the table and inserting every tab, a duplicate id included,
// which still fails on the primary key.
Result<void> write_tabs(Connection& connection, const Json& tabs) {
  // One prepared statement serves every tab; it is reset after each step so that it can be bound
  // again.
  auto unchanged = connection.prepare(
      "SELECT 1 FROM workspace_tabs WHERE id = ?1 AND position = ?2 AND title = ?3 "
      "AND document = ?4 AND highlights_json = ?5");
  if (!unchanged) return std::unexpected(std::move(unchanged.error()));
  // A repeated id skips the lookup and goes straight to the insert, where the primary key refuses
  // it.
  std::unordered_set<std::string> placed;
  std::int64_t position = 0;
  for (const Json& tab : tabs) {
    // position counts the tabs accepted so far, so the tab at index i is stored at position i.
    auto row = tab_row(tab, static_cast<std::size_t>(position) + 1);
    if (!row) return std::unexpected(std::move(row.error()));
    if (!placed.contains(row->id)) {
      if (auto bound = unchanged->bind_all(row->id, position, row->title, row->document, row->highlights_json);
          !bound) {
        return bound;
      }
      auto same = unchanged->step();
      if (!same) return std::unexpected(std::move(same.error()));
      if (auto reset = unchanged->reset(); !reset) return reset;
      // For example, a row already at position 2 with identical text and highlights is left
      // untouched, while a row whose title changed is deleted and inserted again.
      if (*same) {
        placed.insert(row->id);
        ++position;
        continue;
      }
      // Deleting by id first also removes a row that has moved position, so the insert below does
      // not clash with the stale row.
      if (auto removed = connection.run("DELETE FROM workspace_tabs WHERE id = ?1", row->id); !removed) {
        return removed;
      }
    }
    if (auto inserted = connection.run("INSERT INTO workspace_tabs (id, position, title, document, highlights_json) "
                                       "VALUES (?1, ?2, ?3, ?4, ?5)",
                                       row->id, position, row->title, row->document, row->highlights_json);
        !inserted) {
      return inserted;
    }
    placed.insert(row->id);
    ++position;
  }

  // Tabs the workspace no longer has.
  auto ids = connection.prepare("SELECT id FROM workspace_tabs");
  if (!ids) return std::unexpected(std::move(ids.error()));
  // Ids are gathered first and deleted only after the scan ends, so no row is deleted while the
  // SELECT is still stepping.
  std::vector<std::string> gone;
  for (;;) {
    auto next = ids->step();
    if (!next) return std::unexpected(std::move(next.error()));
    if (!*next) break;
    std::string id = ids->column_text(0);
    if (!placed.contains(id)) gone.push_back(std::move(id));
  }
  for (const std::string& id : gone) {
    auto removed = connection.run("DELETE FROM workspace_tabs WHERE id = ?1", id);
    if (!removed) return removed;
  }
  return {};
}

}  // namespace

Result<void> write_workspace(Connection& connection, const Json* value) {
  // A null value removes the meta row and every tab, so the key reads back as nullopt.
  if (value == nullptr) {
    return connection.exec("DELETE FROM workspace_meta; DELETE FROM workspace_tabs;");
  }
  // The meta row is always deleted and inserted again, while tabs are updated in place; if
  // validation below fails, only the caller's rollback brings the old row back.
  if (auto cleared = connection.exec("DELETE FROM workspace_meta;"); !cleared) return cleared;

  const auto tabs = value->is_object() ? value->find("tabs") : value->end();
  if (!value->is_object() || tabs == value->end() || !tabs->is_array()) {
    return std::unexpected(std::string("Invalid workspace tabs"));
  }
  const Json* active = string_member(*value, "activeTabId");
  // An empty active id is refused, but whether it names one of the tabs is not checked here.
  if (active == nullptr || active->get_ref<const std::string&>().empty()) {
    return std::unexpected(std::string("Invalid workspace active tab"));
  }
  if (auto inserted = connection.run("INSERT INTO workspace_meta (singleton, active_tab_id) VALUES (1, ?1)",
                                     active->get_ref<const std::string&>());
      !inserted) {
    return inserted;
  }
  // An empty tabs array deletes every tab row while the meta row stays, so the workspace still has
  // a value.
  return write_tabs(connection, *tabs);
}

Result<std::optional<Json>> read_workspace(Connection& connection, std::vector<std::string>* repaired) {
  auto meta = connection.prepare("SELECT active_tab_id FROM workspace_meta WHERE singleton = 1");
  if (!meta) return std::unexpected(std::move(meta.error()));
  auto has_meta = meta->step();
  if (!has_meta) return std::unexpected(std::move(has_meta.error()));
  // Without a meta row the key has no value, even when tab rows remain.
  if (!*has_meta) return std::nullopt;
  std::string active_tab_id = meta->column_text(0);

  auto rows =
      connection.prepare("SELECT id, title, document, highlights_json FROM workspace_tabs ORDER BY position, id");
  if (!rows) return std::unexpected(std::move(rows.error()));
  Json tabs = Json::array();
  for (;;) {
    auto row = rows->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    std::string id = rows->column_text(0);
    auto highlights = read_highlights(rows->column_text(3));
    // An unreadable cell is answered as an empty list so that the tab's text still comes back, and
    // its id is reported for repair when the caller asked.
    if (!highlights) {
      highlights = Json::array();
      if (repaired != nullptr) repaired->push_back(id);
    }
    tabs.push_back({{"id", std::move(id)},
                    {"title", rows->column_text(1)},
                    {"document", rows->column_text(2)},
                    {"highlights", std::move(*highlights)}});
  }
  return Json{{"tabs", std::move(tabs)}, {"activeTabId", std::move(active_tab_id)}};
}

}  // namespace zest::store::tables
