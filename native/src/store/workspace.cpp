/*
 * Converts the typed workspace to and from JSON and checks it before it is stored. The readers
 * walk the tabs, then each tab's id, title, document and optional highlights, then activeTabId,
 * stopping at the first member that fails and reporting its path. The rvalue reader moves strings
 * out of the source JSON, and the writer moves them out of an rvalue workspace. workspace_fault
 * checks the ids and the active tab, while utf16_length and drop_unshowable_marks keep only the
 * marks a page could show, measuring offsets in UTF-16 units.
 */
#include "store/workspace.hpp"

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "store/json_reader.hpp"
#include "store/quote.hpp"

namespace zest::store {
namespace {

namespace jr = json_reader;

// `spend`: the value is the caller's to use up, so a string is moved out rather than copied.
Result<std::string> string_member(const Json& object, std::string_view name, std::string_view object_path, bool spend) {
  auto member = jr::require_member(object, name, object_path);
  if (!member) return std::unexpected(std::move(member.error()));
  // The const_cast is what lets the rvalue overload move: the object arrives as const Json&, but
  // with spend set it belongs to a caller that no longer needs it. A member that is not a string
  // falls through to read_string, which produces the usual typed error.
  if (spend && (*member)->is_string()) return std::move(const_cast<Json*>(*member)->get_ref<std::string&>());
  return jr::read_string(**member, jr::member_path(object_path, name));
}

Result<std::uint32_t> offset_member(const Json& object, std::string_view name, std::string_view object_path) {
  auto member = jr::require_member(object, name, object_path);
  if (!member) return std::unexpected(std::move(member.error()));
  return jr::read_u32(**member, jr::member_path(object_path, name));
}

Result<HighlightMark> mark_from_json(const Json& value, const std::string& path) {
  // Members are read as from, then to, then className, so a mark with several faults reports the
  // first of these.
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
  // Writes through pointers into the tab in the order id, title, document, so the first missing or
  // non-string member among them is the one reported.
  for (auto [name, field] :
       {std::pair<std::string_view, std::string*>{"id", &tab.id}, {"title", &tab.title}, {"document", &tab.document}}) {
    auto text = string_member(value, name, path, spend);
    if (!text) return std::unexpected(std::move(text.error()));
    *field = std::move(*text);
  }
  const Json* highlights = jr::find_member(value, "highlights");
  // An absent highlights member leaves the list empty; a present one must be an array whose marks
  // are all valid.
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
  // Tabs are read before activeTabId, so a value missing both reports the tabs fault.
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
  // Only the shape is checked here: an empty or unknown active id passes and is left for
  // workspace_fault.
  auto active = string_member(value, "activeTabId", "", spend);
  if (!active) return std::unexpected(std::move(active.error()));
  workspace.activeTabId = std::move(*active);
  return workspace;
}

// Members are moved out of an rvalue workspace and copied from an lvalue one.
template <class Workspace>
// NOLINTNEXTLINE(cppcoreguidelines-missing-std-forward): moved member by member, not whole
Json workspace_json(Workspace&& workspace) {
  // Workspace deduces to an lvalue reference for the const overload, so spend is false and every
  // text is copied; for the rvalue overload it is a plain type and the texts are moved.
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
    // className is copied even when spending, since only the texts passed to text are moved.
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

Result<ZestWorkspace> workspace_from_json(const Json& value) {
  return read_workspace(value, false);
}

// NOLINTNEXTLINE(cppcoreguidelines-rvalue-reference-param-not-moved): the reader moves its strings out
Result<ZestWorkspace> workspace_from_json(Json&& value) {
  // value is a named lvalue here and binds to const Json&; spend set to true is what makes
  // string_member move out of it.
  return read_workspace(value, true);
}

Json to_json(const ZestWorkspace& workspace) {
  return workspace_json(workspace);
}

Json to_json(ZestWorkspace&& workspace) {
  return workspace_json(std::move(workspace));
}

bool is_valid(const ZestWorkspace& workspace) {
  return !workspace_fault(workspace);
}

std::optional<std::string> workspace_fault(const ZestWorkspace& workspace) {
  // Checks run as the empty list, then each tab's id in order, then the active id, and only the
  // first fault is answered.
  if (workspace.tabs.empty()) return "no tabs";
  std::unordered_map<std::string_view, std::size_t> ids;
  for (std::size_t i = 0; i < workspace.tabs.size(); ++i) {
    const std::string& id = workspace.tabs[i].id;
    const std::string number = std::to_string(i + 1);
    if (id.empty()) return "tab " + number + " has no id";
    // The map holds views of the tabs' own ids, each mapped to the 1-based position of its first
    // use. For example, ids a, b, a answer "tabs 1 and 3 have the same id" followed by the quoted
    // id.
    if (const auto [earlier, added] = ids.emplace(id, i + 1); !added) {
      return "tabs " + std::to_string(earlier->second) + " and " + number + " have the same id " + quote_prefix(id);
    }
  }
  if (workspace.activeTabId.empty()) return "no active tab";
  // An empty id has already returned above, so every key in the map is non-empty and this tests
  // membership only.
  if (!ids.contains(workspace.activeTabId)) {
    return "the active tab " + quote_prefix(workspace.activeTabId) + " is not one of the tabs";
  }
  return std::nullopt;
}

std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  // Counts lead bytes without validating them. For example, "a€😀" is 61, E2 82 AC, F0 9F 98 80,
  // which gives 1 + 1 + 2 = 4 units.
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    // A lead byte starts one unit, or two for a character beyond the BMP; continuations add none.
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

bool is_showable(const HighlightMark& mark, std::size_t text_units) {
  // The range must be non-empty and end within the text: on a 4-unit text, 0..4 is kept, while
  // 2..2 and 3..5 are dropped.
  return mark.from < mark.to && mark.to <= text_units && !mark.className.empty();
}

std::size_t drop_unshowable_marks(ZestWorkspace& workspace) {
  std::size_t dropped = 0;
  for (ZestTab& tab : workspace.tabs) {
    // Tabs without marks skip the length scan, which walks the whole document.
    if (tab.highlights.empty()) continue;
    const std::size_t units = utf16_length(tab.document);
    dropped += std::erase_if(tab.highlights, [units](const HighlightMark& mark) { return !is_showable(mark, units); });
  }
  return dropped;
}

std::size_t drop_unshowable_marks(Json& highlights, std::string_view document) {
  // A value that is not a list is replaced with an empty list and counts as one drop, whatever it
  // held.
  if (!highlights.is_array()) {
    highlights = Json::array();
    return 1;
  }
  const std::size_t units = utf16_length(document);
  Json kept = Json::array();
  for (const Json& entry : highlights) {
    const Json* from = jr::find_member(entry, "from");
    const Json* to = jr::find_member(entry, "to");
    const Json* class_name = jr::find_member(entry, "className");
    // An entry lacking any of the three members, or whose members do not read as offsets and a
    // string, is skipped; kept entries are rebuilt, so any other members they had are lost.
    if (from == nullptr || to == nullptr || class_name == nullptr) continue;
    auto from_offset = jr::read_u32(*from, "");
    auto to_offset = jr::read_u32(*to, "");
    auto name = jr::read_string(*class_name, "");
    if (!from_offset || !to_offset || !name) continue;
    HighlightMark mark{*from_offset, *to_offset, std::move(*name)};
    if (!is_showable(mark, units)) continue;
    kept.push_back({{"from", mark.from}, {"to", mark.to}, {"className", std::move(mark.className)}});
  }
  // Each entry was either pushed to kept or skipped, so the difference is the number dropped.
  const std::size_t dropped = highlights.size() - kept.size();
  highlights = std::move(kept);
  return dropped;
}

}  // namespace zest::store
