#include "store/workspace.hpp"

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <unordered_set>

#include "store/json_reader.hpp"

namespace zest::store {
namespace {

namespace jr = json_reader;

// `spend`: the value is the caller's to use up, so a string is moved out rather than copied.
Result<std::string> string_member(const Json& object, std::string_view name, std::string_view object_path,
                                  bool spend) {
  auto member = jr::require_member(object, name, object_path);
  if (!member) return std::unexpected(std::move(member.error()));
  if (spend && (*member)->is_string()) return std::move(const_cast<Json*>(*member)->get_ref<std::string&>());
  return jr::read_string(**member, jr::member_path(object_path, name));
}

Result<std::uint32_t> offset_member(const Json& object, std::string_view name,
                                    std::string_view object_path) {
  auto member = jr::require_member(object, name, object_path);
  if (!member) return std::unexpected(std::move(member.error()));
  return jr::read_u32(**member, jr::member_path(object_path, name));
}

Result<HighlightMark> mark_from_json(const Json& value, const std::string& path) {
  auto from = offset_member(value, "from", path);
  if (!from) return std::unexpected(std::move(from.error()));
  auto to = offset_member(value, "to", path);
  if (!to) return std::unexpected(std::move(to.error()));
  auto class_name = string_member(value, "className", path, false);
  if (!class_name) return std::unexpected(std::move(class_name.error()));
  return HighlightMark{*from, *to, std::move(*class_name)};
}

Result<ZestTab> tab_from_json(const Json& value, const std::string& path, bool spend) {
  ZestTab tab;
  for (auto [name, field] : {std::pair<std::string_view, std::string*>{"id", &tab.id},
                             {"title", &tab.title},
                             {"document", &tab.document}}) {
    auto text = string_member(value, name, path, spend);
    if (!text) return std::unexpected(std::move(text.error()));
    *field = std::move(*text);
  }
  const Json* highlights = jr::find_member(value, "highlights");
  if (highlights == nullptr) return tab;
  const std::string highlights_path = jr::member_path(path, "highlights");
  if (auto is_array = jr::expect_array(*highlights, highlights_path); !is_array) {
    return std::unexpected(std::move(is_array.error()));
  }
  tab.highlights.reserve(highlights->size());
  for (std::size_t i = 0; i < highlights->size(); ++i) {
    auto mark = mark_from_json((*highlights)[i], jr::element_path(highlights_path, i));
    if (!mark) return std::unexpected(std::move(mark.error()));
    tab.highlights.push_back(std::move(*mark));
  }
  return tab;
}

Result<ZestWorkspace> read_workspace(const Json& value, bool spend) {
  auto tabs = jr::require_member(value, "tabs", "");
  if (!tabs) return std::unexpected(std::move(tabs.error()));
  if (auto is_array = jr::expect_array(**tabs, "tabs"); !is_array) {
    return std::unexpected(std::move(is_array.error()));
  }
  ZestWorkspace workspace;
  workspace.tabs.reserve((*tabs)->size());
  for (std::size_t i = 0; i < (*tabs)->size(); ++i) {
    auto tab = tab_from_json((**tabs)[i], jr::element_path("tabs", i), spend);
    if (!tab) return std::unexpected(std::move(tab.error()));
    workspace.tabs.push_back(std::move(*tab));
  }
  auto active = string_member(value, "activeTabId", "", spend);
  if (!active) return std::unexpected(std::move(active.error()));
  workspace.activeTabId = std::move(*active);
  return workspace;
}

// Members are moved out of an rvalue workspace and copied from an lvalue one.
template <class Workspace>
Json workspace_json(Workspace&& workspace) {
  constexpr bool spend = !std::is_lvalue_reference_v<Workspace>;
  const auto text = [](auto& field) -> Json {
    if constexpr (spend) {
      return std::move(field);
    } else {
      return field;
    }
  };
  Json tabs = Json::array();
  for (auto& tab : workspace.tabs) {
    Json highlights = Json::array();
    for (const HighlightMark& mark : tab.highlights) {
      highlights.push_back({{"from", mark.from}, {"to", mark.to}, {"className", mark.className}});
    }
    tabs.push_back({{"id", text(tab.id)},
                    {"title", text(tab.title)},
                    {"document", text(tab.document)},
                    {"highlights", std::move(highlights)}});
  }
  return {{"tabs", std::move(tabs)}, {"activeTabId", text(workspace.activeTabId)}};
}

}  // namespace

Result<ZestWorkspace> workspace_from_json(const Json& value) { return read_workspace(value, false); }

Result<ZestWorkspace> workspace_from_json(Json&& value) { return read_workspace(value, true); }

Json to_json(const ZestWorkspace& workspace) { return workspace_json(workspace); }

Json to_json(ZestWorkspace&& workspace) { return workspace_json(std::move(workspace)); }

bool is_valid(const ZestWorkspace& workspace) {
  if (workspace.tabs.empty()) return false;
  std::unordered_set<std::string_view> ids;
  for (const ZestTab& tab : workspace.tabs) {
    if (tab.id.empty() || !ids.insert(tab.id).second) return false;
  }
  return ids.contains(workspace.activeTabId);
}

}  // namespace zest::store
