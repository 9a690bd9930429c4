#pragma once

// The typed workspace that `set_workspace` receives: the open tabs in order and the id of the
// active one. Offsets of highlight marks are UTF-16 code unit positions in the tab's text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/json.hpp"
#include "store/result.hpp"

namespace zest::store {

struct HighlightMark {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  std::string className;

  friend bool operator==(const HighlightMark&, const HighlightMark&) = default;
};

struct ZestTab {
  std::string id;
  std::string title;
  std::string document;
  std::vector<HighlightMark> highlights;

  friend bool operator==(const ZestTab&, const ZestTab&) = default;
};

struct ZestWorkspace {
  std::vector<ZestTab> tabs;
  std::string activeTabId;

  friend bool operator==(const ZestWorkspace&, const ZestWorkspace&) = default;
};

// Strict read: a failure names the offending member path, e.g.
// "tabs[1].highlights[0].from: expected an integer from 0 to 4294967295, got 1.5" or
// "missing member activeTabId". Unknown members are ignored; a missing `highlights` is empty.
Result<ZestWorkspace> workspace_from_json(const Json& value);
// The same, moving the texts out of `value` instead of copying megabytes.
Result<ZestWorkspace> workspace_from_json(Json&& value);

// Members `tabs` and `activeTabId`; each tab with `id`, `title`, `document`, `highlights`.
Json to_json(const ZestWorkspace& workspace);
Json to_json(ZestWorkspace&& workspace);

// Whether the workspace may be stored: at least one tab, every id non-empty and unique, and
// the active id naming one of the tabs.
bool is_valid(const ZestWorkspace& workspace);
// nullopt when the workspace may be stored, else the first fault that keeps it out, such as
// "tab 3 has no id" (tabs counted from 1).
std::optional<std::string> workspace_fault(const ZestWorkspace& workspace);

// The length of a UTF-8 text in UTF-16 code units, the unit of every editor offset.
std::size_t utf16_length(std::string_view utf8);

// Whether the page can show a mark on a text of `text_units` code units: it covers at least one
// unit of the text and names a class. The page drops every other mark when it loads a tab.
bool is_showable(const HighlightMark& mark, std::size_t text_units);

// Drops the marks the page could not show, so the store keeps only what a later load shows.
// Answers how many were dropped.
std::size_t drop_unshowable_marks(ZestWorkspace& workspace);

// The same for the untyped highlights of a note: keeps, in order, the marks the page can show
// on `document`, each as its `from`, `to` and `className`. A value that is not a list becomes
// an empty list and counts as one dropped mark.
std::size_t drop_unshowable_marks(Json& highlights, std::string_view document);

}  // namespace zest::store
