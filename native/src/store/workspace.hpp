#pragma once

// The typed workspace that `set_workspace` receives: the open tabs in order and the id of the
// active one. Offsets of highlight marks are UTF-16 code unit positions in the tab's text.

#include <cstdint>
#include <string>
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

}  // namespace zest::store
