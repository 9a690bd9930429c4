/*
 * Tests decide_navigation. It takes a Navigation (the URL, whether a new window is requested,
 * whether it is a link click, the mouse button and the modifier keys) and decides whether the view
 * stays, refuses or opens the URL outside with the user's handler. Each case carries a label, and
 * name() turns decisions into text so that a failure prints readably.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/gtk/link_policy.hpp"

namespace zest::platform::gtk {
namespace {

// Turns a decision into text for EXPECT_STREQ. The return after the switch covers a value outside
// the three enumerators.
const char* name(LinkDecision decision) {
  switch (decision) {
    case LinkDecision::stay: return "stay";
    case LinkDecision::refuse: return "refuse";
    case LinkDecision::open_outside: return "open outside";
  }
  return "?";
}

// A plain primary click on a link.
Navigation click(std::string_view url, bool new_window_request = false, bool control_or_shift = false) {
  // A primary-button link click; fields not named here keep Navigation's defaults, so no Alt or
  // Super key is held.
  return {.url = url,
          .new_window_request = new_window_request,
          .link_click = true,
          .mouse_button = 1,
          .control_or_shift = control_or_shift};
}

// Worked rules: the app's own pages, about:blank, blob and data URLs stay, even when clicked with
// Ctrl. Everything else is refused unless it is a primary-button link click that asks for a new
// window or holds Ctrl or Shift, on http, https, mailto or tel. A middle click, Alt, a new window
// that is not a link click, file, javascript, a URL with no scheme and an app page in a new window
// are all refused.
TEST(LinkPolicy, ThePageStaysAndOnlyPlainLinkClicksForANewWindowLeave) {
  struct Case {
    const char* what;
    Navigation navigation;
    LinkDecision expected;
  };
  const std::vector<Case> cases = {
      // The page and what it makes for itself.
      {"the page", {.url = "zest://app/index.html"}, LinkDecision::stay},
      {"the recovery load", {.url = "zest://app/index.html?recovered=1"}, LinkDecision::stay},
      {"the sandbox frame", {.url = "zest://app/sandbox.html"}, LinkDecision::stay},
      {"a blank frame", {.url = "about:blank"}, LinkDecision::stay},
      {"a blob", {.url = "blob:zest://app/1234"}, LinkDecision::stay},
      {"data", {.url = "data:text/html,hi"}, LinkDecision::stay},
      {"a link to the page with Ctrl", click("zest://app/index.html", false, true), LinkDecision::stay},
      // Nothing else is shown in the view.
      {"another host of the scheme", {.url = "zest://evil/index.html"}, LinkDecision::refuse},
      {"the origin without a path", {.url = "zest://app"}, LinkDecision::refuse},
      {"a script navigating to the web", {.url = "https://example.test/"}, LinkDecision::refuse},
      {"a plain link click to the web", click("https://example.test/"), LinkDecision::refuse},
      {"a local file", click("file:///etc/passwd", true), LinkDecision::refuse},
      {"a page of ours in a new window", click("zest://app/index.html", true), LinkDecision::refuse},
      {"window.open of the web", {.url = "https://example.test/", .new_window_request = true}, LinkDecision::refuse},
      {"a blank-target javascript link", click("javascript:alert(1)", true), LinkDecision::refuse},
      {"no scheme at all", click("example.test", true), LinkDecision::refuse},
      {"a middle click",
       {.url = "https://example.test/", .new_window_request = true, .link_click = true, .mouse_button = 2},
       LinkDecision::refuse},
      {"Alt held",
       {.url = "https://example.test/",
        .new_window_request = true,
        .link_click = true,
        .mouse_button = 1,
        .meta_alt_or_super = true},
       LinkDecision::refuse},
      {"a form sent to a new window",
       {.url = "https://example.test/", .new_window_request = true, .mouse_button = 1},
       LinkDecision::refuse},
      // Links for a new window go to the user's handler.
      {"target _blank, https", click("https://example.test/a?b=1", true), LinkDecision::open_outside},
      {"target _blank, http", click("http://example.test/", true), LinkDecision::open_outside},
      {"mail", click("mailto:someone@example.test", true), LinkDecision::open_outside},
      {"phone", click("tel:+15550100", true), LinkDecision::open_outside},
      {"Ctrl or Shift on a plain link", click("https://example.test/", false, true), LinkDecision::open_outside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_STREQ(name(decide_navigation(c.navigation)), name(c.expected));
  }
}

}  // namespace
}  // namespace zest::platform::gtk
