#include "platform/gtk/link_policy.hpp"

namespace zest::platform::gtk {

namespace {

// The page itself, and what it makes for itself: the sandbox's blank document, blobs and data.
bool stays_in_view(std::string_view url) {
  return url.starts_with("zest://app/") || url == "about:blank" || url.starts_with("blob:") || url.starts_with("data:");
}

bool opens_outside(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view scheme = url.substr(0, colon);
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

}  // namespace

LinkDecision decide_navigation(const Navigation& navigation) {
  if (stays_in_view(navigation.url) && !navigation.new_window_request) return LinkDecision::stay;
  // Ctrl or Shift on a link asks for a new window as target "_blank" does.
  const bool new_window = navigation.new_window_request || navigation.control_or_shift;
  if (navigation.link_click && navigation.mouse_button == 1 && !navigation.meta_alt_or_super && new_window &&
      opens_outside(navigation.url))
    return LinkDecision::open_outside;
  return LinkDecision::refuse;
}

}  // namespace zest::platform::gtk
