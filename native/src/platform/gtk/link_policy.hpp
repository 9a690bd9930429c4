#pragma once
// Where a navigation in the pad's web view may go, decided apart from WebKit. The view only
// ever shows the pad's own page: anything else would hand the bridge to a foreign page. A
// link meant for a new window may still open in the user's default handler, when it is a
// plain primary click of a web, mail or phone link.
#include <string_view>

namespace zest::platform::gtk {

// One navigation as WebKit describes it (a WebKitNavigationAction).
struct Navigation {
  std::string_view url;
  // WebKit asks for a new window (target "_blank", window.open) rather than a navigation of a
  // frame in the view.
  bool new_window_request = false;
  bool link_click = false;
  // 1 for the primary button; 0 when no mouse button was involved.
  unsigned mouse_button = 0;
  bool control_or_shift = false;
  bool meta_alt_or_super = false;
};

enum class LinkDecision {
  stay,          // the view goes there
  refuse,        // nothing happens
  open_outside,  // nothing happens in the view; the URL goes to the user's default handler
};

LinkDecision decide_navigation(const Navigation& navigation);

}  // namespace zest::platform::gtk
