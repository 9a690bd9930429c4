// `workspace` <-> workspace_meta + workspace_tabs. The workspace has a value exactly when the
// single meta row exists; tabs keep their array order in `position`.

#include <string>

#include "store/tables.hpp"

namespace zest::store::tables {
namespace {

// A missing `highlights` is stored as an empty list, so every row reads back as JSON.
constexpr std::string_view no_highlights_json = "[]";

const Json* string_member(const Json& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? &*found : nullptr;
}

Result<void> insert_tab(Connection& connection, const Json& tab, std::int64_t position) {
  const Json* id = tab.is_object() ? string_member(tab, "id") : nullptr;
  if (id == nullptr || id->get_ref<const std::string&>().empty()) {
    return std::unexpected(std::string("Invalid workspace tab id"));
  }
  const Json* title = string_member(tab, "title");
  if (title == nullptr) return std::unexpected(std::string("Invalid workspace tab title"));
  const Json* document = string_member(tab, "document");
  if (document == nullptr) return std::unexpected(std::string("Invalid workspace tab document"));

  std::string highlights_json(no_highlights_json);
  if (const auto highlights = tab.find("highlights"); highlights != tab.end()) {
    auto text = to_json_text(*highlights);
    if (!text) return std::unexpected(std::move(text.error()));
    highlights_json = std::move(*text);
  }
  return connection.run(
      "INSERT INTO workspace_tabs (id, position, title, document, highlights_json) "
      "VALUES (?1, ?2, ?3, ?4, ?5)",
      id->get_ref<const std::string&>(), position, title->get_ref<const std::string&>(),
      document->get_ref<const std::string&>(), highlights_json);
}

}  // namespace

Result<void> write_workspace(Connection& connection, const Json* value) {
  if (auto cleared = connection.exec("DELETE FROM workspace_meta; DELETE FROM workspace_tabs;");
      !cleared) {
    return cleared;
  }
  if (value == nullptr) return {};

  const auto tabs = value->is_object() ? value->find("tabs") : value->end();
  if (!value->is_object() || tabs == value->end() || !tabs->is_array()) {
    return std::unexpected(std::string("Invalid workspace tabs"));
  }
  const Json* active = string_member(*value, "activeTabId");
  if (active == nullptr || active->get_ref<const std::string&>().empty()) {
    return std::unexpected(std::string("Invalid workspace active tab"));
  }
  if (auto inserted = connection.run(
          "INSERT INTO workspace_meta (singleton, active_tab_id) VALUES (1, ?1)",
          active->get_ref<const std::string&>());
      !inserted) {
    return inserted;
  }
  std::int64_t position = 0;
  for (const Json& tab : *tabs) {
    if (auto inserted = insert_tab(connection, tab, position++); !inserted) return inserted;
  }
  return {};
}

Result<std::optional<Json>> read_workspace(Connection& connection) {
  auto meta = connection.prepare("SELECT active_tab_id FROM workspace_meta WHERE singleton = 1");
  if (!meta) return std::unexpected(std::move(meta.error()));
  auto has_meta = meta->step();
  if (!has_meta) return std::unexpected(std::move(has_meta.error()));
  if (!*has_meta) return std::nullopt;
  std::string active_tab_id = meta->column_text(0);

  auto rows = connection.prepare(
      "SELECT id, title, document, highlights_json FROM workspace_tabs ORDER BY position, id");
  if (!rows) return std::unexpected(std::move(rows.error()));
  Json tabs = Json::array();
  for (;;) {
    auto row = rows->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    std::string id = rows->column_text(0);
    auto highlights = parse_json_text(rows->column_text(3));
    if (!highlights) {
      return std::unexpected("Invalid workspace highlights for tab " + id + ": " +
                             highlights.error());
    }
    tabs.push_back({{"id", std::move(id)},
                    {"title", rows->column_text(1)},
                    {"document", rows->column_text(2)},
                    {"highlights", std::move(*highlights)}});
  }
  return Json{{"tabs", std::move(tabs)}, {"activeTabId", std::move(active_tab_id)}};
}

}  // namespace zest::store::tables
